// The window's rules on a window of plain values: what the settings file loads
// and what closing writes back, which pages and controls show in which mode,
// when Set-Up can be pressed, the choices of a set-up, and the busy state with
// its close that waits for the operation.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "display/display_keys.h"
#include "display/vqr.h"
#include "serial/line_tap.h"
#include "operations/choices_from_settings.h"
#include "serial/port_table.h"
#include "settings/private_profile.h"
#include "settings/stored_settings.h"
#include "sim/in_process_display.h"
#include "tests/support/temp_dir.h"
#include "window/controls.h"
#include "window/form_logic.h"

namespace {

using window::Id;

// A window that only keeps values, starting from the rows' states.
class FakeView : public window::View {
public:
    struct State {
        bool checked = false;
        int index = -1;
        std::optional<std::string> text;
        bool enabled = true;
        bool visible = true;
    };

    FakeView()
    {
        for (const window::Control& row : window::Controls()) {
            State& s = at(row.id);
            s.checked = row.checked;
            s.enabled = row.enabled;
            s.visible = row.visible;
            s.text = row.caption;
            if (row.kind == window::Kind::DropDown)
                s.index = window::TypedItem(row.id, row.caption);
        }
    }

    State& at(Id id) { return states[static_cast<size_t>(id)]; }
    const State& at(Id id) const { return states[static_cast<size_t>(id)]; }

    bool Checked(Id id) const override { return at(id).checked; }
    void SetChecked(Id id, bool checked) override { at(id).checked = checked; }
    int ItemIndex(Id id) const override { return at(id).index; }
    void SetItemIndex(Id id, int index) override
    {
        EXPECT_GE(index, -1);
        EXPECT_LT(index, static_cast<int>(window::ControlOf(id).items.size()));
        at(id).index = index;
    }
    std::optional<std::string> Text(Id id) const override { return at(id).text; }
    void SetText(Id id, const std::string& text) override { at(id).text = text; }
    void SetEnabled(Id id, bool enabled) override { at(id).enabled = enabled; }
    void SetVisible(Id id, bool visible) override { at(id).visible = visible; }
    int ActivePage() const override { return activePage; }
    void SetActivePage(int page) override { activePage = page; }
    void SetCaption(const std::string& text) override { caption = text; }
    void ShowStep(const std::string& text) override
    {
        step = text;
        if (!text.empty())
            steps.push_back(text);
    }
    void ShowBox(operations::BoxKind kind, const std::string& text, const std::string&) override
    {
        boxes.push_back({kind, text, step});
        if (whileBoxShown)
            whileBoxShown();
    }
    void EnterBusy() override
    {
        calls.push_back("enter");
        if (form)
            busyAtCalls.emplace_back(form->OperationRunning(), form->ShowsBusy());
    }
    void LeaveBusy() override
    {
        calls.push_back("leave");
        if (form)
            busyAtCalls.emplace_back(form->OperationRunning(), form->ShowsBusy());
    }
    void CloseSoon() override { calls.push_back("close soon"); }

    struct Box {
        operations::BoxKind kind;
        std::string text;
        std::string stepWhenShown;
    };
    std::array<State, window::ControlCount> states{};
    int activePage = window::DesignActivePage;
    std::string caption = window::ControlOf(Id::VQCustomize).caption;
    std::string step;
    std::vector<std::string> steps;
    std::vector<Box> boxes;
    std::vector<std::string> calls;
    std::function<void()> whileBoxShown;
    // Where set, what it says of the busy state as each of EnterBusy and
    // LeaveBusy begins: (running, shows busy).
    const window::FormLogic* form = nullptr;
    std::vector<std::pair<bool, bool>> busyAtCalls;
};

class FormLogicTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        serial::PortTable::reset();
        display::setDisplayKeys(display::defaultDisplayKeys());
    }
    std::string ini() const { return dir.file("R7Custum.ini"); }
    void start(const std::string& file)
    {
        dir.write("R7Custum.ini", file);
        logic.FormCreate(ini());
    }

    testsupport::TempDir dir;
    FakeView view;
    window::FormLogic logic{view};
};

