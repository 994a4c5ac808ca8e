// The communication test and the set-up against the display simulator in process:
// the boxes the technician sees and what the display stored.
#include <string>
#include <thread>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "app/unit1.h"
#include "app_test_support.h"
#include "display/vqr.h"
#include "serial/port_table.h"
#include "serial/virtual_line.h"
#include "sim/in_process_display.h"

namespace {

using apptest::BoxAnswerer;
using apptest::TempDirTest;
using namespace std::chrono_literals;

// Box texts are compared as the tool gave them, so the line break here is a bare carriage return.
// The shown text, where it is a line feed, is checked separately in
// APortThatCannotBeOpenedIsNamed.
const std::string NoCommunication =
    "Can't communicate with VQ-R.\rPlease check the connection and communication parameter of VQ-R.";
// Looked up as a substring of the transcript, so whatever else the display received before or
// after it does not matter. Unlike the box texts it breaks its line with both characters.
const std::string Greeting = "VQ-R730 customization tool\r\nSucceeded Communication Test";

class OperationsTest : public TempDirTest {
protected:
    void TearDown() override
    {
        // The table is reached through static calls and is not owned by a test, so a line that a
        // test registers, as NothingOnTheLineCannotCommunicate does, has to be dropped here before
        // the next test opens the same port.
        serial::PortTable::reset();
        TempDirTest::TearDown();
    }
    static bool HasGreeting(const sim::DisplayState& s) { return s.transcript.find(Greeting) != std::string::npos; }
    // The window is usable again after an operation, whichever way it ended.
    static void ExpectRestored(const TVQCustomize& w)
    {
        // Call this before the window closes: closing sets Device to null, as the last test shows,
        // and the checks below dereference it.
        EXPECT_TRUE(w.isEnabled());
        EXPECT_FALSE(w.OperationRunning());
        // An unset cursor is inherited, so the attribute is tested first; only a wait cursor set
        // on the window itself counts as left over.
        EXPECT_FALSE(w.testAttribute(Qt::WA_SetCursor) && w.cursor().shape() == Qt::WaitCursor);
        EXPECT_FALSE(Device->Opened);
        EXPECT_FALSE(Device->UserModeActive || Device->FactoryModeActive);
    }
};

// ---- communication test ----

struct CommCase {
    // Becomes the last part of the test's name, so it has to be unique among the rows and made of
    // letters, digits or underscores.
    const char* name;
    sim::BusyLine line;
    bool modemLines;
    const char* model;
    // When true the simulator gives no answers, yet it still counts the commands it receives.
    bool silent;
    app::BoxKind kind;
    std::string text;
    // Whether the greeting must be in the display's transcript at the end; a row that expects an
    // error box expects no greeting.
    bool greeting;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CommCase; without it a failing row would be printed as raw bytes.
void PrintTo(const CommCase& c, std::ostream* os)
{
    *os << c.name;
}

class CommunicationTestCases : public OperationsTest, public ::testing::WithParamInterface<CommCase> {};

TEST_P(CommunicationTestCases, ReportsWhatTheDisplayAnswered)
{
    const CommCase& c = GetParam();
    // No modem lines at all (like a pseudo-terminal): nothing holds the port's output.
    sim::InProcessDisplay display(1, c.line);
    display.line()->setModemLines(c.modemLines);
    display.setModelName(c.model);
    sim::Faults faults;
    faults.silent = c.silent;
    display.setFaults(faults);
    TVQCustomize w;
    w.show();
    // Must exist before the click, which does not return until the modal box has been accepted.
    // The answerer's timer does that from inside the box's own event loop.
    BoxAnswerer boxes;
    boxes.whileShown = [&] {
        EXPECT_TRUE(w.OperationRunning());
        EXPECT_EQ(w.cursor().shape(), Qt::WaitCursor);
    };
    w.Button2->click();
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].kind, c.kind);
    EXPECT_EQ(boxes.boxes()[0].text, c.text);
    // The icon follows from the kind, so the rows carry no column for it.
    EXPECT_EQ(boxes.boxes()[0].icon, c.kind == app::BoxKind::Error ? QMessageBox::Critical : QMessageBox::Information);
    // The box was answered at once; the greeting still reached the display before the port closed.
    EXPECT_EQ(HasGreeting(display.state()), c.greeting);
    // Holds for the failing rows too: the tool sends its initialize command before it knows
    // whether anything answers.
    EXPECT_EQ(display.count(sim::Cmd::Initialize) >= 1, true);
    ExpectRestored(w);
    w.close();
}

