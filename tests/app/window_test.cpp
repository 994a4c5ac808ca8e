// The window without a display: its controls, start-up from the settings file,
// page changes, typed list text, and the settings file after a run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QScreen>

#include "app/unit1.h"
#include "app_test_support.h"
#include "display/display_keys.h"
#include "display/vqr.h"
#include "serial/port_table.h"

namespace {

using apptest::TempDirTest;

// Each test builds the real window in a temporary folder and checks what the user would see. The
// usual path is to write R7Custum.ini first, because the window reads it while being constructed,
// then to drive the controls or the global Device, and finally to close the window, which saves
// the settings and ends Device and IniFile. Several tests read the file back after that. Port
// paths and display keys outlive a window, so the fixture puts both back after each test.
class WindowTest : public TempDirTest {
protected:
    // Undoes the process-wide state a window loads from its settings file; without this, a path
    // given to COM2 or a changed key in one test would still hold in the next.
    void TearDown() override
    {
        serial::PortTable::reset();
        display::setDisplayKeys(display::defaultDisplayKeys());
        TempDirTest::TearDown();
    }
    // Chooses a page as the user does, by clicking its tab.
    static void clickTab(TVQCustomize& w, int page)
    {
        // Takes a page number, 0 to 3, and asks the tab widget for the matching tab, so the click
        // does not rest on both counts being equal. The page must be in view, since a hidden tab
        // has no rectangle to click.
        QWidget* sheets[] = {w.TabSheet1, w.TabSheet2, w.TabSheet3, w.TabSheet4};
        const int tab = w.PageControl1->indexOf(sheets[page]);
        QTabBar* bar = w.PageControl1->tabBar();
        // A real mouse event takes the user's route through the tab bar. SetActivePage would not
        // do here, because choosing a page from code leaves the change handler unrun.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
    }
};

TEST_F(WindowTest, ControlsHaveTheirNamesPlacesAndCaptions)
{
    TVQCustomize w;
    // The constructor itself sets the global pointer; nothing in the test assigns it.
    EXPECT_EQ(VQCustomize, &w);
    EXPECT_EQ(w.objectName(), "VQCustomize");
    EXPECT_EQ(w.windowTitle(), "VQ-R730 Command default value setting tool");
    EXPECT_EQ(w.size(), QSize(335, 271));
    // Equal minimum and maximum sizes are what keep the user from resizing the window, so the
    // fixed places below stay valid.
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMinMaxButtonsHint);
    // family() gives the family that was asked for, not the one the system substitutes, so this
    // holds even where the font is not installed.
    EXPECT_EQ(w.font().family(), "IPAPGothic");
    EXPECT_EQ(w.font().pixelSize(), 12);