// What closing writes is what the file loaded; the keys the tool never writes,
// and every other line, stay as they were.
TEST_F(FormLogicTest, ClosingWritesBackWhatTheFileLoaded)
{
    const std::string file = "; technician's note\n"
                             "[FactoryMode]\n"
                             "WriteSerial=1\n"
                             "MakerName=ACME\n"
                             "[LastSetting]\n"
                             "CodePage=9\n"
                             "International=12\n"
                             "POStatus=1\n"
                             "TransBuf=1\n"
                             "Pass20x2=0\n"
                             "Pass256x64=0\n"
                             "POMacro=1\n"
                             "Emurate=0\n"
                             "CommandDefault=1\n"
                             "BaudRate=6\n"
                             "PortNo=8\n"
                             "CharSize=7\n"
                             "ParityBits=odd\n"
                             "StopBits=1.5\n";
    start(file);
    logic.FormClose();
    EXPECT_EQ(dir.read("R7Custum.ini"), file);
    EXPECT_EQ(logic.Device(), nullptr);
    EXPECT_EQ(logic.IniFile(), nullptr);

    // Once closed, a second close writes nothing more.
    dir.write("R7Custum.ini", "");
    logic.FormClose();
    EXPECT_EQ(dir.read("R7Custum.ini"), "");
}

