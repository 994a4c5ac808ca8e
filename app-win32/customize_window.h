#pragma once
// The tool's one window on Win32 common controls: four pages in a tab control
// and the Set-Up button below them, made from the rows of window/controls.h at
// the monitor's DPI in the system's dialog font (window_layout.h). What it
// decides, and the busy state, are window::FormLogic's; this class hands every
// control's notifications to it and carries out what it asks of a window.
#include <array>
#include <memory>
#include <string>

#include <windows.h>

#include "app-win32/window_layout.h"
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
    // What the window decides, and the events of its controls go to.
    window::FormLogic& Logic() { return *logic_; }

private:
    class View;
    friend class View;

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK PageProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT Colour(HDC dc, HWND control);

    void CreateControls();
    HWND MakeControl(const window::Control& row);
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
    WindowLayout layout_;
    HBRUSH pageBrush_ = nullptr;
    WindowLayout::Controls controls_{};
    std::array<int, window::ControlCount> itemIndex_{}; // a drop-down list's selected item
    std::array<bool, window::PageCount> pageVisible_{true, true, true, true};
    int activePage_ = -1;
    int codeChange_ = 0; // > 0 while code changes controls
    std::unique_ptr<View> view_;
    std::unique_ptr<window::FormLogic> logic_;
};

} // namespace win32app
