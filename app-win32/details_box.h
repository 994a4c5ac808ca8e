#pragma once
// The explanation of a failed open, in a box of its own: the information icon,
// the text in a read-only field and OK below it. The box is as tall as its text
// up to the work area of the owner's monitor; a longer text scrolls in its
// field, so that OK is always on the screen. A message box grows with its
// text instead, and the port list can make it taller than the screen.
#include <string>

#include <windows.h>

namespace win32app {

// The text field's id: the one a message box's text has, so that what reads a
// box's text reads this one alike.
constexpr int DetailsTextId = 0xFFFF;

// Shows the text (lines ending in CR LF) in a box modal to the owner, in the
// font given, laid out for the DPI given, centred on the owner's monitor.
// Returns once it is answered: OK, Enter, Esc or the close box. The owner is
// active again then.
void ShowDetailsBox(HWND owner, HFONT font, UINT dpi, const std::wstring& title, const std::wstring& text);

} // namespace win32app