    // One expected control. Places are relative to the parent widget: Button1 is measured from the
    // window, Label5 from its page and RadioButton3 from GroupBox1. What the caption is compared
    // with depends on the kind of control, as worked out in the loop.
    struct Row {
        const char* name;
        const char* kind;
        QRect place; // width and height 0: sized by its caption
        const char* caption;
    };
    const Row rows[] = {
        {"Button1", "QPushButton", {254, 240, 75, 25}, "Set-Up"},
        {"PageControl1", "QTabWidget", {8, 8, 321, 225}, ""},
        {"Label5", "QLabel", {16, 8, 0, 0}, "Communication Port"},
        {"Label6", "QLabel", {16, 32, 0, 0}, "Handshake"},
        {"Label7", "QLabel", {16, 56, 0, 0}, "Baud Rate"},
        {"Label8", "QLabel", {16, 80, 0, 0}, "Data Length"},
        {"Label9", "QLabel", {16, 104, 0, 0}, "Stop Bits"},
        {"Label10", "QLabel", {16, 128, 0, 0}, "Parity Bits"},
        {"ComboBox3", "QComboBox", {160, 8, 137, 20}, "COM 1"},
        {"ComboBox4", "QComboBox", {160, 32, 137, 20}, "DTR/DSR"},
        {"ComboBox5", "QComboBox", {160, 56, 137, 20}, "9600"},
        {"Edit1", "QLineEdit", {160, 80, 137, 20}, "8"},
        {"Edit2", "QLineEdit", {160, 104, 137, 20}, "1"},
        {"Edit3", "QLineEdit", {160, 128, 137, 20}, "None"},
        {"Button2", "QPushButton", {160, 160, 137, 25}, "Communication Test"},
        {"RadioButton1", "QRadioButton", {8, 8, 113, 17}, "Change defaults"},
        {"RadioButton2", "QRadioButton", {160, 8, 113, 17}, "Factory setting"},
        {"Label1", "QLabel", {8, 32, 0, 0}, "Character code table  (ESC t)"},
        {"ComboBox1", "QComboBox", {40, 48, 265, 20}, "PC437 (USA : Standard Europe)"},
        {"Label2", "QLabel", {8, 72, 0, 0}, "International character set  (ESC R)"},
        {"ComboBox2", "QComboBox", {40, 88, 265, 20}, "USA"},
        {"CheckBox6", "QCheckBox", {8, 120, 297, 17}, "Initializes VQ-R with set up."},
        {"Label3", "QLabel", {8, 8, 0, 0}, "MSW 1"},
        {"CheckBox1", "QCheckBox", {32, 24, 273, 17}, "Sends Power-On-Status."},
        {"CheckBox2", "QCheckBox", {32, 40, 265, 17}, "Small transfer buffer capacity."},
        {"Label4", "QLabel", {8, 64, 0, 0}, "MSW 5"},
        {"CheckBox3", "QCheckBox", {32, 80, 281, 17}, "Uses pass-through mode of 20 columns && 2 lines."},
        {"CheckBox4", "QCheckBox", {32, 96, 281, 17}, "Uses pass-through mode of 256x64."},
        {"CheckBox5", "QCheckBox", {32, 112, 281, 17}, "Executes the MACRO when VQ-R power on."},
        {"GroupBox1", "QGroupBox", {32, 128, 273, 41}, "Emulates indication of"},
        {"RadioButton3", "QRadioButton", {40, 16, 81, 17}, "VQ-R41x"},
        {"RadioButton4", "QRadioButton", {168, 16, 81, 17}, "VQ-R31x"},
        {"Label11", "QLabel", {16, 16, 0, 0}, "Maker Name"},
        {"Edit4", "QLineEdit", {112, 16, 185, 20}, "KAVEL"},
        {"Label12", "QLabel", {16, 48, 0, 0}, "Model Name"},
        {"Edit5", "QLineEdit", {112, 48, 185, 20}, "VQ-R730"},
        {"Label13", "QLabel", {16, 80, 0, 0}, "Serial No."},
        {"Edit6", "QLineEdit", {112, 80, 185, 20}, "(cue) Input Serial Number"}, // empty, its prompt a cue
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The search goes through all descendants by object name, so controls on hidden pages and
        // inside the group box are found too.
        auto* c = w.findChild<QWidget*>(row.name);
        // Ends the test on a missing control, because the checks after it use the pointer.
        ASSERT_NE(c, nullptr);
        // Compares the exact class name, so a subclass with its own meta-object would fail even
        // though it behaves like the expected kind.
        EXPECT_STREQ(c->metaObject()->className(), row.kind);
        EXPECT_EQ(c->pos(), row.place.topLeft());
        if (row.place.width() > 0) {
            EXPECT_EQ(c->size(), row.place.size());
        }
        // Push buttons, radio buttons and check boxes all come through the QAbstractButton branch.
        // The tab widget matches no branch and keeps the empty caption its row expects. A line
        // edit adds its placeholder behind a mark, so the empty Edit6 reads "(cue) Input Serial
        // Number", which typed text alone would not match.
        QString caption;
        if (auto* b = qobject_cast<QAbstractButton*>(c))
            caption = b->text();
        else if (auto* l = qobject_cast<QLabel*>(c))
            caption = l->text();
        else if (auto* e = qobject_cast<QLineEdit*>(c))
            caption = e->text() + (e->placeholderText().isEmpty() ? QString() : "(cue) " + e->placeholderText());
        else if (auto* cb = qobject_cast<QComboBox*>(c))
            caption = cb->currentText();
        else if (auto* g = qobject_cast<QGroupBox*>(c))
            caption = g->title();
        EXPECT_EQ(caption, QString::fromLatin1(row.caption));
    }
    const QStringList tabs{"Communication", "Command default", "MSW", "Display Information"};
    // All four captions can be read although two pages are out of view without a settings file: a
    // hidden tab keeps its index.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(w.PageControl1->tabText(i), tabs[i]);
    // The parent matters for behaviour as well as for place: Qt makes radio buttons exclusive
    // among those with the same parent, so this pair does not disturb RadioButton1 and
    // RadioButton2.
    EXPECT_EQ(w.RadioButton3->parentWidget(), w.GroupBox1);

