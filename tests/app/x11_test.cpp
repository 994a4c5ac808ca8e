// The window in a real X server: the cursor the server shows while an operation
// runs, a window manager's close request on a loaded machine, and the serial
// number's prompt as the field draws it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <functional>
#include <vector>

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QtTest/QTest>

#include "app/unit1.h"
#include "app_test_support.h"
#include "display/vqr.h"
#include "serial/port_table.h"
#include "sim/in_process_display.h"
#include "x_probe.h"

namespace {

using apptest::BoxAnswerer;
using apptest::TempDirTest;
using apptest::XProbe;
using namespace std::chrono_literals;

// Keeps every core busy with processes of its own until it goes.
class CpuLoad {
public:
    explicit CpuLoad(unsigned processes)
    {
        for (unsigned i = 0; i < processes; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                volatile unsigned long x = 1;
                for (;;)
                    x = x * 2862933555777941757ul + 3037000493ul;
            }
            if (pid > 0)
                pids_.push_back(pid);
        }
    }
    ~CpuLoad()
    {
        for (pid_t pid : pids_)
            ::kill(pid, SIGKILL);
        for (pid_t pid : pids_)
            ::waitpid(pid, nullptr, 0);
    }
    CpuLoad(const CpuLoad&) = delete;
    CpuLoad& operator=(const CpuLoad&) = delete;

private:
    std::vector<pid_t> pids_;
};

// Runs an event loop until the widget is hidden or the time-out passes; true when hidden.
bool WaitHidden(QWidget& w, std::chrono::milliseconds timeout)
{
    if (!w.isVisible())
        return true;
    QEventLoop loop;
    struct Filter : QObject {
        QEventLoop* loop;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Hide)
                loop->quit();
            return false;
        }
    } filter;
    filter.loop = &loop;
    w.installEventFilter(&filter);
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    loop.exec();
    w.removeEventFilter(&filter);
    return !w.isVisible();
}

class X11Test : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        ASSERT_TRUE(probe_.ok()) << "no X server with XFixes on $DISPLAY";
    }
    void TearDown() override
    {
        serial::PortTable::reset();
        TempDirTest::TearDown();
    }
    XProbe probe_;
};

bool IsHourglass(const std::string& cursorName)
{
    return cursorName == "wait" || cursorName == "watch";
}

struct CursorCase {
    const char* name;
    int page;                                          // active page when the button is pressed
    bool setUp;                                        // Set-Up, else Communication Test
    std::function<bool(const sim::DisplayState&)> mid; // a point well inside the operation
};

// Over the window (on a spot the box leaves free) the server shows the hourglass
// from the click until the box appears and while it is up, and the arrow again
// once the operation has ended.
TEST_F(X11Test, TheBusyCursorShowsOverTheWindowUntilTheOperationEnds)
{
    const CursorCase cases[] = {
        {"communication test", 0, false, [](const sim::DisplayState& s) { return s.count(sim::Cmd::InfoRequest) >= 1; }},
        {"memory switch set-up", 2, true, [](const sim::DisplayState& s) { return s.userMode; }},
    };
    for (const CursorCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::InProcessDisplay display(1, sim::BusyLine::Cts);
        TVQCustomize w;
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.SetActivePage(c.page);
        w.PageControl1Change();
        // The bottom row, left of Set-Up: below a box centred on the screen.
        const QPoint spot = w.mapToGlobal(QPoint(60, 252));
        probe_.movePointer(spot.x(), spot.y());
        ASSERT_TRUE(probe_.waitForCursor("left_ptr", 5s)) << "shown before: " << probe_.cursorName();

        std::string duringSteps;
        std::thread watcher([&] {
            XProbe probe;
            if (display.waitFor(c.mid, 20s))
                duringSteps = probe.cursorName();
        });
        std::string whileBoxUp;
        BoxAnswerer boxes;
        boxes.whileShown = [&] {
            XProbe probe;
            whileBoxUp = probe.cursorName();
        };
        (c.setUp ? w.Button1 : w.Button2)->click();
        watcher.join();
        EXPECT_EQ(boxes.boxes().size(), 1u);
        // The theme's hourglass is "wait" or "watch", whichever it has first.
        EXPECT_TRUE(IsHourglass(duringSteps)) << "shown during the operation: " << duringSteps;
        EXPECT_TRUE(IsHourglass(whileBoxUp)) << "shown while the box is up: " << whileBoxUp;
        EXPECT_TRUE(probe_.waitForCursor("left_ptr", 5s)) << "shown after: " << probe_.cursorName();
        w.close();
    }
}

// Notes the moment Qt reads a window manager's close request from the server.
class CloseRequestSeen : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) == static_cast<int>(XCB_CLIENT_MESSAGE)) {
            seen = true;
            if (loop)
                loop->quit();
        }
        return false;
    }
    // Runs the event loop until a request has been read (or the time-out passes).
    bool wait(std::chrono::milliseconds timeout)
    {
        if (!seen) {
            QEventLoop l;
            loop = &l;
            QTimer::singleShot(timeout, &l, &QEventLoop::quit);
            l.exec();
            loop = nullptr;
        }
        return seen;
    }
    bool seen = false;
    QEventLoop* loop = nullptr;
};

