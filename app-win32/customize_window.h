#pragma once
// The tool's one window on Win32 common controls: four pages in a tab control
// and the Set-Up button below them, made from the rows of window/controls.h at
// the monitor's DPI in the system's dialog font. What it decides is
// window::FormLogic's; this class binds the controls' notifications to it and
// carries out what it asks of a window.
#include <array>
#include <memory>
#include <string>

#include <windows.h>

#include "app-win32/keyboard_navigation.h"
#include "serial/line_tap.h"
#include "window/controls.h"
#include "window/form_logic.h"

namespace win32app {

class Win32Dispatcher;

class CustomizeWindow {
public:
    // Registers the window classes; the dispatcher is the window thread's.
    explicit CustomizeWindow(Win32Dispatcher& dispatcher);
    ~CustomizeWindow();
    CustomizeWindow(const CustomizeWindow&) = delete;
    CustomizeWindow& operator=(const CustomizeWindow&) = delete;

    // Creates the window and its controls, runs FormCreate with the settings
    // file in the current directory, centres the window and shows it.
    bool Create(int showCommand);
    HWND Handle() const { return hwnd_; }
    // What the port reports of the line goes to the tap (the line trace) in
    // every operation; null: nowhere.
    void SetLineTap(std::shared_ptr<serial::LineTap> tap);
    // The window's own keys (the tab row's, the pages'), for the message loop
    // to offer each message before IsDialogMessage: true when handled.
    bool TranslateKeys(const MSG& msg) { return keys_.Translate(msg); }

private:
    class View;
    friend class View;

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK PageProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT Colour(HDC dc, HWND control);

    void CreateControls();
    HWND MakeControl(const window::Control& row);
    void MakeFont();
    int Scale(int value) const { return MulDiv(value, static_cast<int>(dpi_), 96); }
    void LayOut(); // places every control for the current DPI
    void FitTabs(); // the tab font and padding with which every visible tab shows
    void PlacePages();
    HWND Control(window::Id id) const { return controls_[static_cast<size_t>(id)]; }
    void OnCommand(HWND from, int code);

    // Pages: the tab control shows the visible ones only.
    void RebuildTabs();
    int ActivePage() const;
    void SetActivePage(int page);
    void ShowActivePage();
    void ShowPortHint(); // the port box's tool tip: what the chosen COM port stands for
    void CentreOnScreen();

    Win32Dispatcher& dispatcher_;
    HWND hwnd_ = nullptr;
    HWND tooltip_ = nullptr;
    HFONT font_ = nullptr;
    HFONT tabFont_ = nullptr; // the tab captions', chosen by FitTabs
    UINT dpi_ = 96;
    HBRUSH pageBrush_ = nullptr;
    std::array<HWND, window::ControlCount> controls_{};
    std::array<int, window::ControlCount> itemIndex_{}; // a drop-down list's selected item
    std::array<bool, window::PageCount> pageVisible_{true, true, true, true};
    int activePage_ = -1;
    int codeChange_ = 0; // > 0 while code changes controls
    bool busy_ = false;
    KeyboardNavigation keys_;
    std::unique_ptr<View> view_;
    std::unique_ptr<window::FormLogic> logic_;
};

// The text as UTF-16 from single bytes (Latin-1), and back; nothing when a
// character has no single-byte form.
std::wstring Wide(const std::string& bytes);

} // namespace win32app