    // Lists: editable, item height 12, with their items in order. The port list's
    // items are as high as a line of its font where that is more.
    for (QComboBox* box : {w.ComboBox1, w.ComboBox2, w.ComboBox3, w.ComboBox4, w.ComboBox5}) {
        EXPECT_TRUE(box->isEditable());
        // With a font line of 14 pixels the port list's items must be 14 high; with one of 11 they
        // stay at 12. The other lists are 12 in either case.
        const int height = box == w.ComboBox3 ? std::max(12, box->fontMetrics().height()) : 12;
        EXPECT_EQ(box->itemData(0, Qt::SizeHintRole).toSize().height(), height);
    }
    // The settings file stores list positions, not texts, so the order of items is part of its
    // format. CodePage=7 means the item checked here, and moving it would change what existing
    // files select.
    EXPECT_EQ(w.ComboBox1->count(), 12);
    EXPECT_EQ(w.ComboBox1->itemText(7), "PC866 (Cyrillic #2)");
    EXPECT_EQ(w.ComboBox2->itemText(13), "Korea");
    EXPECT_EQ(w.ComboBox5->itemText(6), "2400");
    // Hints: check boxes and the Command default lists show them; the radio buttons keep theirs unshown.
    EXPECT_EQ(w.CheckBox3->toolTip(), w.CheckBox4->toolTip());
    EXPECT_EQ(w.ComboBox1->toolTip(), "When VQ-R is initialized, loads this character code table as default.");
    // The hint text is kept in a dynamic property, where Qt does not look for a tool tip, so
    // hovering shows nothing.
    EXPECT_TRUE(w.RadioButton1->toolTip().isEmpty());
    EXPECT_EQ(w.RadioButton1->property("hint").toString(), "Loads customization settings.");
    // Read-only fields and focus.
    EXPECT_TRUE(w.Edit1->isReadOnly() && w.Edit4->isReadOnly() && !w.Edit6->isReadOnly());
    EXPECT_FALSE(w.ComboBox4->isEnabled());
    EXPECT_EQ(w.ComboBox4->focusPolicy(), Qt::NoFocus);
    // A click can still put the cursor in the field, for instance to copy its text, while the Tab
    // key passes it by.
    EXPECT_EQ(w.Edit4->focusPolicy(), Qt::ClickFocus); // no tab stop
    w.close();
}

TEST_F(WindowTest, StartsWithDefaultsWithoutASettingsFile)
{
    TVQCustomize w;
    // Without a file only the Communication and MSW pages are offered; the other two have to be
    // switched on by settings.
    EXPECT_TRUE(w.PageTabVisible(0));
    EXPECT_FALSE(w.PageTabVisible(1));
    EXPECT_TRUE(w.PageTabVisible(2));
    EXPECT_FALSE(w.PageTabVisible(3));
    EXPECT_EQ(w.ActivePageIndex(), 0);
    EXPECT_EQ(w.windowTitle(), "VQ-R730 Command default value setting tool");
    // The window opens on the Communication page, where Set-Up is not available.
    EXPECT_FALSE(w.Button1->isEnabled());
    EXPECT_TRUE(w.RadioButton1->isChecked());
    EXPECT_FALSE(w.RadioButton2->isChecked());
    EXPECT_TRUE(w.CheckBox6->isChecked());
    EXPECT_FALSE(w.CheckBox6->isEnabled());
    EXPECT_TRUE(w.ComboBox1->isEnabled());
    // The window is never shown in this test, so isVisible() would be false for every control.
    // isHidden() tells whether the control itself was hidden.
    EXPECT_TRUE(w.CheckBox5->isHidden());
    EXPECT_TRUE(w.CheckBox2->isHidden() && w.CheckBox3->isHidden());
    // Hidden boxes still carry values. They are saved on closing like the visible ones, so their
    // defaults matter.
    EXPECT_TRUE(w.CheckBox3->isChecked() && w.CheckBox4->isChecked() && w.RadioButton3->isChecked());
    EXPECT_EQ(w.ComboBox3->currentText(), "COM 1");
    EXPECT_EQ(w.ComboBox5->currentText(), "9600");
    EXPECT_EQ(w.Edit1->text(), "8");
    EXPECT_EQ(w.Edit2->text(), "1");
    EXPECT_EQ(w.Edit3->text(), "None");
    EXPECT_EQ(w.Edit4->text(), "KAVEL");
    EXPECT_EQ(w.Edit5->text(), "VQ-R730");
    EXPECT_EQ(w.Edit6->text(), "");
    EXPECT_EQ(w.Edit6->placeholderText(), "Input Serial Number");
    // The lines below read through this pointer, so a null one has to end the test here.
    ASSERT_NE(Device, nullptr);
    // The port number counts from 1 while the list counts from 0: the first item, COM 1, is port
    // 1.
    EXPECT_EQ(Device->PortNo, 1);
    EXPECT_EQ(Device->BitRate, 9600);
    EXPECT_EQ(Device->CharSize, 8);
    EXPECT_EQ(Device->ParityBit, cpbNone);
    EXPECT_EQ(Device->StopBit, csb1);
    EXPECT_FALSE(Device->Opened);
    w.close();
    // Closing ends both globals, not the destructor at the end of the scope, so anything a test
    // wants from Device has to be read before close().
    EXPECT_EQ(Device, nullptr);
    EXPECT_EQ(IniFile, nullptr);
}

