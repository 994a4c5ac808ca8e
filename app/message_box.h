#pragma once
// The tool's message boxes: modal, centred on the screen, an error or an
// information icon, the text and a single OK button. A line break inside a
// message is a single carriage return; it is shown as a line break.
#include <functional>
#include <string>

#include "operations/outcome.h"

namespace app {

using BoxKind = operations::BoxKind;

// Shows the box and returns when the user has answered it. Details (lines ending
// with '\n'), where given, open with the box's Show Details... button and also go
// to standard error, after the text.
void ShowMessageBox(BoxKind kind, const std::string& text, const std::string& details = {});

// Called with every box before it is shown (text as given, carriage returns kept).
// When the hook returns true the box is taken as answered and not shown.
using MessageBoxHook = std::function<bool(BoxKind kind, const std::string& text)>;
void SetMessageBoxHook(MessageBoxHook hook);

// The text as the box shows it: each carriage return (or CR LF) becomes a line feed.
std::string DisplayText(const std::string& text);

} // namespace app