// A close that cannot save says so once, naming the file and the reason, and
// still closes; one that saves shows no box.
TEST_F(FormLogicTest, AFileThatCannotBeSavedIsToldOnceAtTheClose)
{
    start("");
    logic.FormClose();
    EXPECT_TRUE(view.boxes.empty());

    // A folder where the file should be: read as no file, never written over.
    testsupport::TempDir other;
    const std::string path = other.file("R7Custum.ini");
    std::filesystem::create_directory(path);
    FakeView v;
    window::FormLogic form(v);
    form.FormCreate(path);
    form.FormClose();
    form.FormClose();
    ASSERT_EQ(v.boxes.size(), 1u);
    EXPECT_EQ(v.boxes[0].kind, operations::BoxKind::Error);
    EXPECT_EQ(v.boxes[0].text, "Couldn't save the settings to " + path + ".\r" +
                                   "it is no regular file, or it cannot be read");
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

// The window does not start with a file that is no text the format takes: it
// would be lost at the close. A missing file and a UTF-16 one start.
TEST_F(FormLogicTest, AFileThatIsNoTextRefusesTheStart)
{
    EXPECT_EQ(window::SettingsFileRefusal(ini()), "");
    dir.write("R7Custum.ini", std::string("\xFF\xFE[\0S\0]\0", 8));
    EXPECT_EQ(window::SettingsFileRefusal(ini()), "");
    dir.write("R7Custum.ini", std::string("[S]\0A=1\n", 9));
    const std::string refusal = window::SettingsFileRefusal(ini());
    EXPECT_EQ(refusal.rfind("Couldn't read the settings file " + ini() + ": ", 0), 0u) << refusal;
    EXPECT_NE(refusal.find("neither single-byte text nor UTF-16 with a byte-order mark"), std::string::npos)
        << refusal;
}

// An index outside its list is taken as missing: each list shows its default,
// the controller takes it, and closing writes it back.
TEST_F(FormLogicTest, IndicesOutOfRangeLoadAsTheirDefaults)
{
    start("[LastSetting]\nCodePage=12\nInternational=-1\nBaudRate=7\nPortNo=-1\nPOStatus=2\nEmurate=0\n");
    EXPECT_EQ(view.at(Id::ComboBox1).index, 0);
    EXPECT_EQ(view.at(Id::ComboBox2).index, 0);
    EXPECT_EQ(view.at(Id::ComboBox5).index, 4);
    EXPECT_EQ(view.at(Id::ComboBox3).index, 0);
    EXPECT_EQ(logic.Device()->BitRate, 9600);
    EXPECT_EQ(logic.Device()->PortNo, 1);
    EXPECT_TRUE(view.at(Id::CheckBox1).checked);
    EXPECT_FALSE(view.at(Id::RadioButton3).checked);
    EXPECT_TRUE(view.at(Id::RadioButton4).checked);
    logic.FormClose();
    const std::string after = dir.read("R7Custum.ini");
    for (const char* line : {"CodePage=0\n", "International=0\n", "BaudRate=4\n", "PortNo=0\n", "POStatus=1\n",
                             "Emurate=0\n", "TransBuf=0\n", "Pass20x2=1\n"})
        EXPECT_NE(after.find(line), std::string::npos) << line << " in\n" << after;
}

TEST_F(FormLogicTest, TheFileSetsTheControllersLineAndTheFieldsShowingIt)
{
    start("[LastSetting]\nBaudRate=1\nPortNo=4\nCharSize=7\nParityBits=Even\nStopBits=2\n");
    TVQR& device = *logic.Device();
    EXPECT_EQ(device.BitRate, 57600);
    EXPECT_EQ(device.PortNo, 5);
    EXPECT_EQ(device.CharSize, 7);
    EXPECT_EQ(device.ParityBit, cpbEven);
    EXPECT_EQ(device.StopBit, csb2);
    EXPECT_EQ(view.at(Id::Edit1).text, "7");
    EXPECT_EQ(view.at(Id::Edit2).text, "2");
    EXPECT_EQ(view.at(Id::Edit3).text, "Even");
    EXPECT_EQ(view.at(Id::Edit4).text, "KAVEL");
    EXPECT_EQ(view.at(Id::Edit5).text, "VQ-R730");
    EXPECT_EQ(view.at(Id::Edit6).text, ""); // the prompt is its cue, not its text
    EXPECT_EQ(view.activePage, 0);
    EXPECT_EQ(view.caption, "VQ-R730 Command default value setting tool"); // no page change by the user yet

    // The user's list changes reach the controller; no selection keeps the bit rate.
    view.at(Id::ComboBox3).index = -1;
    logic.ComboBox3Change();
    EXPECT_EQ(device.PortNo, 0);
    view.at(Id::ComboBox5).index = -1;
    logic.ComboBox5Change();
    EXPECT_EQ(device.BitRate, 57600);
    view.at(Id::ComboBox5).index = 6;
    logic.ComboBox5Change();
    EXPECT_EQ(device.BitRate, 2400);
    view.at(Id::ComboBox4).index = 2;
    logic.ComboBox4Change();
    EXPECT_EQ(device.FlowCtrl, cfcXonXoff);
    view.at(Id::ComboBox4).index = -1;
    logic.ComboBox4Change();
    EXPECT_EQ(device.FlowCtrl, cfcXonXoff);
    logic.FormClose();
}

// Factory mode, the Command default page and the two control switches.
TEST_F(FormLogicTest, ModesShowTheirPagesAndControls)
{
    struct Case {
        const char* file;
        bool commandDefaultTab;
        bool displayInformationTab;
        bool factorySetting; // preselected instead of "Change defaults"
        bool changeDefaultsControls;
        bool initializeEnabled;
        bool macroShown;
    } cases[] = {
        {"", false, false, false, true, false, false},
        {"[FactoryMode]\nWriteSerial=1\n", false, true, true, false, false, false},
        {"[FactoryMode]\nWriteSerial=1\n[LastSetting]\nEnablewithInit=1\n", false, true, true, false, true, false},
        {"[LastSetting]\nCommandDefault=1\nEnableMACEO=1\nEnablewithInit=1\n", true, false, false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        FakeView v;
        window::FormLogic form(v);
        dir.write("R7Custum.ini", c.file);
        form.FormCreate(ini());
        EXPECT_TRUE(v.at(Id::TabSheet1).visible && v.at(Id::TabSheet3).visible);
        EXPECT_EQ(v.at(Id::TabSheet2).visible, c.commandDefaultTab);
        EXPECT_EQ(v.at(Id::TabSheet4).visible, c.displayInformationTab);
        EXPECT_EQ(v.at(Id::RadioButton2).checked, c.factorySetting);
        EXPECT_EQ(v.at(Id::RadioButton1).checked, !c.factorySetting);
        for (Id id : {Id::Label1, Id::Label2, Id::ComboBox1, Id::ComboBox2})
            EXPECT_EQ(v.at(id).enabled, c.changeDefaultsControls) << window::ControlOf(id).name;
        EXPECT_EQ(v.at(Id::CheckBox6).enabled, c.initializeEnabled);
        EXPECT_TRUE(v.at(Id::CheckBox6).checked);
        EXPECT_EQ(v.at(Id::CheckBox5).visible, c.macroShown);
        EXPECT_FALSE(v.at(Id::CheckBox2).visible || v.at(Id::CheckBox3).visible);
        form.FormClose();
    }
}

TEST_F(FormLogicTest, ChangeDefaultsEnablesItsControlsAndFactorySettingDisablesThem)
{
    start("[LastSetting]\nCommandDefault=1\n");
    view.at(Id::RadioButton1).checked = false;
    view.at(Id::RadioButton2).checked = true;
    logic.ChangeMode();
    for (Id id : window::ChangeDefaultsControls)
        EXPECT_FALSE(view.at(id).enabled) << window::ControlOf(id).name;
    view.at(Id::RadioButton1).checked = true;
    view.at(Id::RadioButton2).checked = false;
    logic.ChangeMode();
    for (Id id : window::ChangeDefaultsControls)
        EXPECT_TRUE(view.at(id).enabled) << window::ControlOf(id).name;
    logic.FormClose();
}

TEST_F(FormLogicTest, SetUpCanBePressedOnEveryPageButCommunication)
{
    start("");
    struct Step {
        int page;
        const char* caption;
        bool setUp;
    } steps[] = {
        {2, "VQ-R730 MSW setting tool", true},
        {1, "VQ-R730 Command default setting tool", true},
        {3, "VQ-R730 Display Information setting tool", true},
        {0, "VQ-R730 setting tool", false},
        {-1, "VQ-R730 setting tool", false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.page);
        view.activePage = s.page;
        logic.PageControl1Change();
        EXPECT_EQ(view.caption, s.caption);
        EXPECT_EQ(view.at(Id::Button1).enabled, s.setUp);
    }
    logic.FormClose();
}

// Each control's event, as a toolkit hands it on, reaches the control's own
// handler and no other; a control without a handler changes nothing.
TEST_F(FormLogicTest, EachControlsEventReachesItsHandlerAndNoOther)
{
    start("[Ports]\nCOM1=" + dir.file("missing") + "\n[LastSetting]\nCommandDefault=1\n");
    TVQR& device = *logic.Device();
    auto unchanged = [&](const char* what) {
        SCOPED_TRACE(what);
        const auto states = view.states;
        const std::string caption = view.caption;
        const int port = device.PortNo;
        const int rate = device.BitRate;
        const TCommFlowCtrls flow = device.FlowCtrl;
        for (const window::Control& row : window::Controls()) {
            const bool handled = row.id == Id::Button1 || row.id == Id::Button2 || row.id == Id::RadioButton1 ||
                                 row.id == Id::RadioButton2;
            if (!handled)
                logic.Clicked(row.id);
            if (row.id != Id::PageControl1 && row.id != Id::ComboBox3 && row.id != Id::ComboBox4 &&
                row.id != Id::ComboBox5)
                logic.Changed(row.id);
        }
        for (const window::Control& row : window::Controls()) {
            const FakeView::State& s = view.at(row.id);
            const FakeView::State& was = states[static_cast<size_t>(row.id)];
            EXPECT_TRUE(s.checked == was.checked && s.index == was.index && s.text == was.text &&
                        s.enabled == was.enabled && s.visible == was.visible)
                << row.name;
        }
        EXPECT_EQ(view.caption, caption);
        EXPECT_EQ(device.PortNo, port);
        EXPECT_EQ(device.BitRate, rate);
        EXPECT_EQ(device.FlowCtrl, flow);
        EXPECT_TRUE(view.calls.empty() && view.boxes.empty());
    };
    unchanged("as loaded");

    view.at(Id::ComboBox3).index = 4;
    logic.Changed(Id::ComboBox3);
    EXPECT_EQ(device.PortNo, 5);
    view.at(Id::ComboBox4).index = 1;
    logic.Changed(Id::ComboBox4);
    EXPECT_EQ(device.FlowCtrl, cfcRtsCts);
    view.at(Id::ComboBox5).index = 6;
    logic.Changed(Id::ComboBox5);
    EXPECT_EQ(device.BitRate, 2400);
    view.activePage = 2;
    logic.Changed(Id::PageControl1);
    EXPECT_EQ(view.caption, "VQ-R730 MSW setting tool");
    EXPECT_TRUE(view.at(Id::Button1).enabled);
    view.at(Id::RadioButton1).checked = false;
    view.at(Id::RadioButton2).checked = true;
    logic.Clicked(Id::RadioButton2);
    EXPECT_FALSE(view.at(Id::ComboBox1).enabled);
    view.at(Id::RadioButton1).checked = true;
    view.at(Id::RadioButton2).checked = false;
    logic.Clicked(Id::RadioButton1);
    EXPECT_TRUE(view.at(Id::ComboBox1).enabled);
    unchanged("after the user's changes");

    // Port 1 again, whose device is missing: each button runs its operation.
    view.at(Id::ComboBox3).index = 0;
    logic.Changed(Id::ComboBox3);
    logic.Clicked(Id::Button2);
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].text.rfind("Couldn't open COM Port #1\r", 0), 0u) << view.boxes[0].text;
    logic.Clicked(Id::Button1);
    ASSERT_EQ(view.boxes.size(), 2u);
    EXPECT_EQ(view.boxes[1].text, "Couldn't execute the functions.");
    logic.FormClose();
}

