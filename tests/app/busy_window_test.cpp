// While an operation runs, neither an input method's text nor a click that would
// move the keyboard focus gets into the window.
#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/unit1.h"
#include "app_test_support.h"
#include "display/vqr.h"
#include "serial/port_table.h"
#include "sim/in_process_display.h"

namespace {

using apptest::BoxAnswerer;
using apptest::TempDirTest;

class BusyWindowTest : public TempDirTest {
protected:
    void TearDown() override
    {
        serial::PortTable::reset();
        TempDirTest::TearDown();
    }
};

void CommitText(QWidget* target, const QString& text)
{
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(target, &commit);
}

// A click on another edit, as the platform delivers it (to the window, which
// hands it on) and as one sent straight to the widget.
void ClickElsewhere(TVQCustomize& w)
{
    QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, w.Edit1->mapTo(&w, w.Edit1->rect().center()));
    QTest::mouseClick(w.Edit2, Qt::LeftButton);
}

TEST_F(BusyWindowTest, RefusesInputMethodTextAndClicksThatMoveTheFocus)
{
    sim::InProcessDisplay display(1, sim::BusyLine::Both);
    TVQCustomize w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QApplication::setActiveWindow(&w);
    // The bit-rate list has the focus (its edit's focus goes to the list).
    QLineEdit* edit = w.ComboBox5->lineEdit();
    w.ComboBox5->setFocus();
    QWidget* focused = w.focusWidget();
    ASSERT_TRUE(focused == w.ComboBox5 || focused == edit);
    const QString rate = edit->text();

    auto tryInput = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_TRUE(w.OperationRunning());
        CommitText(focused, QStringLiteral("4"));
        EXPECT_EQ(edit->text(), rate) << "the input method's text reached the edit";
        ClickElsewhere(w);
        EXPECT_EQ(w.focusWidget(), focused) << "a click moved the focus";
    };
    bool tried = false;
    QTimer::singleShot(0, &w, [&] {
        tryInput("during the operation");
        tried = true;
    });
    BoxAnswerer boxes;
    boxes.whileShown = [&] { tryInput("while the box is up"); };
    w.Button2->click();
    ASSERT_TRUE(tried);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_FALSE(w.OperationRunning());
    EXPECT_EQ(edit->text(), rate);

    // Afterwards the same input gets in.
    EXPECT_EQ(w.focusWidget(), focused);
    CommitText(focused, QStringLiteral("4"));
    EXPECT_NE(edit->text(), rate);
    QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, w.Edit1->mapTo(&w, w.Edit1->rect().center()));
    EXPECT_EQ(w.focusWidget(), w.Edit1);
    w.close();
}

} // namespace
