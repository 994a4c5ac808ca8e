#include "app-win32/details_box.h"

#include <algorithm>

namespace win32app {
namespace {

// Spacing as in the system's message box, in pixels at 96 DPI.
constexpr int Margin = 11;
constexpr int IconGap = 10;
constexpr int ButtonGap = 11;
constexpr int ButtonWidth = 75;
constexpr int ButtonHeight = 23;
// The widest the text runs before it wraps: the port list's lines fit.
constexpr int TextWidthCap = 520;

struct Request {
    HWND owner;
    HFONT font;
    UINT dpi;
    const std::wstring& title;
    std::wstring text;
};

// A template with no controls: the box makes its own, in pixels for the DPI.
struct alignas(4) EmptyTemplate {
    DLGTEMPLATE head;
    WORD menu;
    WORD windowClass;
    WORD title;
};

SIZE SizeOf(HWND hwnd)
{
    RECT rect;
    GetWindowRect(hwnd, &rect);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

TEXTMETRICW MetricsOf(HWND hwnd, HFONT font)
{
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return metrics;
}

// The height the field needs for all its lines: the lines the field itself has
// wrapped, and around them its border and its margin, above as below (the
// field's format rectangle holds whole lines, so its bottom says nothing).
int NeededHeight(HWND field, HFONT font)
{
    const TEXTMETRICW metrics = MetricsOf(field, font);
    RECT format{}, client{};
    SendMessageW(field, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    GetClientRect(field, &client);
    const auto lines = static_cast<int>(SendMessageW(field, EM_GETLINECOUNT, 0, 0));
    return lines * metrics.tmHeight + 2 * (format.top - client.top) + SizeOf(field).cy - client.bottom;
}

// The width of the longest line in the font.
int WidestLine(HWND field, HFONT font, const std::wstring& text)
{
    HDC dc = GetDC(field);
    HGDIOBJ old = SelectObject(dc, font);
    RECT rect{};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
    SelectObject(dc, old);
    ReleaseDC(field, dc);
    return rect.right - rect.left;
}

void LayOut(HWND box, const Request& request)
{
    auto scale = [&](int value) { return MulDiv(value, static_cast<int>(request.dpi), 96); };
    SetWindowTextW(box, request.title.c_str());
    HINSTANCE instance = GetModuleHandleW(nullptr);

    // What the frame and the title bar take, and the room on the owner's monitor.
    RECT outer, client;
    GetWindowRect(box, &outer);
    GetClientRect(box, &client);
    const int frameWidth = (outer.right - outer.left) - client.right;
    const int frameHeight = (outer.bottom - outer.top) - client.bottom;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(request.owner, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT work = monitor.rcWork;

    const int margin = scale(Margin);
    HWND icon = CreateWindowExW(0, L"Static", nullptr, WS_CHILD | WS_VISIBLE | SS_ICON, margin, margin, 0, 0, box,
                                nullptr, instance, nullptr);
    SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_INFORMATION)), 0);
    const SIZE iconSize = SizeOf(icon);

    const TEXTMETRICW metrics = MetricsOf(box, request.font);
    const int buttonWidth = scale(ButtonWidth);
    const int buttonHeight = std::max(scale(ButtonHeight), static_cast<int>(metrics.tmHeight) + scale(8));

    const int textLeft = margin + iconSize.cx + scale(IconGap);
    const int roomWidth = static_cast<int>(work.right - work.left) - frameWidth - textLeft - margin;
    const int roomHeight = static_cast<int>(work.bottom - work.top) - frameHeight - margin - scale(ButtonGap) -
                           buttonHeight - margin;

    // Measured first as it shows when it scrolls, with its scroll bar and its
    // edge; a text that fits then shows as a message box's does, without them.
    HWND field = CreateWindowExW(WS_EX_CLIENTEDGE, L"Edit", request.text.c_str(),
                                 WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY,
                                 textLeft, margin, std::max(roomWidth, 1), std::max(roomHeight, 1), box,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(DetailsTextId)), instance, nullptr);
    SendMessageW(field, WM_SETFONT, reinterpret_cast<WPARAM>(request.font), FALSE);
    RECT format{};
    SendMessageW(field, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    const int around = SizeOf(field).cx - (format.right - format.left);
    const int textWidth = std::min({WidestLine(field, request.font, request.text) + around, scale(TextWidthCap),
                                    std::max(roomWidth, 1)});
    SetWindowPos(field, nullptr, 0, 0, textWidth, std::max(roomHeight, 1), SWP_NOMOVE | SWP_NOZORDER);
    int textHeight = NeededHeight(field, request.font);
    if (textHeight <= roomHeight) {
        SetWindowLongW(field, GWL_STYLE, GetWindowLongW(field, GWL_STYLE) & ~WS_VSCROLL);
        SetWindowLongW(field, GWL_EXSTYLE, GetWindowLongW(field, GWL_EXSTYLE) & ~WS_EX_CLIENTEDGE);
        SetWindowPos(field, nullptr, 0, 0, textWidth, roomHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
        textHeight = NeededHeight(field, request.font);
    } else {
        textHeight = std::max(roomHeight, static_cast<int>(metrics.tmHeight));
    }
    SetWindowPos(field, nullptr, 0, 0, textWidth, textHeight, SWP_NOMOVE | SWP_NOZORDER);

    const int clientWidth = std::max(textLeft + textWidth + margin, 2 * margin + buttonWidth);
    const int buttonTop = margin + std::max(textHeight, static_cast<int>(iconSize.cy)) + scale(ButtonGap);
    const int clientHeight = buttonTop + buttonHeight + margin;
    HWND ok = CreateWindowExW(0, L"Button", L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                              clientWidth - margin - buttonWidth, buttonTop, buttonWidth, buttonHeight, box,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)), instance, nullptr);
    SendMessageW(ok, WM_SETFONT, reinterpret_cast<WPARAM>(request.font), FALSE);

    // Centred on the work area; where it is too big for it, from its top left.
    const int width = clientWidth + frameWidth;
    const int height = clientHeight + frameHeight;
    const int left = std::max(static_cast<int>(work.left), static_cast<int>(work.left + work.right - width) / 2);
    const int top = std::max(static_cast<int>(work.top), static_cast<int>(work.top + work.bottom - height) / 2);
    SetWindowPos(box, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    SetFocus(ok);
}

INT_PTR CALLBACK BoxProc(HWND box, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_INITDIALOG:
        LayOut(box, *reinterpret_cast<const Request*>(lp));
        return FALSE; // the focus is set: on OK
    case WM_COMMAND:
        if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {
            EndDialog(box, IDOK);
            return TRUE;
        }
        break;
    default:
        break;
    }
    return FALSE;
}

} // namespace

void ShowDetailsBox(HWND owner, HFONT font, UINT dpi, const std::wstring& title, const std::wstring& text)
{
    // The text's last line break would show as an empty line.
    std::wstring shown = text;
    while (!shown.empty() && (shown.back() == L'\n' || shown.back() == L'\r'))
        shown.pop_back();
    const Request request{owner, font, dpi, title, shown};
    EmptyTemplate box{};
    box.head.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr), &box.head, owner, BoxProc,
                            reinterpret_cast<LPARAM>(&request));
}

} // namespace win32app
