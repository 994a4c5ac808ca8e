/*
 * Holds the window's layout as one compile-time table, a row for each control with its parent,
 * place, texts and starting state, and answers lookups on it. Each row sits at the index equal to
 * its Id's value, which a static_assert checks, so going from an Id to its row is plain indexing,
 * while going from a name to an Id is a search. Parent links make the rows a tree rooted at
 * VQCustomize, and the page lookup climbs it. Nothing here changes after compilation: callers get
 * read-only views of the table, and a control's current state has to be kept elsewhere.
 */
#include "window/controls.h"

#include "operations/display_information_check.h"
#include "operations/lists.h"

namespace window {

namespace {

// The position is the port number less one: "COM 3" is item 2. The texts carry a space, so "COM3"
// does not match an item in TypedItem.
constexpr std::array<const char*, 9> PortItems = {"COM 1", "COM 2", "COM 3", "COM 4", "COM 5",
                                                  "COM 6", "COM 7", "COM 8", "COM 9"};
constexpr std::array<const char*, 4> HandshakeItems = {"DTR/DSR", "RTS/CTS", "XON/XOFF", "None"};

// Shared by CheckBox3 and CheckBox4, so a change of wording reaches both.
constexpr const char* PassThroughHint = "If checked, VQ-R does not send status to printer.";

// Rows stand in the order of Id's values, so a new control needs its Id and its row at the same
// position, and moving one means moving the other. Places are relative to the parent: RadioButton3
// at 40,16 inside GroupBox1 at 32,128 comes out at 72,144 on TabSheet3. Labels given two numbers
// state no size. The fields of a row must follow their order of declaration in Control, as
// designated initializers require. The two pairs of radio buttons have different parents,
// TabSheet2 and GroupBox1, and each pair starts with one button checked.
constexpr std::array<Control, ControlCount> Rows = {{
    {.id = Id::VQCustomize, .name = "VQCustomize", .kind = Kind::Window, .parent = Id::VQCustomize,
     .place = {0, 0, 335, 271}, .caption = "VQ-R730 Command default value setting tool"},
    {.id = Id::Button1, .name = "Button1", .kind = Kind::Button, .parent = Id::VQCustomize,
     .place = {254, 240, 75, 25}, .caption = "Set-Up", .enabled = false},
    {.id = Id::PageControl1, .name = "PageControl1", .kind = Kind::PageControl, .parent = Id::VQCustomize,
     .place = {8, 8, 321, 225}},
    // The step an operation is at, on the bottom row left of Set-Up; empty otherwise.
    {.id = Id::StepLabel, .name = "StepLabel", .kind = Kind::Label, .parent = Id::VQCustomize,
     .place = {8, 244, 240, 17}},
    {.id = Id::TabSheet1, .name = "TabSheet1", .kind = Kind::Page, .parent = Id::PageControl1,
     .caption = "Communication"},
    {.id = Id::TabSheet2, .name = "TabSheet2", .kind = Kind::Page, .parent = Id::PageControl1,
     .caption = "Command default"},
    {.id = Id::TabSheet3, .name = "TabSheet3", .kind = Kind::Page, .parent = Id::PageControl1, .caption = "MSW"},
    {.id = Id::TabSheet4, .name = "TabSheet4", .kind = Kind::Page, .parent = Id::PageControl1,
     .caption = "Display Information"},

    // Communication.
    {.id = Id::Label5, .name = "Label5", .kind = Kind::Label, .parent = Id::TabSheet1, .place = {16, 8},
     .caption = "Communication Port"},
    {.id = Id::Label6, .name = "Label6", .kind = Kind::Label, .parent = Id::TabSheet1, .place = {16, 32},
     .caption = "Handshake"},
    {.id = Id::Label7, .name = "Label7", .kind = Kind::Label, .parent = Id::TabSheet1, .place = {16, 56},
     .caption = "Baud Rate"},
    {.id = Id::Label8, .name = "Label8", .kind = Kind::Label, .parent = Id::TabSheet1, .place = {16, 80},
     .caption = "Data Length"},
    {.id = Id::Label9, .name = "Label9", .kind = Kind::Label, .parent = Id::TabSheet1, .place = {16, 104},
     .caption = "Stop Bits"},
    {.id = Id::Label10, .name = "Label10", .kind = Kind::Label, .parent = Id::TabSheet1, .place = {16, 128},
     .caption = "Parity Bits"},
    {.id = Id::ComboBox3, .name = "ComboBox3", .kind = Kind::DropDown, .parent = Id::TabSheet1,
     .place = {160, 8, 137, 20}, .caption = "COM 1", .items = PortItems, .portItems = true},
    {.id = Id::ComboBox4, .name = "ComboBox4", .kind = Kind::DropDown, .parent = Id::TabSheet1,
     .place = {160, 32, 137, 20}, .caption = "DTR/DSR", .items = HandshakeItems, .enabled = false,
     .tabStop = false, .buttonFace = true},
    {.id = Id::ComboBox5, .name = "ComboBox5", .kind = Kind::DropDown, .parent = Id::TabSheet1,
     .place = {160, 56, 137, 20}, .caption = "9600", .items = operations::BitRateItems},
    {.id = Id::Edit1, .name = "Edit1", .kind = Kind::Edit, .parent = Id::TabSheet1, .place = {160, 80, 137, 20},
     .caption = "8", .readOnly = true, .buttonFace = true},
    {.id = Id::Edit2, .name = "Edit2", .kind = Kind::Edit, .parent = Id::TabSheet1, .place = {160, 104, 137, 20},
     .caption = "1", .readOnly = true, .buttonFace = true},
    {.id = Id::Edit3, .name = "Edit3", .kind = Kind::Edit, .parent = Id::TabSheet1, .place = {160, 128, 137, 20},
     .caption = "None", .readOnly = true, .buttonFace = true},
    {.id = Id::Button2, .name = "Button2", .kind = Kind::Button, .parent = Id::TabSheet1,
     .place = {160, 160, 137, 25}, .caption = "Communication Test"},

    // Command default.
    {.id = Id::RadioButton1, .name = "RadioButton1", .kind = Kind::RadioButton, .parent = Id::TabSheet2,
     .place = {8, 8, 113, 17}, .caption = "Change defaults", .hint = "Loads customization settings.",
     .checked = true},
    {.id = Id::RadioButton2, .name = "RadioButton2", .kind = Kind::RadioButton, .parent = Id::TabSheet2,
     .place = {160, 8, 113, 17}, .caption = "Factory setting", .hint = "Loads factory settings"},
    {.id = Id::Label1, .name = "Label1", .kind = Kind::Label, .parent = Id::TabSheet2, .place = {8, 32},
     .caption = "Character code table  (ESC t)"},
    {.id = Id::ComboBox1, .name = "ComboBox1", .kind = Kind::DropDown, .parent = Id::TabSheet2,
     .place = {40, 48, 265, 20}, .caption = "PC437 (USA : Standard Europe)", .items = operations::CodeTableItems,
     .hint = "When VQ-R is initialized, loads this character code table as default.", .showHint = true},
    {.id = Id::Label2, .name = "Label2", .kind = Kind::Label, .parent = Id::TabSheet2, .place = {8, 72},
     .caption = "International character set  (ESC R)"},
    {.id = Id::ComboBox2, .name = "ComboBox2", .kind = Kind::DropDown, .parent = Id::TabSheet2,
     .place = {40, 88, 265, 20}, .caption = "USA", .items = operations::InternationalItems,
     .hint = "When VQ-R is initialized, loads this international character set as default.", .showHint = true},
    {.id = Id::CheckBox6, .name = "CheckBox6", .kind = Kind::CheckBox, .parent = Id::TabSheet2,
     .place = {8, 120, 297, 17}, .caption = "Initializes VQ-R with set up.",
     .hint = "If you already sent setting command to VQ-R, these commands are set up together.", .showHint = true,
     .checked = true, .enabled = false},

    // MSW.
    {.id = Id::Label3, .name = "Label3", .kind = Kind::Label, .parent = Id::TabSheet3, .place = {8, 8},
     .caption = "MSW 1"},
    {.id = Id::CheckBox1, .name = "CheckBox1", .kind = Kind::CheckBox, .parent = Id::TabSheet3,
     .place = {32, 24, 273, 17}, .caption = "Sends Power-On-Status.",
     .hint = "When VQ-R power on, VQ-R sends Power-On-Status to host.", .showHint = true},
    {.id = Id::CheckBox2, .name = "CheckBox2", .kind = Kind::CheckBox, .parent = Id::TabSheet3,
     .place = {32, 40, 265, 17}, .caption = "Small transfer buffer capacity.",
     .hint = "If checked, transfer buffer capacity is set small (50 bytes).", .showHint = true, .visible = false},
    {.id = Id::Label4, .name = "Label4", .kind = Kind::Label, .parent = Id::TabSheet3, .place = {8, 64},
     .caption = "MSW 5"},
    {.id = Id::CheckBox3, .name = "CheckBox3", .kind = Kind::CheckBox, .parent = Id::TabSheet3,
     .place = {32, 80, 281, 17}, .caption = "Uses pass-through mode of 20 columns && 2 lines.",
     .hint = PassThroughHint, .showHint = true, .checked = true, .visible = false},
    {.id = Id::CheckBox4, .name = "CheckBox4", .kind = Kind::CheckBox, .parent = Id::TabSheet3,
     .place = {32, 96, 281, 17}, .caption = "Uses pass-through mode of 256x64.", .hint = PassThroughHint,
     .showHint = true, .checked = true},
    {.id = Id::CheckBox5, .name = "CheckBox5", .kind = Kind::CheckBox, .parent = Id::TabSheet3,
     .place = {32, 112, 281, 17}, .caption = "Executes the MACRO when VQ-R power on.",
     .hint = "When VQ-R power on, macro that was set by customization command is executed automatically.",
     .showHint = true},
    {.id = Id::GroupBox1, .name = "GroupBox1", .kind = Kind::GroupBox, .parent = Id::TabSheet3,
     .place = {32, 128, 273, 41}, .caption = "Emulates indication of"},
    {.id = Id::RadioButton3, .name = "RadioButton3", .kind = Kind::RadioButton, .parent = Id::GroupBox1,
     .place = {40, 16, 81, 17}, .caption = "VQ-R41x", .checked = true},
    {.id = Id::RadioButton4, .name = "RadioButton4", .kind = Kind::RadioButton, .parent = Id::GroupBox1,
     .place = {168, 16, 81, 17}, .caption = "VQ-R31x"},

    // Display Information: Edit6 comes first in the tab order.
    {.id = Id::Edit6, .name = "Edit6", .kind = Kind::Edit, .parent = Id::TabSheet4, .place = {112, 80, 185, 20},
     .cue = operations::SerialNumberPrompt.data()},
    {.id = Id::Label11, .name = "Label11", .kind = Kind::Label, .parent = Id::TabSheet4, .place = {16, 16},
     .caption = "Maker Name"},
    {.id = Id::Edit4, .name = "Edit4", .kind = Kind::Edit, .parent = Id::TabSheet4, .place = {112, 16, 185, 20},
     .readOnly = true, .tabStop = false, .buttonFace = true},
    {.id = Id::Label12, .name = "Label12", .kind = Kind::Label, .parent = Id::TabSheet4, .place = {16, 48},
     .caption = "Model Name"},
    {.id = Id::Edit5, .name = "Edit5", .kind = Kind::Edit, .parent = Id::TabSheet4, .place = {112, 48, 185, 20},
     .readOnly = true, .tabStop = false, .buttonFace = true},
    {.id = Id::Label13, .name = "Label13", .kind = Kind::Label, .parent = Id::TabSheet4, .place = {16, 80},
     .caption = "Serial No."},
}};

// Being constexpr, it runs inside the static_assert below, so a misplaced row stops the build and
// costs nothing at run time.
constexpr bool RowsInIdOrder()
{
    for (size_t i = 0; i < Rows.size(); ++i)
        if (static_cast<size_t>(Rows[i].id) != i)
            return false;
    return true;
}
// ControlOf relies on this: with two rows swapped it would hand out the wrong control without any
// sign of it.
static_assert(RowsInIdOrder(), "each row stands at its Id's value");

// The position here is the page number that PageId and PageOf exchange, counted from 0: TabSheet3
// is page 2. Reordering the entries renumbers the pages for both functions.
constexpr std::array<Id, PageCount> Pages = {Id::TabSheet1, Id::TabSheet2, Id::TabSheet3, Id::TabSheet4};

} // namespace

std::span<const Control> Controls()
{
    // The span points into the table itself, which lives as long as the program, so callers may
    // keep it and the references ControlOf returns.
    return Rows;
}

const Control& ControlOf(Id id)
{
    // The index is not checked, so the Id must be one that has a row; a number cast to Id beyond
    // the table would read outside it.
    return Rows[static_cast<size_t>(id)];
}

// Matches the row's name, not its caption, and exactly, case included: "Button2" finds the button
// captioned "Communication Test", while "button2" gives nullopt.
std::optional<Id> FindControl(const std::string& name)
{
    for (const Control& c : Rows)
        if (name == c.name)
            return c.id;
    return std::nullopt;
}

Id PageId(int page)
{
    // at() throws std::out_of_range for a number that is no page. The -1 that PageOf returns for
    // "no page" ends there too, since the cast turns it into a huge index.
    return Pages.at(static_cast<size_t>(page));
}

// The page a control stands on, however deeply nested; a page's own Id gives its own number.
int PageOf(Id id)
{
    // Climbs from the control through its parents until one of them is a page. RadioButton3 goes
    // to GroupBox1, then TabSheet3, and gives 2. VQCustomize is its own parent, so the climb has
    // to stop at it or it would never end; every row's chain of parents must therefore lead there.
    for (Id at = id; at != Id::VQCustomize; at = ControlOf(at).parent)
        for (int page = 0; page < PageCount; ++page)
            if (Pages[static_cast<size_t>(page)] == at)
                return page;
    // Reached for the window itself and for what stands outside the pages, such as Button1,
    // StepLabel and PageControl1.
    return -1;
}

// Turns a text into the item's index in that drop-down's list, or -1 when there is no text or no
// item equals it. For ComboBox3 "COM 2" gives 1, and "com 2" gives -1.
int TypedItem(Id dropDown, const std::optional<std::string>& typed)
{
    if (!typed)
        return -1;
    const std::span<const char* const> items = ControlOf(dropDown).items;
    // The comparison is of the whole text, with no trimming or prefix matching, and the first
    // equal item wins. An empty list falls through to -1.
    for (size_t i = 0; i < items.size(); ++i)
        if (*typed == items[i])
            return static_cast<int>(i);
    return -1;
}

} // namespace window