// The rows separate two kinds of evidence, an answer and a busy line. The right model name gives
// full success, and another model is refused although it answers. A silent display still counts as
// connected when its CTS line is there, with a box that admits the missing information. With
// neither line nor answer there is no communication.
INSTANTIATE_TEST_SUITE_P(
    Display, CommunicationTestCases,
    ::testing::Values(
        CommCase{"Identified", sim::BusyLine::Both, true, "VQ-R730", false, app::BoxKind::Information,
                 "Succeeded in the communication with VQ-R730.", true},
        CommCase{"OtherModel", sim::BusyLine::Both, true, "VQ-R731", false, app::BoxKind::Error, NoCommunication, false},
        CommCase{"LineButNoIdentity", sim::BusyLine::Cts, true, "VQ-R730", true, app::BoxKind::Information,
                 "Succeeded in the communication with VQ-R.\rBut, can't get information of VQ-R.", true},
        CommCase{"NoLineNoAnswer", sim::BusyLine::None, false, "VQ-R730", true, app::BoxKind::Error, NoCommunication,
                 false}),
    [](const ::testing::TestParamInfo<CommCase>& info) { return std::string(info.param.name); });

TEST_F(OperationsTest, NothingOnTheLineCannotCommunicate)
{
    // A port with nothing attached; without modem lines nothing holds its output
    // (with them, RTS/CTS flow control holds each packet for the 10 s time-out).
    auto line = serial::VirtualLine::create();
    line->setModemLines(false);
    // No settings file is written here, so the window starts on its default port, COM 1, and that
    // is where the line has to be registered.
    serial::PortTable::setVirtualLine(1, line);
    TVQCustomize w;
    BoxAnswerer boxes;
    w.Button2Click();
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, NoCommunication);
    ExpectRestored(w);
    w.close();
}

TEST_F(OperationsTest, APortThatCannotBeOpenedIsNamed)
{
    // PortNo is the index in the port list, counted from zero, so 2 means COM 3. The [Ports] entry
    // then points COM3 at a path inside the temporary directory that does not exist, which makes
    // the open fail on any machine.
    writeFile("R7Custum.ini", "[LastSetting]\nPortNo=2\n[Ports]\nCOM3=" + dir_ + "/no-such-device\n");
    TVQCustomize w;
    ASSERT_EQ(Device->PortNo, 3);
    BoxAnswerer boxes;
    // Both operations meet the same failure but word it differently: the communication test names
    // the port, while the set-up only says that it could not run. The details are what tell the
    // technician the cause in both cases.
    w.Button2Click();
    w.SetActivePage(2);
    w.Button1Click();
    ASSERT_EQ(boxes.boxes().size(), 2u);
    EXPECT_EQ(boxes.boxes()[0].kind, app::BoxKind::Error);
    EXPECT_EQ(boxes.boxes()[0].text, "Couldn't open COM Port #3\rPlease check connected COM Port No. with VQ-R.");
    EXPECT_EQ(boxes.boxes()[0].shownText,
              "Couldn't open COM Port #3\nPlease check connected COM Port No. with VQ-R.");
    EXPECT_EQ(boxes.boxes()[1].text, "Couldn't execute the functions.");
    // Behind Show Details, both boxes name the device COM3 stands for and why it failed.
    for (const auto& box : boxes.boxes()) {
        EXPECT_TRUE(box.shownDetails.contains(QString::fromStdString(dir_ + "/no-such-device"))) << box.shownDetails.toStdString();
        EXPECT_TRUE(box.shownDetails.contains(QStringLiteral("no such device"))) << box.shownDetails.toStdString();
    }
    ExpectRestored(w);
    w.close();
}

// ---- set-up ----