// The window shows busy from entering the busy state until it begins to leave
// it (its cursor is then what lies under the mouse again); the operation runs
// until the window has left it.
TEST_F(FormLogicTest, TheWindowShowsBusyUntilItBeginsToLeaveTheBusyState)
{
    start("[Ports]\nCOM1=" + dir.file("missing") + "\n");
    view.form = &logic;
    EXPECT_FALSE(logic.ShowsBusy());
    view.whileBoxShown = [&] { EXPECT_TRUE(logic.ShowsBusy() && logic.OperationRunning()); };
    logic.Clicked(Id::Button2);
    EXPECT_EQ(view.busyAtCalls, (std::vector<std::pair<bool, bool>>{{true, true}, {true, false}}));
    EXPECT_FALSE(logic.ShowsBusy() || logic.OperationRunning());
    logic.FormClose();
}

// The line trace, given before the controller is made or after, is its tap.
TEST_F(FormLogicTest, TheLineTapReachesTheControllerWhenEverItIsGiven)
{
    class NoTap : public serial::LineTap {
    public:
        void OnLineEvent(const serial::LineEvent&) noexcept override {}
    };
    const auto first = std::make_shared<NoTap>();
    const auto second = std::make_shared<NoTap>();
    logic.SetLineTap(first);
    start("");
    EXPECT_EQ(logic.Device()->Tap, first);
    logic.SetLineTap(second);
    EXPECT_EQ(logic.Device()->Tap, second);
    logic.SetLineTap(nullptr);
    EXPECT_EQ(logic.Device()->Tap, nullptr);
    logic.FormClose();
}

