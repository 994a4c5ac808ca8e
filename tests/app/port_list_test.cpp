// The Communication page's port list on a fake system: each item's tool tip names
// the device COMn stands for as it is when the list opens, and all nine items
// show whole in the popup.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

#include "app/unit1.h"
#include "app_test_support.h"
#include "serial/port_discovery_linux.h"
#include "serial/port_table.h"
#include "serial/virtual_line.h"
#include "tests/serial/fake_system.h"

namespace {

using apptest::TempDirTest;
using serialtest::FakeSystem;

const FakeSystem::Usb Ftdi{"1-2", "0403", "6001", "FTDI", "FT232R USB UART", "A1B2C3"};
const char* const FtdiById = "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";

class PortListTest : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        sys.addUsbSerial("ttyUSB0", Ftdi, "ftdi_sio", FtdiById);
        sys.addUart("ttyS0", "platform/serial8250", "serial8250", "0");
        serial::SetSystemRoots(sys.roots());
        // COM1 is a built-in node without a UART, COM2 the adapter by its by-id
        // name, COM3 an adapter not plugged in yet.
        writeFile("R7Custum.ini", "[Ports]\nCOM1=" + sys.dev("ttyS0") + "\nCOM2=" + sys.byId(FtdiById) +
                                      "\nCOM3=" + sys.dev("ttyUSB1") + "\n");
    }
    void TearDown() override
    {
        serial::SetSystemRoots({});
        serial::PortTable::reset();
        TempDirTest::TearDown();
    }
    static std::string tip(const QComboBox* box, int index)
    {
        return box->itemData(index, Qt::ToolTipRole).toString().toStdString();
    }

    FakeSystem sys;
};

TEST_F(PortListTest, EachItemsToolTipNamesItsDeviceAsItIsWhenTheListOpens)
{
    TVQCustomize w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QComboBox* list = w.ComboBox3;
    serial::PortTable::setVirtualLine(5, serial::VirtualLine::create());

    list->showPopup();
    EXPECT_EQ(tip(list, 0), sys.dev("ttyS0") + ": no serial hardware");
    EXPECT_EQ(tip(list, 1), sys.byId(FtdiById) + ": FTDI FT232R USB UART, serial A1B2C3 (" + sys.dev("ttyUSB0") + ")");
    EXPECT_EQ(tip(list, 2), sys.dev("ttyUSB1") + ": no such device");
    EXPECT_EQ(tip(list, 4), "COM5: in-process virtual line");
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(list->itemText(i), QStringLiteral("COM %1").arg(i + 1));
        EXPECT_FALSE(tip(list, i).empty()) << "COM" << i + 1;
    }

    // Hovering an item shows its tool tip.
    QAbstractItemView* view = list->view();
    const QRect item = view->visualRect(list->model()->index(1, 0));
    QHelpEvent hover(QEvent::ToolTip, item.center(), view->viewport()->mapToGlobal(item.center()));
    QApplication::sendEvent(view->viewport(), &hover);
    EXPECT_EQ(QToolTip::text().toStdString(), tip(list, 1));
    list->hidePopup();

    // An adapter plugged in meanwhile shows the next time the list opens.
    sys.addUsbSerial("ttyUSB1", {"1-4", "10c4", "ea60", "Silicon Labs", "CP2102 USB to UART Bridge Controller", "0001"},
                     "cp210x", "usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_0001-if00-port0");
    list->showPopup();
    EXPECT_EQ(tip(list, 2), sys.dev("ttyUSB1") + ": Silicon Labs CP2102 USB to UART Bridge Controller, serial 0001");
    list->hidePopup();
    w.close();
}

// Every item's text has its whole line inside the popup: the last item's bottom
// row is not left to the frame, and nothing scrolls.
TEST_F(PortListTest, AllNineItemsShowWholeInThePopup)
{
    TVQCustomize w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QComboBox* list = w.ComboBox3;
    list->showPopup();
    QAbstractItemView* view = list->view();
    ASSERT_TRUE(view->isVisible());
    const int line = view->fontMetrics().height();
    const QRect visible = view->viewport()->rect();
    for (int i = 0; i < list->count(); ++i) {
        SCOPED_TRACE(i);
        const QRect item = view->visualRect(list->model()->index(i, 0));
        EXPECT_GE(item.height(), line) << "the text is taller than its item";
        EXPECT_TRUE(visible.contains(item)) << "item " << item.top() << ".." << item.bottom() << " in "
                                            << visible.top() << ".." << visible.bottom();
    }
    EXPECT_EQ(view->verticalScrollBar()->maximum(), 0);
    list->hidePopup();
    w.close();
}

} // namespace