TEST_F(OperationsTest, CommandDefaultStoresCodeTableAndInternationalSet)
{
    sim::InProcessDisplay display(1, sim::BusyLine::Dsr);
    // The settings have to be on disk before the window is built, because its constructor already
    // reads them. CodePage is a list index: 0 to 5 stand for themselves and 6 starts the next
    // group at 16, so 7 gives 16 + 1 = 17, or 0x11.
    writeFile("R7Custum.ini", "[LastSetting]\nCommandDefault=1\nCodePage=7\nInternational=2\n");
    TVQCustomize w;
    w.SetActivePage(1);
    BoxAnswerer boxes;
    w.Button1Click();
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].kind, app::BoxKind::Information);
    EXPECT_EQ(boxes.boxes()[0].text, "Finished the Command Default setting.");
    const sim::DisplayState s = display.state();
    EXPECT_EQ(s.storedCodeTable, 0x11); // index 7 goes out as 17
    EXPECT_EQ(s.storedIntlSet, 2);
    EXPECT_TRUE(s.loadCustomized);
    // The factory defaults are loaded once on this path as well; the customized values come on top
    // of them, and loadCustomized tells the two results apart.
    EXPECT_EQ(s.count(sim::Cmd::FactoryDefault), 1);
    ExpectRestored(w);
    w.close();
}

TEST_F(OperationsTest, FactorySettingLoadsTheFactoryDefaultsOnce)
{
    sim::InProcessDisplay display(1, sim::BusyLine::Dsr);
    writeFile("R7Custum.ini", "[FactoryMode]\nWriteSerial=1\n[LastSetting]\nCommandDefault=1\nCodePage=3\n");
    TVQCustomize w;
    w.SetActivePage(1);
    // A precondition, hence ASSERT: the test only means something if the file really selected the
    // factory setting.
    ASSERT_TRUE(w.RadioButton2->isChecked() && w.CheckBox6->isChecked());
    BoxAnswerer boxes;
    w.Button1Click();
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "Finished the Command Default setting.");
    const sim::DisplayState s = display.state();
    EXPECT_EQ(s.count(sim::Cmd::FactoryDefault), 1);
    // CodePage=3 is in the file but must not be sent, or the display would no longer hold plain
    // factory defaults.
    EXPECT_EQ(s.count(sim::Cmd::SelectCodeTable), 0);
    EXPECT_FALSE(s.loadCustomized);
    w.close();
}

TEST_F(OperationsTest, MemorySwitchesAreStored)
{
    sim::InProcessDisplay display(1, sim::BusyLine::Cts);
    writeFile("R7Custum.ini", "[LastSetting]\nPOStatus=1\nPass256x64=0\nPOMacro=1\nEmurate=0\n");
    TVQCustomize w;
    w.SetActivePage(2);
    BoxAnswerer boxes;
    w.Button1Click();
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].kind, app::BoxKind::Information);
    EXPECT_EQ(boxes.boxes()[0].text, "FInished the Memory Switch setting");
    // MSW 1: power-on status set, small buffer clear. MSW 5: 20x2 (hidden, restored
    // as set), 256x64 clear, macro set, VQ-R31x emulation set.
    EXPECT_EQ(display.msw(1), 0x01);
    // 0x0D is 1 + 4 + 8: bits 0, 2 and 3 are set, and bit 1 is clear because of Pass256x64=0.
    // Emurate=0 yields a set bit, so the file's values cannot be copied into the switch as they
    // stand.
    EXPECT_EQ(display.msw(5), 0x0D);
    EXPECT_FALSE(display.userMode());
    // The display is sent its own closing text, a different string from the one in the box;
    // changing one does not change the other.
    EXPECT_NE(display.state().transcript.find("Finished the Memory Switch setting."), std::string::npos);
    ExpectRestored(w);
    w.close();
}

TEST_F(OperationsTest, DisplayInformationIsWrittenToTheMakerArea)
{
    sim::InProcessDisplay display(1, sim::BusyLine::Dsr);
    // The byte 0xC4 is not valid UTF-8 on its own. It has to come through the settings file and
    // the window unchanged to reach record #1 as the same single byte.
    writeFile("R7Custum.ini", "[FactoryMode]\nWriteSerial=1\nMakerName=KAVEL \xC4\n");
    TVQCustomize w;
    w.SetActivePage(3);
    w.Edit6->setText(QString::fromLatin1("SN 0042-\xE9")); // é: single byte 0xE9
    BoxAnswerer boxes;
    w.Button1Click();
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "Saves to VQ-R the Serial Number");
    const sim::DisplayState s = display.state();
    // The three records have different sources: #1 is the maker name from the settings file, #2
    // the model name and #3 the serial number typed in the window, one byte per character.
    EXPECT_EQ(s.makerRecords.at("#1"), "KAVEL \xC4");
    EXPECT_EQ(s.makerRecords.at("#2"), "VQ-R730");
    EXPECT_EQ(s.makerRecords.at("#3"), "SN 0042-\xE9");
    EXPECT_FALSE(s.factoryMode);
    ExpectRestored(w);
    w.close();
}