TEST_F(FormLogicTest, TheChoicesAreTheControlsValues)
{
    start("");
    // What the window starts with.
    operations::SetUpChoices c = logic.SetUpChoices();
    EXPECT_EQ(c.commandDefault.codeTable, 0);
    EXPECT_EQ(c.commandDefault.international, 0);
    EXPECT_TRUE(c.commandDefault.initialize && c.commandDefault.changeDefaults);
    EXPECT_FALSE(c.commandDefault.factorySetting);
    EXPECT_FALSE(c.memorySwitches.powerOnStatus || c.memorySwitches.smallBuffer || c.memorySwitches.macro ||
                 !c.memorySwitches.emulate41x);
    EXPECT_TRUE(c.memorySwitches.pass20x2 && c.memorySwitches.pass256x64);
    EXPECT_EQ(c.displayInformation.makerName, "KAVEL");
    EXPECT_EQ(c.displayInformation.serialNumber, ""); // the field starts empty

    // Each control moves its own choice only.
    view.at(Id::ComboBox1).index = -1;
    view.at(Id::ComboBox2).index = -1;
    view.at(Id::CheckBox6).checked = false;
    view.at(Id::RadioButton1).checked = false;
    view.at(Id::RadioButton2).checked = true;
    view.at(Id::CheckBox2).checked = true;
    view.at(Id::CheckBox4).checked = false;
    view.at(Id::RadioButton3).checked = false;
    view.at(Id::RadioButton4).checked = true;
    view.at(Id::Edit6).text = std::nullopt; // a character without a single-byte form
    view.at(Id::Edit5).text = "";
    c = logic.SetUpChoices();
    EXPECT_EQ(c.commandDefault.codeTable, std::nullopt); // no code table is sent
    EXPECT_EQ(c.commandDefault.international, -1);
    EXPECT_FALSE(c.commandDefault.initialize || c.commandDefault.changeDefaults);
    EXPECT_TRUE(c.commandDefault.factorySetting);
    EXPECT_FALSE(c.memorySwitches.powerOnStatus);
    EXPECT_TRUE(c.memorySwitches.smallBuffer && c.memorySwitches.pass20x2 && !c.memorySwitches.emulate41x);
    EXPECT_FALSE(c.memorySwitches.pass256x64);
    EXPECT_EQ(c.displayInformation.makerName, "KAVEL");
    EXPECT_EQ(c.displayInformation.modelName, "");
    EXPECT_EQ(c.displayInformation.serialNumber, std::nullopt);
    logic.FormClose();
}