TEST_F(WindowTest, StartsFromTheSettingsFile)
{
    // The values differ from the defaults wherever that can show, so a key that was not read would
    // fail a check below. TransBuf=5 also shows that a number other than 1 switches its box on.
    writeFile("R7Custum.ini", "[FactoryMode]\n"
                              "WriteSerial=1\n"
                              "MakerName=ACME \xC5\n"
                              "ModelName=X-1\n"
                              "[LastSetting]\n"
                              "CodePage=7\n"
                              "International=13\n"
                              "POStatus=1\n"
                              "TransBuf=5\n"
                              "Pass20x2=0\n"
                              "Pass256x64=0\n"
                              "POMacro=1\n"
                              "Emurate=0\n"
                              "CommandDefault=1\n"
                              "EnablewithInit=1\n"
                              "EnableMACEO=1\n"
                              "BaudRate=0\n"
                              "PortNo=2\n"
                              "CharSize=7\n"
                              "ParityBits=Even\n"
                              "StopBits=2\n");
    TVQCustomize w;
    EXPECT_TRUE(w.PageTabVisible(1));
    EXPECT_TRUE(w.PageTabVisible(3));
    EXPECT_EQ(w.ActivePageIndex(), 0);
    EXPECT_FALSE(w.RadioButton1->isChecked());
    EXPECT_TRUE(w.RadioButton2->isChecked());
    EXPECT_FALSE(w.Label1->isEnabled() || w.Label2->isEnabled() || w.ComboBox1->isEnabled() ||
                 w.ComboBox2->isEnabled());
    EXPECT_TRUE(w.CheckBox6->isEnabled()); // EnablewithInit overrides factory mode
    // The file's single byte C5 is taken as Latin-1, giving one character. Read as UTF-8 it would
    // be an incomplete sequence and the name would be damaged.
    EXPECT_EQ(w.Edit4->text(), QString::fromLatin1("ACME \xC5"));
    EXPECT_EQ(w.Edit5->text(), "X-1");
    EXPECT_EQ(w.ComboBox1->currentIndex(), 7);
    EXPECT_EQ(w.ComboBox2->currentIndex(), 13);
    EXPECT_TRUE(w.CheckBox1->isChecked() && w.CheckBox2->isChecked() && w.CheckBox5->isChecked());
    EXPECT_FALSE(w.CheckBox3->isChecked() || w.CheckBox4->isChecked());
    // Emurate=0 selects the second button of the pair; the first is the default.
    EXPECT_TRUE(w.RadioButton4->isChecked());
    EXPECT_FALSE(w.CheckBox5->isHidden());
    // BaudRate and PortNo are list positions. Position 0 of the rates is 115200, and position 2 of
    // the ports is COM 3, hence port number 3.
    EXPECT_EQ(Device->BitRate, 115200);
    EXPECT_EQ(Device->PortNo, 3);
    EXPECT_EQ(Device->CharSize, 7);
    EXPECT_EQ(Device->ParityBit, cpbEven);
    EXPECT_EQ(Device->StopBit, csb2);
    EXPECT_EQ(w.Edit1->text(), "7");
    EXPECT_EQ(w.Edit2->text(), "2");
    EXPECT_EQ(w.Edit3->text(), "Even");
    w.close();
}

TEST_F(WindowTest, LineParametersFallBackExactlyAsTheFileSpellsThem)
{
    // One spelling of the two line settings, with the value Device must get and the text the page
    // must show. Matching is by exact text: "odd" is not "Odd" and gives None, and "2.0" is not
    // "2" and gives one stop bit, although it is the same number.
    struct Case {
        const char* parity;
        const char* stop;
        TCommParityBits parityBit;
        const char* parityText;
        TCommStopBits stopBit;
        const char* stopText;
    } cases[] = {
        {"Odd", "1.5", cpbOdd, "Odd", csb1p5, "1.5"},
        {"odd", "2.0", cpbNone, "None", csb1, "1"},
        {"EVEN", " 2 ", cpbNone, "None", csb2, "2"}, // blanks around a value are not part of it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parity);
        // Rewrites the whole file on each pass, so nothing from the window before is carried over.
        // That window has been closed by then, which matters because Device is one global shared
        // by them.
        writeFile("R7Custum.ini", std::string("[LastSetting]\nParityBits=") + c.parity + "\nStopBits=" + c.stop + "\n");
        TVQCustomize w;
        EXPECT_EQ(Device->ParityBit, c.parityBit);
        EXPECT_EQ(w.Edit3->text(), c.parityText);
        EXPECT_EQ(Device->StopBit, c.stopBit);
        EXPECT_EQ(w.Edit2->text(), c.stopText);
        w.close();
    }
}