TEST_F(OperationsTest, DisplayInformationThatCannotBeStoredIsRefusedBeforeSending)
{
    sim::InProcessDisplay display(1, sim::BusyLine::Dsr);
    writeFile("R7Custum.ini", "[FactoryMode]\nWriteSerial=1\n");
    TVQCustomize w;
    w.SetActivePage(3);
    // Each row breaks one rule: 92 characters is one more than the 91 that fit, U+2603 has no
    // single-byte form, and 0x1B is a control character. The literal with the escape is split in
    // two because "\x1b1" would be read as one longer hexadecimal number.
    struct Case {
        QString serialNo;
        const char* problem;
    } cases[] = {
        {QString(92, QChar('9')), "Serial No. is longer than 91 characters."},
        {QString::fromUtf8("SN\u2603"), "Serial No. has a character that VQ-R can't store."},
        {QString("SN\x1b" "1"), "Serial No. has a control character, which VQ-R would take as a command."},
        // The field's prompt taken for text, and an empty field: no serial number.
        {QString("Input Serial NumberA1234"),
         "Serial No. begins with \"Input Serial Number\", the field's prompt, which is no serial number."},
        {QString(), "Please input the Serial Number of VQ-R."},
    };
    BoxAnswerer boxes;
    for (const Case& c : cases) {
        w.Edit6->setText(c.serialNo);
        w.Button1Click();
    }
    w.Edit6->setText(QString(91, QChar('9'))); // the longest that fits is no error
    // One box per row: a check that let its text through, or that reported twice, would change the
    // count and shift the texts compared below.
    ASSERT_EQ(boxes.boxes().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(boxes.boxes()[i].kind, app::BoxKind::Error);
        EXPECT_EQ(boxes.boxes()[i].text, std::string("Couldn't write the Display Information.\r") + cases[i].problem);
    }
    // The text is checked before the port is opened, so a refused serial number leaves the display
    // untouched, with no half-written record.
    EXPECT_EQ(display.state().bytesIn, 0u);
    EXPECT_EQ(display.line()->openCount(), 0);
    ExpectRestored(w);
    w.close();
}

TEST_F(OperationsTest, ADisplayThatCannotBeFoundGetsNoSetting)
{
    sim::InProcessDisplay display(1, sim::BusyLine::None);
    sim::Faults faults;
    faults.silent = true;
    display.setFaults(faults);
    TVQCustomize w;
    w.SetActivePage(2);
    BoxAnswerer boxes;
    w.Button1Click();
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "Couldn't find VQ-R.\rPlease check the communication parameter of VQ-R");
    // The search for the display comes before user setting mode, so a display that was not found
    // is never left in that mode.
    EXPECT_EQ(display.count(sim::Cmd::UserModeEntry), 0);
    EXPECT_EQ(display.count(sim::Cmd::MemorySwitch), 0);
    w.close();
}

TEST_F(OperationsTest, SetUpOnTheCommunicationPageOnlyOpensAndCloses)
{
    sim::InProcessDisplay display(1, sim::BusyLine::Dsr);
    TVQCustomize w;
    ASSERT_EQ(w.ActivePageIndex(), 0);
    EXPECT_FALSE(w.Button1->isEnabled());
    BoxAnswerer boxes;
    // The handler is called directly because the button is disabled on this page, and a click on a
    // disabled button does nothing.
    w.Button1Click();
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(display.line()->openCount(), 1);
    EXPECT_EQ(display.state().bytesIn, 0u);
    w.close();
}