// Before the user changes anything the window's choices are vqr-setup's for
// the same file without options: the controls stand for the same settings.
TEST_F(FormLogicTest, TheChoicesAfterLoadingAreTheSettingsFiles)
{
    for (const char* file :
         {"", "[LastSetting]\nCodePage=12\nInternational=-1\n",
          "[FactoryMode]\nWriteSerial=1\nMakerName=ACME\nModelName=M\n[LastSetting]\nCodePage=9\nInternational=12\n"
          "POStatus=1\nTransBuf=1\nPass20x2=0\nPass256x64=0\nPOMacro=1\nEmurate=0\n"}) {
        SCOPED_TRACE(file);
        FakeView v;
        window::FormLogic form(v);
        dir.write("R7Custum.ini", file);
        form.FormCreate(ini());
        operations::SetUpChoices want =
            operations::SetUpChoicesFrom(settings::ReadStoredSettings(settings::PrivateProfile(ini())), {});
        want.displayInformation.serialNumber = ""; // the field starts empty; no file has one
        const operations::SetUpChoices got = form.SetUpChoices();
        EXPECT_EQ(got.commandDefault, want.commandDefault);
        EXPECT_EQ(got.memorySwitches, want.memorySwitches);
        EXPECT_EQ(got.displayInformation, want.displayInformation);
        form.FormClose();
    }
}

// Serial No. starts empty, with the prompt as its cue. Set-Up with it empty
// gives the box the prompt left untouched always gave; a serial that begins
// with the prompt's words (the cue taken for text, with what was typed after
// it) is refused before anything is sent; any other is stored as typed.
TEST_F(FormLogicTest, TheSerialNumbersPromptIsACueAndNeverStored)
{
    EXPECT_EQ(std::string(window::ControlOf(Id::Edit6).cue), "Input Serial Number");
    sim::InProcessDisplay display(1, sim::BusyLine::Dsr);
    start("[FactoryMode]\nWriteSerial=1\n");
    EXPECT_EQ(view.at(Id::Edit6).text, "");
    const std::string refused = "Couldn't write the Display Information.\r";
    const std::string isPrompt =
        refused + "Serial No. begins with \"Input Serial Number\", the field's prompt, which is no serial number.";
    struct Case {
        const char* typed;
        std::string box;
    } cases[] = {
        {"", refused + "Please input the Serial Number of VQ-R."},
        {"Input Serial Number", isPrompt},
        {"Input Serial NumberA1234", isPrompt},
        {"input serial number 7", isPrompt},
        {"INPUT SERIAL NUMBER", isPrompt},
        {"Input Serial", ""},  // not the whole prompt: a serial of its own
        {"A1234", ""},
    };
    view.activePage = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        display.reset();
        view.boxes.clear();
        view.at(Id::Edit6).text = c.typed;
        logic.Button1Click();
        ASSERT_EQ(view.boxes.size(), 1u);
        const sim::DisplayState s = display.state();
        if (c.box.empty()) {
            EXPECT_EQ(view.boxes[0].text, "Saves to VQ-R the Serial Number");
            EXPECT_EQ(s.makerRecords.at("#3"), c.typed);
        } else {
            EXPECT_EQ(view.boxes[0].kind, operations::BoxKind::Error);
            EXPECT_EQ(view.boxes[0].text, c.box);
            EXPECT_EQ(s.bytesIn, 0u);
        }
    }
    logic.FormClose();
}

