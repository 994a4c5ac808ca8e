// The window's places, sizes and fonts for the DPI of the monitor it is on.
#include "app-win32/window_layout.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>

namespace win32app {
namespace {

// Windows 10's DPI functions, looked up so that an older system still starts (at 96 DPI).
template <class F>
F User32(const char* name)
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

bool AdjustForDpi(RECT& rect, DWORD style, UINT dpi)
{
    static const auto adjust = User32<BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
    return adjust ? adjust(&rect, style, FALSE, 0, dpi) : AdjustWindowRectEx(&rect, style, FALSE, 0);
}

// The font Windows gives message boxes and dialogs, at the given DPI.
LOGFONTW MessageFont(UINT dpi)
{
    static const auto forDpi = User32<BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT)>("SystemParametersInfoForDpi");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (forDpi && forDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, dpi))
        return metrics.lfMessageFont;
    metrics.cbSize = sizeof(metrics);
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
        metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), 96);
        return metrics.lfMessageFont;
    }
    LOGFONTW fallback{};
    fallback.lfHeight = -MulDiv(window::FontPixelSize, static_cast<int>(dpi), 96);
    lstrcpyW(fallback.lfFaceName, L"MS Shell Dlg 2");
    return fallback;
}

} // namespace

std::wstring Wide(const std::string& bytes)
{
    std::wstring out;
    out.reserve(bytes.size());
    for (char c : bytes)
        out += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return out;
}

UINT DpiOf(HWND hwnd)
{
    static const auto get = User32<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
    const UINT dpi = get ? get(hwnd) : 0;
    return dpi ? dpi : 96;
}

WindowLayout::~WindowLayout()
{
    if (font_)
        DeleteObject(font_);
    if (tabFont_)
        DeleteObject(tabFont_);
}

void WindowLayout::SetDpi(UINT dpi)
{
    dpi_ = dpi;
    if (font_)
        DeleteObject(font_);
    LOGFONTW lf = MessageFont(dpi_);
    font_ = CreateFontIndirectW(&lf);
}

// The tab row in one line with every visible tab showing: the captions in the
// dialog font, or, where the row is too narrow for them (Wine's font is wider
// than Windows'), with less padding and then a smaller font, down to a size that
// still reads well. The tab control hides tabs beyond its width behind scroll
// arrows, which is what this avoids.
constexpr int TabFontFloorPixels = 9;

void WindowLayout::FitTabs(HWND tabs)
{
    LOGFONTW lf = MessageFont(dpi_);
    const int full = std::max(std::abs(static_cast<int>(lf.lfHeight)), Scale(TabFontFloorPixels));
    RECT client;
    GetClientRect(tabs, &client);
    const int paddings[] = {6, 4, 2, 1};
    for (int size = full; size >= Scale(TabFontFloorPixels); --size) {
        for (int padding : paddings) {
            lf.lfHeight = -size;
            lf.lfWidth = 0;
            HFONT font = CreateFontIndirectW(&lf);
            SendMessageW(tabs, TCM_SETPADDING, 0, MAKELPARAM(Scale(padding), Scale(3)));
            // The font is set after the padding: setting it measures the tabs anew.
            SendMessageW(tabs, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
            if (tabFont_)
                DeleteObject(tabFont_);
            tabFont_ = font;
            const auto count = SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0);
            RECT last{};
            if (count <= 0 ||
                (SendMessageW(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(count - 1), reinterpret_cast<LPARAM>(&last)) &&
                 last.right <= client.right))
                return;
        }
    }
}

// Every control at its place for the window's DPI, and the window's client area.
void WindowLayout::LayOut(const Controls& controls, HWND tooltip)
{
    HWND hwnd = controls[static_cast<size_t>(window::Id::VQCustomize)];
    using window::Kind;
    const window::Control& self = window::ControlOf(window::Id::VQCustomize);
    RECT outer = {0, 0, Scale(self.place.width), Scale(self.place.height)};
    AdjustForDpi(outer, WindowStyle, dpi_);
    SetWindowPos(hwnd, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (tooltip)
        SendMessageW(tooltip, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, font_);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    for (const window::Control& row : window::Controls()) {
        HWND w = controls[static_cast<size_t>(row.id)];
        if (row.kind == Kind::Window)
            continue;
        if (row.kind == Kind::Page)
            continue;
        if (row.kind != Kind::PageControl) // the tab row's font is FitTabs'
            SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        int x = row.place.x;
        int y = row.place.y;
        const window::Control& parent = window::ControlOf(row.parent);
        if (parent.kind == Kind::GroupBox) {
            x += parent.place.x;
            y += parent.place.y;
        }
        int width = Scale(row.place.width);
        int height = Scale(row.place.height);
        if (row.place.width == 0 && row.place.height == 0) {
            RECT text = {0, 0, 0, 0};
            const std::wstring caption = Wide(row.caption);
            DrawTextW(dc, caption.c_str(), -1, &text, DT_CALCRECT | DT_SINGLELINE);
            width = text.right;
            height = text.bottom;
        }
        if (row.kind == Kind::DropDown) {
            // The selection field as high as the row says; the list below it.
            const int item = std::max(Scale(window::ListItemHeight), static_cast<int>(metrics.tmHeight));
            SendMessageW(w, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), std::max(height - 6, item));
            SendMessageW(w, CB_SETITEMHEIGHT, 0, item);
            const int shown = std::min(static_cast<int>(row.items.size()), 8);
            height += shown * item + Scale(4);
        }
        SetWindowPos(w, nullptr, Scale(x), Scale(y), width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    FitTabs(controls[static_cast<size_t>(window::Id::PageControl1)]);
    PlacePages(controls);
}

// The pages fill the tab control's display area.
void WindowLayout::PlacePages(const Controls& controls)
{
    HWND tabs = controls[static_cast<size_t>(window::Id::PageControl1)];
    RECT area;
    GetClientRect(tabs, &area);
    SendMessageW(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    for (int page = 0; page < window::PageCount; ++page)
        SetWindowPos(controls[static_cast<size_t>(window::PageId(page))], HWND_TOP, area.left, area.top, area.right - area.left,
                     area.bottom - area.top, SWP_NOACTIVATE);
}

} // namespace win32app