TEST_F(OperationsTest, CommandsThatNeverReachTheLineAreNotReportedAsFinished)
{
    sim::InProcessDisplay display(1, sim::BusyLine::Dsr);
    writeFile("R7Custum.ini", "[LastSetting]\nCommandDefault=1\n");
    TVQCustomize w;
    w.SetActivePage(1);
    // The adapter is pulled right after the first setting command reached the display.
    std::thread pull([&] {
        // The wait ends after 20 s even if the command never arrives, so the join below cannot
        // hang; the line is then left up and the checks on the box fail instead.
        if (display.waitFor([](const sim::DisplayState& s) { return s.count(sim::Cmd::FactoryDefault) > 0; }, 20s))
            display.line()->hangUp();
    });
    BoxAnswerer boxes;
    w.Button1Click();
    // Joined before the first ASSERT: a failing ASSERT returns from the test at once, and
    // destroying a thread that is still joinable ends the whole process.
    pull.join();
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].kind, app::BoxKind::Error);
    EXPECT_EQ(boxes.boxes()[0].text, "Couldn't execute the functions.");
    // The closing text must not be sent to the display either, not merely be missing from the box.
    EXPECT_EQ(display.state().transcript.find("Finished"), std::string::npos);
    ExpectRestored(w);
    w.close();
}

TEST_F(OperationsTest, AControllerLeftOpenIsClosedBeforeTheNextOperation)
{
    sim::InProcessDisplay display(1, sim::BusyLine::Both);
    TVQCustomize w;
    // As a failure in the middle of an operation would leave it: open, in factory mode.
    ASSERT_TRUE(Device->Open());
    Device->FactoryModeIn();
    // Waits until the simulator has taken in the command; otherwise the operation might start
    // before there is a factory mode to leave.
    ASSERT_TRUE(display.waitFor([](const sim::DisplayState& s) { return s.factoryMode; }, 5s));
    BoxAnswerer boxes;
    w.Button2Click();
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "Succeeded in the communication with VQ-R730.");
    EXPECT_FALSE(display.factoryMode());
    // One open is the test's own and the second is the operation's, which shows that the port left
    // open was closed and not reused.
    EXPECT_EQ(display.line()->openCount(), 2);
    ExpectRestored(w);
    w.close();
}

// While an operation runs the window looks as it did before, but a click on a tab
// or a button and a key in a list do nothing; the box takes input as usual.
TEST_F(OperationsTest, TheBusyWindowRefusesInputWithoutGreyingItsControls)
{
    sim::InProcessDisplay display(1, sim::BusyLine::Both);
    writeFile("R7Custum.ini", "[LastSetting]\nCommandDefault=1\n");
    TVQCustomize w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Taken before the operation as the reference; looksAsBefore compares whole images, so even a
    // slight greying of one control fails.
    const QImage before = w.PageControl1->grab().toImage();
    const int rate = w.ComboBox5->currentIndex();
    QTabBar* bar = w.PageControl1->tabBar();
    auto looksAsBefore = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_TRUE(w.OperationRunning());
        EXPECT_TRUE(w.isEnabled());
        EXPECT_TRUE(w.Button2->isEnabled() && w.ComboBox5->isEnabled() && w.TabSheet1->isEnabled());
        EXPECT_TRUE(w.PageControl1->grab().toImage() == before) << "the controls were drawn differently";
    };
    // Each of the three inputs would leave a trace if it got through: another page, another bit
    // rate or a second operation. The checks after the click look for these one by one.
    auto tryInput = [&] {
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(bar->count() - 1).center());
        QTest::keyClick(w.ComboBox5, Qt::Key_Down);
        QTest::mouseClick(w.Button2, Qt::LeftButton);
    };
    // Guards against an empty pass: it stays false if the timer never fired or fired outside the
    // operation.
    bool sawRunning = false;
    // The first turn of the event loop inside the operation.
    QTimer::singleShot(0, &w, [&] {
        sawRunning = w.OperationRunning();
        looksAsBefore("during the operation");
        tryInput();
    });
    BoxAnswerer boxes;
    boxes.whileShown = [&] {
        looksAsBefore("while the box is up");
        tryInput();
    };
    w.Button2->click();
    EXPECT_TRUE(sawRunning);
    ASSERT_EQ(boxes.boxes().size(), 1u); // no second operation
    EXPECT_EQ(display.count(sim::Cmd::InfoRequest), 2); // one identity and one model request
    EXPECT_EQ(w.ActivePageIndex(), 0);
    EXPECT_EQ(w.ComboBox5->currentIndex(), rate);
    ExpectRestored(w);
    // Afterwards the same input reaches the window again.
    QTest::keyClick(w.ComboBox5, Qt::Key_Down);
    // Shows that the Down key can change the rate from this entry, so the unchanged index above
    // came from the refusal and not from the end of the list.
    EXPECT_NE(w.ComboBox5->currentIndex(), rate);
    w.close();
}