// A window manager's close closes the window, with both cores busy: asked for
// while the operation works, while its box is up (and read by the tool before
// the box is answered), or at a given time after the box was answered.
TEST_F(X11Test, AWindowManagersCloseIsNeverLostUnderLoad)
{
    constexpr int DuringSteps = -2, WhileBoxUp = -1;
    sim::InProcessDisplay display(1, sim::BusyLine::Both);
    CpuLoad load(std::max(2u, std::thread::hardware_concurrency()));
    for (int moment : {DuringSteps, WhileBoxUp, 50, 100, 200, 400, 700, 1000, 1500, 2000, 3000}) {
        SCOPED_TRACE(moment == DuringSteps ? std::string("close sent while the operation works")
                     : moment == WhileBoxUp ? std::string("close read while the box is up")
                                            : "close sent " + std::to_string(moment) + " ms after the box was answered");
        display.reset();
        auto window = std::make_unique<TVQCustomize>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        const unsigned long id = window->winId();

        std::mutex m;
        std::condition_variable cv;
        bool answered = false;
        CloseRequestSeen seen;
        QCoreApplication::instance()->installNativeEventFilter(&seen);
        BoxAnswerer boxes;
        boxes.whileShown = [&] {
            if (moment == WhileBoxUp) {
                XProbe sender;
                sender.sendDeleteWindow(id);
                EXPECT_TRUE(seen.wait(10s));
                EXPECT_TRUE(window->isVisible());
            }
            std::lock_guard lock(m);
            answered = true;
            cv.notify_all();
        };
        std::thread sender([&] {
            if (moment == DuringSteps) {
                if (display.waitFor([](const sim::DisplayState& s) { return s.count(sim::Cmd::InfoRequest) >= 1; }, 20s)) {
                    XProbe probe;
                    probe.sendDeleteWindow(id);
                }
                return;
            }
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return answered; });
            lock.unlock();
            if (moment < 0)
                return;
            // The moment of the request is what is tried here.
            std::this_thread::sleep_for(std::chrono::milliseconds(moment));
            XProbe probe;
            probe.sendDeleteWindow(id);
        });
        window->Button2->click();
        EXPECT_EQ(boxes.boxes().size(), 1u);
        const bool closed = WaitHidden(*window, std::chrono::milliseconds(std::max(moment, 0)) + 10s);
        sender.join();
        QCoreApplication::instance()->removeNativeEventFilter(&seen);
        EXPECT_TRUE(closed);
        if (!closed)
            window->close();
    }
}

// The pixels of the field's inside as the X server shows them, told apart
// from its background: the number of dark ones (text) and of grey ones (a
// placeholder drawn in the palette's placeholder colour).
struct Ink {
    int dark = 0;
    int grey = 0;
};

Ink InkOf(QLineEdit& edit)
{
    QTest::qWait(50); // what was typed is drawn at the next paint
    const QImage shot = edit.screen()->grabWindow(0).toImage();
    const QRect inside = QRect(edit.mapToGlobal(QPoint(0, 0)), edit.size()).adjusted(4, 4, -4, -4);
    Ink ink;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const int v = qGray(shot.pixel(x, y));
            if (v < 60)
                ++ink.dark;
            else if (v >= 100 && v <= 200)
                ++ink.grey;
        }
    return ink;
}

// The prompt is the field's cue, not its text: it shows in grey until a key is
// typed, whether the field was reached by a click or by Tab, and what is
// typed is the whole serial number that reaches the display. Untouched, the
// field is empty and Set-Up says so, sending nothing.
TEST_F(X11Test, TheSerialNumbersPromptIsACueThatTypingReplaces)
{
    struct Case {
        const char* name;
        bool click; // else Tab from the tab row
        const char* typed;
    } cases[] = {
        {"click, type, Set-Up", true, "A1234"},
        {"Tab, type, Set-Up", false, "B5678"},
        {"untouched, Set-Up", false, nullptr},
    };
    writeFile("R7Custum.ini", "[FactoryMode]\nWriteSerial=1\n");
    sim::InProcessDisplay display(1, sim::BusyLine::Dsr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        display.reset();
        TVQCustomize w;
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        w.PageControl1->tabBar()->setFocus();
        w.PageControl1->setCurrentIndex(w.PageControl1->indexOf(w.PageControl1->widget(3)));
        w.PageControl1Change();
        QLineEdit& edit = *w.Edit6;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
        EXPECT_EQ(edit.text(), QString());
        EXPECT_EQ(edit.placeholderText(), QString("Input Serial Number"));
        const Ink cue = InkOf(edit);
        EXPECT_GT(cue.grey, 20) << "no grey prompt drawn";
        EXPECT_EQ(cue.dark, 0) << "the prompt is drawn as text";
        if (c.typed) {
            if (c.click) {
                QTest::mouseClick(&edit, Qt::LeftButton, {}, QPoint(edit.width() - 5, edit.height() / 2));
            } else {
                for (int i = 0; i < 10 && !edit.hasFocus(); ++i)
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            }
            ASSERT_TRUE(edit.hasFocus());
            EXPECT_EQ(edit.text(), QString()); // reaching the field adds nothing to it
            QTest::keyClicks(&edit, QString::fromLatin1(c.typed));
            EXPECT_EQ(edit.text(), QString::fromLatin1(c.typed));
            const Ink typed = InkOf(edit);
            EXPECT_GT(typed.dark, 20) << "the typed text is not drawn";
            EXPECT_LT(typed.grey, cue.grey / 2) << "the prompt still shows beside the text";
        }
        BoxAnswerer boxes;
        QTest::mouseClick(w.Button1, Qt::LeftButton);
        ASSERT_EQ(boxes.boxes().size(), 1u);
        const sim::DisplayState s = display.state();
        if (c.typed) {
            EXPECT_EQ(boxes.boxes()[0].text, "Saves to VQ-R the Serial Number");
            EXPECT_EQ(s.makerRecords.at("#3"), c.typed);
        } else {
            EXPECT_EQ(boxes.boxes()[0].text,
                      "Couldn't write the Display Information.\rPlease input the Serial Number of VQ-R.");
            EXPECT_EQ(s.bytesIn, 0u);
        }
        w.close();
    }
}

} // namespace
