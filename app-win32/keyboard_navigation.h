#pragma once
// The window's keyboard, as a property sheet's: the tab row is in the Tab
// order, ahead of the page it shows (IsDialogMessage would pass over it, as it
// passes over every window that holds controls of its own); Ctrl+Tab and
// Ctrl+PgDn turn to the next tab, Ctrl+Shift+Tab and Ctrl+PgUp to the one
// before, from the last round to the first. The tab row holds the visible pages
// only, so hidden ones are passed over. A turn from the keys is the user's, as a
// click on a tab is. The focus is kept while the window is inactive (a box is
// up, another program is in front) and comes back with it.
#include <vector>

#include <windows.h>

namespace win32app {

class KeyboardNavigation {
public:
    // The window and its tab row, once both are made. The tab row has the focus
    // first.
    void Attach(HWND window, HWND tabs);

    // A message the message loop took, before IsDialogMessage: true when it was
    // one of these keys and has been handled.
    bool Translate(const MSG& msg);
    // WM_ACTIVATE of the window: true when handled (the focus kept or given back).
    bool Activate(WPARAM wp);

private:
    void TurnPage(int step);
    bool MoveFocus(bool back);
    void TabOrder(HWND parent, std::vector<HWND>& order) const;
    void Focus(HWND control) const;

    HWND window_ = nullptr;
    HWND tabs_ = nullptr;
    HWND kept_ = nullptr; // the focus while the window is inactive
};

} // namespace win32app