TEST_F(WindowTest, ADamagedFileStartsWithDefaultsAndKeepsItsBytes)
{
    // The first line has stray bytes and no closing bracket, so the proper section header after it
    // is the one that counts. Its three values are unusable in different ways: no number, too
    // large and negative. The last header also lacks its bracket, so the WriteSerial line under it
    // must not switch factory mode on.
    const char raw[] = "\x7F\x01\xFF[LastSetting\n[LastSetting]\nPortNo=\xFF\xFE\nBaudRate=99\nCodePage=-5\n"
                       "\x1B\x1B=\n[FactoryMode\nWriteSerial=1\n";
    // The array's size includes the terminating zero, which is not to go into the file.
    const std::string damaged(raw, sizeof raw - 1);
    writeFile("R7Custum.ini", damaged);
    {
        TVQCustomize w;
        EXPECT_EQ(w.ComboBox3->currentIndex(), 0);
        EXPECT_EQ(Device->PortNo, 1);
        EXPECT_EQ(w.ComboBox5->currentIndex(), 4); // out of range: the default
        EXPECT_EQ(Device->BitRate, 9600);
        EXPECT_EQ(w.ComboBox1->currentIndex(), 0);
        // The Display Information page stays hidden, which shows that WriteSerial=1 under the
        // broken header was not taken as a factory mode setting.
        EXPECT_FALSE(w.PageTabVisible(3));
        w.close();
    }
    const std::string after = readFile("R7Custum.ini");
    // Every byte outside the written keys is still there, in order.
    EXPECT_EQ(after.substr(0, 3), damaged.substr(0, 3));
    // Searched as one piece, so this also fails if new keys were inserted between the damaged
    // lines at the end.
    EXPECT_NE(after.find("\x1B\x1B=\n[FactoryMode\nWriteSerial=1\n"), std::string::npos);
    // The unusable values are replaced by the positions the window really used: 99 becomes 4, the
    // position of 9600, and -5 becomes 0.
    EXPECT_NE(after.find("PortNo=0\n"), std::string::npos);
    EXPECT_NE(after.find("BaudRate=4\n"), std::string::npos);
    EXPECT_NE(after.find("CodePage=0\n"), std::string::npos);
}

// A close that cannot save tells the user once, with the file and the reason,
// and the window still closes.
TEST_F(WindowTest, ACloseThatCannotSaveSaysSoAndCloses)
{
    // A folder in the file's place makes saving fail for every user, whereas permission bits would
    // not stop a test run as root.
    ASSERT_EQ(::mkdir(iniPath().c_str(), 0700), 0); // a folder where the file should be
    // Has to exist before the window closes: the error box is modal and would otherwise wait for
    // someone to press its button.
    apptest::BoxAnswerer boxes;
    {
        TVQCustomize w;
        w.show();
        EXPECT_TRUE(w.close());
        EXPECT_FALSE(w.isVisible());
    }
    // Counted after the window is destroyed, so a second report from the destructor would be
    // noticed as well.
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].kind, app::BoxKind::Error);
    EXPECT_EQ(boxes.boxes()[0].text, "Couldn't save the settings to " + iniPath() +
                                         ".\rit is no regular file, or it cannot be read");
}

TEST_F(WindowTest, OnlyTheUsersPageChangesRunTheChangeHandler)
{
    writeFile("R7Custum.ini", "[FactoryMode]\nWriteSerial=1\n"); // Command default stays hidden
    TVQCustomize w;
    w.show();
    // Choosing a page from code changes neither caption nor button.
    w.SetActivePage(2);
    // The window keeps its starting caption, which names the Command default page, until the user
    // first changes pages.
    EXPECT_EQ(w.windowTitle(), "VQ-R730 Command default value setting tool");
    EXPECT_FALSE(w.Button1->isEnabled());

    // The clicks start from page 2, and each one goes to a page other than the current one, since
    // clicking the current tab changes nothing and would run no handler. Page 1 is left out
    // because its tab is hidden.
    struct Step {
        int page;
        const char* caption;
        bool setUp;
    } steps[] = {
        {0, "VQ-R730 setting tool", false},
        {2, "VQ-R730 MSW setting tool", true},
        {3, "VQ-R730 Display Information setting tool", true},
        {0, "VQ-R730 setting tool", false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.page);
        clickTab(w, s.page);
        EXPECT_EQ(w.ActivePageIndex(), s.page); // hidden page 1 still counts
        EXPECT_EQ(w.windowTitle(), s.caption);
        EXPECT_EQ(w.Button1->isEnabled(), s.setUp);
    }
    w.close();
}