// The step line names each step as it begins, is painted at once (the operation
// gives the event loop no turn in between), makes way for the box and is empty
// afterwards.
TEST_F(OperationsTest, TheStepLineNamesEachStepInOrder)
{
    sim::InProcessDisplay display(1, sim::BusyLine::Cts);
    TVQCustomize w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.SetActivePage(2);
    // Needed here because the test clicks the real button, which is disabled on the Communication
    // page; the tests that call Button1Click directly do not depend on its state.
    w.PageControl1Change();
    struct PaintedTexts : QObject {
        QLabel* label = nullptr;
        std::vector<std::string> texts;
        bool eventFilter(QObject*, QEvent* e) override
        {
            const std::string text = label->text().toStdString();
            // Reads the text at the paint event, so a step that was set but never drawn is not
            // recorded. Repeated paints of the same text count once, and the empty line between
            // steps is left out.
            if (e->type() == QEvent::Paint && !text.empty() && (texts.empty() || texts.back() != text))
                texts.push_back(text);
            // Returning false lets the label go on to handle the event and paint itself.
            return false;
        }
    } painted;
    painted.label = w.StepLabel;
    w.StepLabel->installEventFilter(&painted);
    BoxAnswerer boxes;
    boxes.whileShown = [&] { EXPECT_TRUE(w.StepLabel->text().isEmpty()); };
    w.Button1->click();
    w.StepLabel->removeEventFilter(&painted);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "FInished the Memory Switch setting");
    const std::vector<std::string> expected{
        "Opening COM 1...",          "Finding the display...",     "Entering user setting mode...",
        "Writing memory switch 1...", "Writing memory switch 5...", "Leaving user setting mode...",
    };
    // Matches the expected steps as an ordered subsequence, so extra texts in between are allowed.
    // If switch 5 were painted before switch 1, the count would pass switch 1 at 4 and stay there,
    // short of 6.
    size_t at = 0;
    for (const std::string& text : painted.texts)
        if (at < expected.size() && text == expected[at])
            ++at;
    EXPECT_EQ(at, expected.size()) << "painted in this order: " << ::testing::PrintToString(painted.texts);
    EXPECT_TRUE(w.StepLabel->text().isEmpty());
    // One plain line on the bottom row, left of Set-Up.
    EXPECT_EQ(w.StepLabel->parentWidget(), &w);
    EXPECT_LE(w.StepLabel->geometry().right(), w.Button1->geometry().left());
    EXPECT_GE(w.StepLabel->geometry().top(), w.PageControl1->geometry().bottom());
    EXPECT_EQ(w.StepLabel->textFormat(), Qt::PlainText);
    w.close();
}

TEST_F(OperationsTest, AClickOrACloseDuringAnOperationWaitsForItsEnd)
{
    sim::InProcessDisplay display(1, sim::BusyLine::Both);
    auto window = std::make_unique<TVQCustomize>();
    TVQCustomize& w = *window;
    w.show();
    BoxAnswerer boxes;
    boxes.whileShown = [&] {
        w.Button2Click(); // a second click: no operation inside another
        w.close();        // the close waits for the operation
        EXPECT_TRUE(w.isVisible());
        // Closing the window drops Device, which the running operation still needs once the box is
        // gone; that is why the close has to wait.
        EXPECT_NE(Device, nullptr);
    };
    w.Button2Click();
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(display.count(sim::Cmd::InfoRequest), 2); // one identity and one model request
    // Has to come before the events are processed, since the postponed close then sets Device to
    // null.
    EXPECT_FALSE(Device->Opened);
    QCoreApplication::processEvents(); // the close comes now
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(Device, nullptr);
    // Closing also saves the settings; the port is written as its list index, so COM 1 appears as
    // 0.
    EXPECT_NE(readFile("R7Custum.ini").find("PortNo=0"), std::string::npos);
    w.Button2Click(); // after the close: nothing
    EXPECT_EQ(boxes.boxes().size(), 1u);
}

} // namespace
