#pragma once
// The places, sizes and fonts of the window's controls, from the rows of
// window/controls.h, for the DPI of the monitor the window is on: the rows'
// places are at 96 DPI, the font is the system's dialog font, the tab row's
// font and padding are those with which every tab shows.
#include <array>
#include <string>

#include <windows.h>

#include "window/controls.h"

namespace win32app {

// The window's frame: a caption with the system menu and minimise box, no sizing border.
constexpr DWORD WindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

// The DPI of the monitor the window is on; 96 on a system before Windows 10.
UINT DpiOf(HWND hwnd);

// The text as UTF-16 from single bytes (Latin-1).
std::wstring Wide(const std::string& bytes);

class WindowLayout {
public:
    // Row i's control at index i; the window's own row holds the window.
    using Controls = std::array<HWND, window::ControlCount>;

    WindowLayout() = default;
    ~WindowLayout();
    WindowLayout(const WindowLayout&) = delete;
    WindowLayout& operator=(const WindowLayout&) = delete;

    // The DPI to lay out for; the dialog font is made anew for it.
    void SetDpi(UINT dpi);
    UINT Dpi() const { return dpi_; }
    // A length at 96 DPI, at the DPI laid out for.
    int Scale(int value) const { return MulDiv(value, static_cast<int>(dpi_), 96); }
    // The dialog font at the DPI; null before SetDpi.
    HFONT Font() const { return font_; }

    // Every control at its place and in its font, the window's outer size for
    // its client area, the tool tips' font; then FitTabs and PlacePages.
    void LayOut(const Controls& controls, HWND tooltip);
    // The tab font and padding with which every visible tab shows.
    void FitTabs(HWND tabs);
    // The pages fill the tab control's display area.
    void PlacePages(const Controls& controls);

private:
    UINT dpi_ = 96;
    HFONT font_ = nullptr;
    HFONT tabFont_ = nullptr; // the tab captions', chosen by FitTabs
};

} // namespace win32app