TEST_F(WindowTest, TypedListTextThatIsNoItemSelectsNothing)
{
    TVQCustomize w;
    w.show();
    QLineEdit* port = w.ComboBox3->lineEdit();
    // With the old text selected, the first key replaces it; otherwise the new text would be added
    // to "COM 1".
    port->selectAll();
    QTest::keyClicks(port, "COM 3");
    EXPECT_EQ(w.ComboBox3->currentIndex(), 2);
    EXPECT_EQ(Device->PortNo, 3);
    // The extra key turns a valid item into "COM 33", which is in no list. The selection has to
    // drop to -1 rather than stay on COM 3.
    QTest::keyClicks(port, "3");
    EXPECT_EQ(port->text(), "COM 33");
    EXPECT_EQ(w.ComboBox3->currentIndex(), -1);
    // The number is the list position plus one, so no selection, -1, gives port 0.
    EXPECT_EQ(Device->PortNo, 0);

    QLineEdit* rate = w.ComboBox5->lineEdit();
    rate->selectAll();
    QTest::keyClicks(rate, "1234");
    EXPECT_EQ(w.ComboBox5->currentIndex(), -1);
    // Unlike the port, an unknown rate leaves Device with the last valid one.
    EXPECT_EQ(Device->BitRate, 9600); // unchanged
    w.ComboBox5->setCurrentIndex(6);
    // Qt sends activated only for a choice made by the user, so setCurrentIndex alone would not
    // reach the handler that sets the rate; the test sends the signal itself.
    emit w.ComboBox5->activated(6); // the user picks 2400 from the list
    EXPECT_EQ(Device->BitRate, 2400);
    w.close();
    const std::string ini = readFile("R7Custum.ini");
    // The missing selection is saved as it stands, not turned back into the first port.
    EXPECT_NE(ini.find("PortNo=-1\n"), std::string::npos);
    EXPECT_NE(ini.find("BaudRate=6\n"), std::string::npos);
}

TEST_F(WindowTest, ChangeModeFollowsChangeDefaults)
{
    // Brings the Command default page into view, so that its radio buttons can be used as the user
    // would.
    writeFile("R7Custum.ini", "[LastSetting]\nCommandDefault=1\n");
    TVQCustomize w;
    w.show();
    w.SetActivePage(1);
    // Change defaults is selected at the start, so choosing Factory setting first makes both
    // clicks real changes.
    w.RadioButton2->click();
    EXPECT_FALSE(w.Label1->isEnabled() || w.ComboBox1->isEnabled() || w.ComboBox2->isEnabled() ||
                 w.Label2->isEnabled() || w.CheckBox6->isEnabled());
    w.RadioButton1->click();
    EXPECT_TRUE(w.Label1->isEnabled() && w.ComboBox1->isEnabled() && w.ComboBox2->isEnabled() &&
                w.Label2->isEnabled() && w.CheckBox6->isEnabled());
    w.close();
}

TEST_F(WindowTest, TheSettingsFileAfterARunHoldsOnlyTheListedKeys)
{
    // Mixes what saving must respect: Windows line ends, a comment, an unknown key, and one
    // written key, Emurate, standing among keys the window only reads.
    writeFile("R7Custum.ini", "; kept\r\n"
                              "[FactoryMode]\r\n"
                              "WriteSerial=0\r\n"
                              "MakerName=KAVEL\r\n"
                              "[LastSetting]\r\n"
                              "CharSize=8\r\n"
                              "ParityBits=Odd\r\n"
                              "StopBits=1\r\n"
                              "Emurate=1\r\n"
                              "Unknown=x\r\n");
    {
        TVQCustomize w;
        w.ComboBox1->setCurrentIndex(11);
        // No selection is a state that can be saved too; it comes out as International=-1.
        w.ComboBox2->setCurrentIndex(-1);
        w.CheckBox1->setChecked(true);
        w.CheckBox4->setChecked(false);
        w.RadioButton4->setChecked(true);
        w.ComboBox3->setCurrentIndex(8);
        w.close();
    }
    // Emurate changes on its own line, while written keys the file lacked follow the section's
    // last line in a fixed order, with the file's own line ends. Line settings, the factory
    // section and the unknown key are untouched, and switches that are only read, such as
    // CommandDefault, are not added. PortNo=8 is the position of COM 9, and BaudRate=4 that of
    // 9600.
    EXPECT_EQ(readFile("R7Custum.ini"), "; kept\r\n"
                                        "[FactoryMode]\r\n"
                                        "WriteSerial=0\r\n"
                                        "MakerName=KAVEL\r\n"
                                        "[LastSetting]\r\n"
                                        "CharSize=8\r\n"
                                        "ParityBits=Odd\r\n"
                                        "StopBits=1\r\n"
                                        "Emurate=0\r\n"
                                        "Unknown=x\r\n"
                                        "CodePage=11\r\n"
                                        "International=-1\r\n"
                                        "POStatus=1\r\n"
                                        "TransBuf=0\r\n"
                                        "Pass20x2=1\r\n"
                                        "Pass256x64=0\r\n"
                                        "POMacro=0\r\n"
                                        "BaudRate=4\r\n"
                                        "PortNo=8\r\n");
}

