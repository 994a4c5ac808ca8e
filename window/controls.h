#pragma once
// The window's controls, one row each: name, kind, parent, place, caption or
// text, items, hint and the state each starts in. A toolkit makes its window
// from these rows alone. The rows come in the order the controls are made,
// which is also the tab order among the controls of one parent; a parent
// always comes before its children.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace window {

enum class Kind {
    Window,      // the window itself: place is its client area
    PageControl, // a row of tabs over the pages
    Page,        // a page of the page control; its caption is the tab's
    Button,
    Label,
    DropDown, // an editable drop-down list: typed text that is no item selects none
    Edit,
    CheckBox,
    RadioButton, // radio buttons of one parent are exclusive
    GroupBox,
};

enum class Id {
    VQCustomize,
    Button1,
    PageControl1,
    StepLabel,
    TabSheet1,
    TabSheet2,
    TabSheet3,
    TabSheet4,
    // Communication
    Label5,
    Label6,
    Label7,
    Label8,
    Label9,
    Label10,
    ComboBox3,
    ComboBox4,
    ComboBox5,
    Edit1,
    Edit2,
    Edit3,
    Button2,
    // Command default
    RadioButton1,
    RadioButton2,
    Label1,
    ComboBox1,
    Label2,
    ComboBox2,
    CheckBox6,
    // MSW
    Label3,
    CheckBox1,
    CheckBox2,
    Label4,
    CheckBox3,
    CheckBox4,
    CheckBox5,
    GroupBox1,
    RadioButton3,
    RadioButton4,
    // Display Information
    Edit6,
    Label11,
    Edit4,
    Label12,
    Edit5,
    Label13,
};
constexpr size_t ControlCount = static_cast<size_t>(Id::Label13) + 1;

// In the parent's client coordinates. A label with width and height 0 takes the
// size of its caption.
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct Control {
    Id id;
    const char* name;
    Kind kind;
    Id parent; // the window's own row names itself
    Rect place = {};
    // A button's, label's, check box's, group box's or page's caption ("&&" shows
    // one ampersand, as a toolkit's mnemonic marker doubles it), an edit's text,
    // the item a drop-down list shows; the window's row: its caption.
    const char* caption = "";
    std::span<const char* const> items = {}; // a drop-down list's, in order
    const char* hint = "";                   // kept even where not shown
    // An edit's cue: shown greyed while its text is empty, gone as soon as
    // anything is typed; never part of the text.
    const char* cue = "";
    bool showHint = false;                   // as a tool tip
    bool checked = false;
    bool enabled = true;
    bool visible = true;
    bool readOnly = false;
    bool tabStop = true;
    bool buttonFace = false; // the background has the colour of a button's face
    bool portItems = false;  // the items are COM 1 to COM 9, whose devices a tool tip may name
};

// Every row, in creation order (row i has the Id of value i).
std::span<const Control> Controls();
const Control& ControlOf(Id id);
std::optional<Id> FindControl(const std::string& name);

// The window's font: a proportional Gothic face 12 pixels high; a list item is
// 12 pixels high.
constexpr int FontPixelSize = 12;
constexpr int ListItemHeight = 12;

// The pages by their index among all four, hidden ones included.
constexpr int PageCount = 4;
Id PageId(int page);
// The page a control lies on (through group boxes), or -1 for the window's own.
int PageOf(Id id);

// The page the window's definition makes active; start-up shows Communication.
constexpr int DesignActivePage = 3;

// The item of a drop-down list that a typed text selects: the first that equals
// it exactly (case counts); -1 for none, as for a text with a character that has
// no single-byte form (none given), which no item has.
int TypedItem(Id dropDown, const std::optional<std::string>& typed);

} // namespace window
