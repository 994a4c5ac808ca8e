#include "app-win32/keyboard_navigation.h"

#include <commctrl.h>

#include <algorithm>

namespace win32app {

void KeyboardNavigation::Attach(HWND window, HWND tabs)
{
    window_ = window;
    tabs_ = tabs;
    kept_ = tabs;
}

bool KeyboardNavigation::Translate(const MSG& msg)
{
    if (msg.message != WM_KEYDOWN || !window_ || (msg.hwnd != window_ && !IsChild(window_, msg.hwnd)))
        return false;
    if (GetKeyState(VK_MENU) < 0)
        return false;
    // A control that asks for the key has it (an open drop-down list its Enter).
    const LRESULT wants = SendMessageW(msg.hwnd, WM_GETDLGCODE, msg.wParam, reinterpret_cast<LPARAM>(&msg));
    if (wants & DLGC_WANTMESSAGE)
        return false;
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    if (GetKeyState(VK_CONTROL) < 0) {
        int step = 0;
        if (msg.wParam == VK_TAB)
            step = shift ? -1 : 1;
        else if (msg.wParam == VK_NEXT)
            step = 1;
        else if (msg.wParam == VK_PRIOR)
            step = -1;
        if (step == 0)
            return false;
        TurnPage(step);
        return true;
    }
    if (msg.wParam == VK_TAB && !(wants & DLGC_WANTTAB))
        return MoveFocus(shift);
    return false;
}

bool KeyboardNavigation::Activate(WPARAM wp)
{
    if (!window_)
        return false;
    if (LOWORD(wp) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(window_, focus))
            kept_ = focus;
        return false;
    }
    if (HIWORD(wp)) // minimised: no focus until it is restored
        return false;
    // The control kept, where it can still take the focus (its page may have
    // been turned away, it may be disabled now); else the tab row.
    const bool usable = kept_ && IsWindow(kept_) && IsChild(window_, kept_) && IsWindowVisible(kept_) &&
                        IsWindowEnabled(kept_);
    SetFocus(usable ? kept_ : tabs_);
    return true;
}

// The key's turn is the user's: the tab control notifies its parent of a
// change of the focus tab as of a click. The focus on a page that is turned
// away goes to the tab row, which shows the new tab.
void KeyboardNavigation::TurnPage(int step)
{
    const auto count = static_cast<int>(SendMessageW(tabs_, TCM_GETITEMCOUNT, 0, 0));
    if (count <= 0)
        return;
    const auto from = static_cast<int>(SendMessageW(tabs_, TCM_GETCURSEL, 0, 0));
    const int to = from < 0 ? (step > 0 ? 0 : count - 1) : ((from + step) % count + count) % count;
    HWND focus = GetFocus();
    const bool onPage = focus && focus != tabs_ && IsChild(tabs_, focus);
    SendMessageW(window_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    if (to != from)
        SendMessageW(tabs_, TCM_SETCURFOCUS, static_cast<WPARAM>(to), 0);
    if (onPage)
        SetFocus(tabs_);
}

// The tab stops as IsDialogMessage takes them, and the tab row ahead of its
// page. Where that order leads where IsDialogMessage would go, it is left to it.
bool KeyboardNavigation::MoveFocus(bool back)
{
    std::vector<HWND> order;
    TabOrder(window_, order);
    // The focus is a tab stop's or inside one (a drop-down list's edit field):
    // the innermost, the last of those that hold it, as the tab row holds the pages.
    HWND focus = GetFocus();
    const auto at = std::find_if(order.rbegin(), order.rend(),
                                 [&](HWND control) { return control == focus || IsChild(control, focus); });
    if (at == order.rend() || (*at == tabs_ && focus != tabs_))
        return false; // a control outside the order (clicked, with no tab stop): from there as IsDialogMessage goes
    const size_t count = order.size();
    const size_t here = static_cast<size_t>(order.rend() - at) - 1;
    HWND target = order[(here + (back ? count - 1 : 1)) % count];
    if (target == GetNextDlgTabItem(window_, focus, back))
        return false;
    Focus(target);
    return true;
}

void KeyboardNavigation::TabOrder(HWND parent, std::vector<HWND>& order) const
{
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const LONG style = GetWindowLongW(child, GWL_STYLE);
        if (!(style & WS_VISIBLE) || (style & WS_DISABLED))
            continue;
        const bool holdsControls = (GetWindowLongW(child, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) != 0;
        if ((style & WS_TABSTOP) && (!holdsControls || child == tabs_))
            order.push_back(child);
        if (holdsControls)
            TabOrder(child, order);
    }
}

// As IsDialogMessage moves the focus: the focus cues shown from now on, an
// edit's text selected.
void KeyboardNavigation::Focus(HWND control) const
{
    SendMessageW(window_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    if (SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
        SendMessageW(control, EM_SETSEL, 0, -1);
    SetFocus(control);
}

} // namespace win32app