TEST_F(WindowTest, PortsAndDisplayKeysComeFromTheSettingsFile)
{
    // One usable path and two unusable ones, then keys: the entry and exit words as letters, and
    // the guards as ten hex digits that make five bytes.
    writeFile("R7Custum.ini", "[Ports]\n"
                              "COM2=/dev/serial/by-id/usb-FTDI_1-if00-port0\n"
                              "COM3=ttyUSB0\n"
                              "COM4=/dev/ttyUSB1\x07\n"
                              "[DisplayKeys]\n"
                              "UserEntry=QZ\n"
                              "UserExit=abc\n"
                              "FactoryEntry=0102030405\n"
                              "FactoryExit=01020A0B0C\n");
    // Gives COM3 an older path first. A refused entry has to put the default back, and without
    // this line merely leaving the table alone would pass as well.
    serial::PortTable::setDevicePath(3, "/dev/previous");
    TVQCustomize w;
    EXPECT_EQ(serial::PortTable::devicePath(2), "/dev/serial/by-id/usb-FTDI_1-if00-port0");
    // The default device counts from 0, so COM3 stands for ttyS2.
    EXPECT_EQ(serial::PortTable::devicePath(3), "/dev/ttyS2"); // not absolute: the default
    EXPECT_EQ(serial::PortTable::devicePath(4), "/dev/ttyS3"); // control character: the default
    const display::DisplayKeys keys = display::currentDisplayKeys();
    const display::DisplayKeys defaults = display::defaultDisplayKeys();
    // The inner parentheses are needed because the macro would otherwise split its arguments at
    // the commas between the braces.
    EXPECT_EQ(keys.userEntryWord, (std::array<uint8_t, 2>{'Q', 'Z'}));
    EXPECT_EQ(keys.userExitWord, defaults.userExitWord); // lower case is refused
    EXPECT_EQ(keys.factoryEntryGuard, (std::array<uint8_t, 5>{1, 2, 3, 4, 5}));
    EXPECT_EQ(keys.factoryExitGuard, (std::array<uint8_t, 5>{1, 2, 0x0A, 0x0B, 0x0C}));
    w.close();
}

TEST_F(WindowTest, GuardsThatDoNotFitTogetherKeepTheBuiltInOnes)
{
    // Each guard is well formed alone. The exit guard differs from the one accepted in the test
    // above only in its first byte, FF in place of 01, so it no longer begins like the entry
    // guard.
    writeFile("R7Custum.ini", "[DisplayKeys]\nFactoryEntry=0102030405\nFactoryExit=FF020A0B0C\n");
    TVQCustomize w;
    // The whole set is compared: the misfit drops the entry guard too, not just the exit guard.
    EXPECT_EQ(display::currentDisplayKeys(), display::defaultDisplayKeys());
    w.close();
}

// Factory mode with the Command default page on: all four tabs in view at the
// window's own size, captions whole, no scroll arrows, and the arrows never take
// the focus with Tab.
TEST_F(WindowTest, AllFourTabsFitWithoutScrollArrows)
{
    writeFile("R7Custum.ini", "[FactoryMode]\nWriteSerial=1\n[LastSetting]\nCommandDefault=1\n");
    TVQCustomize w;
    w.show();
    // The tab bar gets its final layout only when the window is shown, so measuring earlier could
    // give other widths.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.size(), QSize(335, 271));
    EXPECT_EQ(w.PageControl1->geometry(), QRect(8, 8, 321, 225));
    QTabBar* bar = w.PageControl1->tabBar();
    for (int page = 0; page < 4; ++page)
        ASSERT_TRUE(w.PageTabVisible(page));
    for (int i = 0; i < bar->count(); ++i) {
        SCOPED_TRACE(bar->tabText(i).toStdString());
        const QRect tab = bar->tabRect(i);
        EXPECT_GE(tab.left(), 0);
        // right() is the last pixel inside the rectangle, hence the comparison with the width less
        // one.
        EXPECT_LE(tab.right(), bar->width() - 1);
        // Checked again in the tab widget's coordinates, because the bar itself could reach past
        // the widget's edge and be cut off there.
        EXPECT_LE(bar->mapTo(w.PageControl1, tab.topRight()).x(), w.PageControl1->width() - 1);
        // A tab narrower than its text would have its caption shortened with dots.
        EXPECT_GE(tab.width(), bar->fontMetrics().horizontalAdvance(bar->tabText(i)));
    }
    const auto arrows = bar->findChildren<QToolButton*>();
    // Qt's tab bar owns its two scroll buttons even while they are hidden. The count keeps the
    // loop below from passing just because it found none.
    EXPECT_EQ(arrows.size(), 2);
    for (QToolButton* arrow : arrows) {
        EXPECT_FALSE(arrow->isVisible());
        EXPECT_EQ(arrow->focusPolicy(), Qt::NoFocus);
    }
    w.close();
}