// The settings file's encodings, each with a maker name beyond ASCII: what
// the display stores of it (its single bytes, Latin-1, or nothing when a
// character has none) and the file after the close, in the encoding it had,
// with the keys the close writes after the file's own lines.
TEST_F(FormLogicTest, EachEncodingsMakerNameReachesTheDisplayAsSingleBytes)
{
    const std::string mark = "\xEF\xBB\xBF";
    const std::string utf8 = "[FactoryMode]\r\nWriteSerial=1\r\nMakerName=M\xC3\xBCller & S\xC3\xB6hne\r\n";
    const std::string latin1 = "[FactoryMode]\r\nWriteSerial=1\r\nMakerName=M\xFCller & S\xF6hne\r\n";
    const std::string lodz = "[FactoryMode]\r\nWriteSerial=1\r\nMakerName=\xC5\x81\xC3\xB3" "d\xC5\xBA\r\n";
    const std::string dash = "[FactoryMode]\r\nWriteSerial=1\r\nModelName=VQ\xE2\x80\x93R730\r\n";
    // UTF-16 LE units of ASCII text (the mark goes in front once).
    auto utf16 = [](const std::string& ascii) {
        std::string out;
        for (char c : ascii)
            out += std::string{c, '\0'};
        return out;
    };
    // What the close writes: the defaults, in a section of its own.
    const std::string closing = "[LastSetting]\r\nCodePage=0\r\nInternational=0\r\nPOStatus=0\r\nTransBuf=0\r\n"
                                "Pass20x2=1\r\nPass256x64=1\r\nPOMacro=0\r\nEmurate=1\r\nBaudRate=4\r\nPortNo=0\r\n";
    const std::string refused = "Couldn't write the Display Information.\r";
    struct Case {
        const char* name;
        std::string file;
        std::string stored; // the maker record; empty: refused with the box below
        std::string box;
        std::string after;
    } cases[] = {
        {"UTF-8 with its mark", mark + utf8, "M\xFCller & S\xF6hne", "", mark + utf8 + closing},
        {"UTF-8 without a mark", utf8, "M\xFCller & S\xF6hne", "", utf8 + closing},
        {"Latin-1 bytes, which are no UTF-8", latin1, "M\xFCller & S\xF6hne", "", latin1 + closing},
        {"a UTF-8 mark before Latin-1 bytes", mark + latin1, "M\xFCller & S\xF6hne", "", mark + latin1 + closing},
        {"UTF-16", "\xFF\xFE" + utf16("[FactoryMode]\r\nWriteSerial=1\r\nMakerName=M") + std::string("\xFC\0", 2) +
                       utf16("ller\r\n"),
         "M\xFCller", "",
         "\xFF\xFE" + utf16("[FactoryMode]\r\nWriteSerial=1\r\nMakerName=M") + std::string("\xFC\0", 2) +
             utf16("ller\r\n") + utf16(closing)},
        {"a maker name with a character that has no single byte", lodz, "",
         refused + "MakerName in [FactoryMode] has the character U+0141, which has no single byte: VQ-R can't store it.",
         lodz + closing},
        {"a model name with a character that has no single byte", dash, "",
         refused + "ModelName in [FactoryMode] has the character U+2013, which has no single byte: VQ-R can't store it.",
         dash + closing},
    };
    sim::InProcessDisplay display(1, sim::BusyLine::Dsr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        display.reset();
        FakeView v;
        window::FormLogic form(v);
        dir.write("R7Custum.ini", c.file);
        form.FormCreate(ini());
        v.activePage = 3;
        v.at(Id::Edit6).text = "SN1";
        form.Button1Click();
        ASSERT_EQ(v.boxes.size(), 1u);
        const sim::DisplayState s = display.state();
        if (c.box.empty()) {
            EXPECT_EQ(v.boxes[0].text, "Saves to VQ-R the Serial Number");
            EXPECT_EQ(s.makerRecords.at("#1"), c.stored);
        } else {
            EXPECT_EQ(v.boxes[0].kind, operations::BoxKind::Error);
            EXPECT_EQ(v.boxes[0].text, c.box);
            EXPECT_EQ(s.bytesIn, 0u); // refused before anything is sent
        }
        form.FormClose();
        EXPECT_EQ(dir.read("R7Custum.ini"), c.after);
    }
}

