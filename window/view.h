#pragma once
// What the window's logic asks of a toolkit's window. The toolkit makes its
// controls from the rows of controls.h and keeps their values; the logic reads
// and sets them only through here, by Id. Every call comes on the
// user-interface thread.
#include <optional>
#include <string>

#include "operations/outcome.h"
#include "window/controls.h"

namespace window {

class View {
public:
    virtual ~View() = default;

    // A check box or radio button. Whether checking a radio button from here
    // unchecks the others of its parent is the toolkit's: the logic sets each
    // button of a pair itself, so either way ends the same.
    virtual bool Checked(Id id) const = 0;
    virtual void SetChecked(Id id, bool checked) = 0;
    // A drop-down list's selected item, -1 for none (typed text that is no item).
    virtual int ItemIndex(Id id) const = 0;
    // Index is an item's or -1, which selects none and clears the text. No
    // change handler runs.
    virtual void SetItemIndex(Id id, int index) = 0;
    // An edit's text as single bytes; none where a character has no single-byte form.
    virtual std::optional<std::string> Text(Id id) const = 0;
    virtual void SetText(Id id, const std::string& text) = 0;
    virtual void SetEnabled(Id id, bool enabled) = 0;
    // For a page, its tab: a hidden page keeps its index among the four.
    virtual void SetVisible(Id id, bool visible) = 0;
    // The active page's index among all four, -1 for none.
    virtual int ActivePage() const = 0;
    // From code: the page-change handler does not run.
    virtual void SetActivePage(int page) = 0;
    // The window's caption.
    virtual void SetCaption(const std::string& caption) = 0;

    // An operation's step on the step line; an empty text clears it. Shown at
    // once: the operation gives the message loop no turn until it next waits.
    virtual void ShowStep(const std::string& text) = 0;
    // A modal box; returns when the user has answered it. Details, where given,
    // explain a failed open (lines ending in '\n').
    virtual void ShowBox(operations::BoxKind kind, const std::string& text, const std::string& details) = 0;
    // An operation begins: the busy cursor over the whole window, and from now
    // on the window's controls get none of the user's input (nor input-method
    // text, nor a click that would move the keyboard focus) while keeping their
    // look; a close asked for must reach FormLogic::CloseAsked or NoteClose, not
    // be dropped. Pumps pending messages so that the cursor shows at once.
    virtual void EnterBusy() = 0;
    // The operation has ended: the cursor and input back as they were. Pumps
    // pending messages too.
    virtual void LeaveBusy() = 0;
    // Closes the window once control is back in the message loop (the close asked
    // for during an operation); the close then goes through FormLogic::CloseAsked.
    virtual void CloseSoon() = 0;
};

} // namespace window