// The outer size, frame included, is centred on the screen.
TEST_F(WindowTest, TheWindowIsCentredWithItsFrame)
{
    TVQCustomize w;
    w.show();
    // The frame belongs to the window manager, and its size is known only after the window is on
    // the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect outer = w.frameGeometry();
    // Without a frame, centring the inner size and the outer size would give the same place, and
    // the test would prove nothing.
    ASSERT_NE(outer.size(), w.size()) << "this platform draws no frame; nothing to tell apart";
    // The division drops a half pixel: a frame 337 wide on a screen 1024 wide starts at (1024 -
    // 337) / 2 = 343.
    EXPECT_EQ(outer.left(), screen.left() + (screen.width() - outer.width()) / 2);
    EXPECT_EQ(outer.top(), screen.top() + (screen.height() - outer.height()) / 2);
    w.close();
}

TEST_F(WindowTest, MessageBoxesAreModalWithOneButtonAndLineBreaks)
{
    apptest::BoxAnswerer boxes;
    app::ShowMessageBox(app::BoxKind::Error, "first\rsecond");
    app::ShowMessageBox(app::BoxKind::Information, "one line");
    ASSERT_EQ(boxes.boxes().size(), 2u);
    // Callers pass a carriage return as the line break and a recorded text keeps it; only the text
    // shown in the box is converted.
    EXPECT_EQ(boxes.boxes()[0].text, "first\rsecond");
    EXPECT_EQ(boxes.boxes()[0].shownText, "first\nsecond");
    EXPECT_EQ(boxes.boxes()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.boxes()[0].buttons, 1);
    EXPECT_EQ(boxes.boxes()[1].icon, QMessageBox::Information);
    // A carriage return with a line feed counts as one break, so no empty line appears between a
    // and b.
    EXPECT_EQ(app::DisplayText("a\r\nb\rc"), "a\nb\nc");
}

// Details open with the box's Show Details... button and go to standard error too;
// a box without details has no such button.
TEST_F(WindowTest, MessageBoxDetailsShowOnRequestAndGoToStandardError)
{
    const std::string errFile = dir_ + "/stderr.txt";
    // The redirection is made on the descriptor, so it catches output whichever library call
    // writes it. This copy is the only way back to the real standard error.
    const int saved = ::dup(2);
    ASSERT_GE(saved, 0);
    const int file = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, 2);
    ::close(file);
    apptest::BoxAnswerer boxes;
    bool detailsButton = false;
    // Runs while a box is open, the only time its buttons can be examined, since ShowMessageBox
    // returns after the box has been answered.
    boxes.whileShown = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Qt adds the details button itself, with the action role, when a box has detailed text.
        // Role and caption are both checked, so the ordinary closing button does not count.
        for (QAbstractButton* b : box->findChildren<QAbstractButton*>())
            detailsButton |= box->buttonRole(b) == QMessageBox::ActionRole && b->text().startsWith("Show Details");
    };
    app::ShowMessageBox(app::BoxKind::Error, "Couldn't open COM Port #3\rPlease check connected COM Port No. with VQ-R.",
                        "COM3 stands for /dev/ttyUSB0: no such device.\n");
    // Both boxes report through the same flag, so the first result is put aside before the flag is
    // cleared for the second.
    const bool firstHadButton = detailsButton;
    detailsButton = false;
    app::ShowMessageBox(app::BoxKind::Information, "one line");
    ::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);

    // The checks wait until standard error is back in place, because a failing ASSERT leaves the
    // test at once and would skip the restoring.
    ASSERT_EQ(boxes.boxes().size(), 2u);
    EXPECT_EQ(boxes.boxes()[0].shownText, "Couldn't open COM Port #3\nPlease check connected COM Port No. with VQ-R.");
    EXPECT_EQ(boxes.boxes()[0].shownDetails, "COM3 stands for /dev/ttyUSB0: no such device.\n");
    EXPECT_TRUE(firstHadButton);
    EXPECT_TRUE(boxes.boxes()[1].shownDetails.isEmpty());
    EXPECT_FALSE(detailsButton);
    // (Qt's platform may add warnings of its own.)
    const std::string printed = readFile("stderr.txt");
    // Message and details must follow each other directly, with the line break already converted
    // as in the box. A search is used so that other output around them does no harm.
    EXPECT_NE(printed.find("Couldn't open COM Port #3\nPlease check connected COM Port No. with VQ-R.\n"
                           "COM3 stands for /dev/ttyUSB0: no such device.\n"),
              std::string::npos)
        << printed;
    EXPECT_EQ(printed.find("one line"), std::string::npos) << "a box without details printed its text";
}

} // namespace