// An operation on a port whose device is missing: its box comes while the
// window is busy; a second click and a close meanwhile wait for its end.
TEST_F(FormLogicTest, AClickOrACloseDuringAnOperationWaitsForItsEnd)
{
    start("[Ports]\nCOM1=" + dir.file("missing") + "\n");
    int clicksInside = 0;
    view.whileBoxShown = [&] {
        EXPECT_TRUE(logic.OperationRunning());
        EXPECT_EQ(view.calls, std::vector<std::string>{"enter"});
        ++clicksInside;
        logic.Button2Click();
        logic.Button1Click();
        EXPECT_FALSE(logic.CloseAsked()); // the window stays
        EXPECT_NE(logic.Device(), nullptr);
    };
    logic.Button2Click();
    EXPECT_EQ(clicksInside, 1); // one box: no operation inside another
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].kind, operations::BoxKind::Error);
    EXPECT_EQ(view.boxes[0].text.rfind("Couldn't open COM Port #1\r", 0), 0u) << view.boxes[0].text;
    EXPECT_EQ(view.boxes[0].stepWhenShown, ""); // the step line made way for the box
    EXPECT_EQ(view.step, "");
    EXPECT_FALSE(logic.OperationRunning());
    EXPECT_EQ(view.calls, (std::vector<std::string>{"enter", "leave", "close soon"}));
    EXPECT_FALSE(logic.Device()->Opened);

    // The close asked for comes now, and writes the settings file.
    EXPECT_TRUE(logic.CloseAsked());
    EXPECT_EQ(logic.Device(), nullptr);
    EXPECT_NE(dir.read("R7Custum.ini").find("PortNo=0\n"), std::string::npos);
    logic.Button2Click(); // after the close: nothing
    EXPECT_EQ(view.boxes.size(), 1u);
}

// A close asked for outside an operation closes at once; one the toolkit would
// drop (NoteClose) counts only while an operation runs.
TEST_F(FormLogicTest, AnOperationWithoutACloseAskedForLeavesTheWindowOpen)
{
    start("[Ports]\nCOM1=" + dir.file("missing") + "\n");
    logic.NoteClose(); // no operation runs: nothing to carry out later
    view.activePage = 2;
    logic.Button1Click();
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].text, "Couldn't execute the functions.");
    EXPECT_EQ(view.calls, (std::vector<std::string>{"enter", "leave"}));

    view.whileBoxShown = [&] { logic.NoteClose(); };
    logic.Button1Click();
    EXPECT_EQ(view.calls, (std::vector<std::string>{"enter", "leave", "enter", "leave", "close soon"}));
    EXPECT_TRUE(logic.CloseAsked());
}

// One item's hint is that item's of the whole list; an index of no item has none.
TEST_F(FormLogicTest, APortItemsHintIsItsOwnOfTheList)
{
    serial::PortTable::setDevicePath(3, dir.file("missing"));
    const std::vector<std::string> hints = window::PortItemHints();
    ASSERT_EQ(hints.size(), window::ControlOf(Id::ComboBox3).items.size());
    for (size_t i = 0; i < hints.size(); ++i)
        EXPECT_EQ(window::PortItemHint(static_cast<int>(i)), hints[i]) << i;
    EXPECT_NE(hints[2].find(dir.file("missing")), std::string::npos) << hints[2];
    EXPECT_EQ(window::PortItemHint(-1), "");
    EXPECT_EQ(window::PortItemHint(static_cast<int>(hints.size())), "");
}

TEST(WindowControls, TypedTextSelectsTheFirstItemThatEqualsItExactly)
{
    EXPECT_EQ(window::TypedItem(Id::ComboBox3, "COM 3"), 2);
    EXPECT_EQ(window::TypedItem(Id::ComboBox3, "com 3"), -1);
    EXPECT_EQ(window::TypedItem(Id::ComboBox3, "COM 33"), -1);
    EXPECT_EQ(window::TypedItem(Id::ComboBox1, "Space"), 10); // two items have this text
    EXPECT_EQ(window::TypedItem(Id::ComboBox5, ""), -1);
    EXPECT_EQ(window::TypedItem(Id::ComboBox5, std::nullopt), -1); // a character no item can have
}

TEST(WindowControls, ParentsComeFirstAndPagesHoldTheirControls)
{
    for (const window::Control& row : window::Controls()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(window::FindControl(row.name), row.id);
        if (row.kind != window::Kind::Window) {
            EXPECT_LT(static_cast<int>(row.parent), static_cast<int>(row.id));
        }
        EXPECT_EQ(row.kind == window::Kind::Page, row.parent == Id::PageControl1);
        EXPECT_EQ(!row.items.empty(), row.kind == window::Kind::DropDown);
    }
    EXPECT_EQ(window::PageOf(Id::RadioButton4), 2); // through its group box
    EXPECT_EQ(window::PageOf(Id::Edit6), 3);
    EXPECT_EQ(window::PageOf(Id::Button1), -1);
    EXPECT_EQ(window::FindControl("Edit7"), std::nullopt);
}

} // namespace
