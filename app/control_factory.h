#pragma once
// The window's Qt controls, each made from its row of window/controls.h: its
// kind, caption, place, state, hint and list items, with the lists' and the
// page control's own ways.
#include <optional>
#include <string>

#include <QString>

#include "window/controls.h"

class QCompleter;
class QWidget;

namespace app {

// The text as single bytes (Latin-1), or nothing when a character has no single-byte form.
std::optional<std::string> SingleByte(const QString& text);

// One control of its row under parent. The window's own row is form itself,
// given its caption, size and font; a page joins its page control. standIn is
// the completer each editable list's edit arrives with.
QWidget* MakeControl(QWidget& form, QWidget* parent, const window::Control& row, QCompleter* standIn);

} // namespace app
