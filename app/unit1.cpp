#include "app/unit1.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#if defined(VQR_WITH_XCB)
#include <xcb/xcb.h>
#endif

#include "app/font_warmup.h"
#include "app/message_box.h"
#include "display/vqr.h"
#include "operations/lists.h"
#include "operations/setup_operations.h"
#include "platform/application.h"
#include "serial/port_discovery.h"
#include "serial/port_table.h"
#include "settings/display_keys_section.h"
#include "settings/ports_section.h"
#include "settings/private_profile.h"
#include "settings/stored_settings.h"

TVQCustomize* VQCustomize = nullptr;
TVQR* Device = nullptr;
settings::PrivateProfile* IniFile = nullptr;

namespace {

// Button-face colour for a control's background.
void ButtonFace(QWidget* w)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Button));
    w->setPalette(p);
}

QLabel* MakeLabel(QWidget* parent, const char* name, int x, int y, const char* caption)
{
    auto* label = new QLabel(QString::fromLatin1(caption), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->move(x, y);
    label->adjustSize();
    return label;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, int x, int y, int w, int h, const char* text)
{
    auto* edit = new QLineEdit(QString::fromLatin1(text), parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(x, y, w, h);
    return edit;
}

template <class Button>
Button* MakeButton(QWidget* parent, const char* name, int x, int y, int w, int h, const char* caption)
{
    auto* b = new Button(QString::fromLatin1(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(x, y, w, h);
    return b;
}

// Every hint is kept on its control; only the controls that show hints get a tool tip.
void SetHint(QWidget* w, const char* hint, bool show)
{
    w->setProperty("hint", QString::fromLatin1(hint));
    if (show)
        w->setToolTip(QString::fromLatin1(hint));
}

// An editable drop-down list: typed text that is no item leaves no item selected.
template <class Box = QComboBox>
Box* MakeDropDown(QCompleter* standIn, QWidget* parent, const char* name, int x, int y, int w, int h,
                  const std::vector<const char*>& items, const char* text)
{
    auto* box = new Box(parent);
    box->setObjectName(QString::fromLatin1(name));
    // A list makes a completer for a line edit that has none, and a completer costs
    // more than all the rest of the list; the lists complete nothing, so the edit
    // arrives with a stand-in that is taken away at once.
    auto* edit = new QLineEdit(box);
    edit->setCompleter(standIn);
    box->setLineEdit(edit);
    box->setCompleter(nullptr);
    box->setInsertPolicy(QComboBox::NoInsert);
    for (const char* item : items)
        box->addItem(QString::fromLatin1(item));
    for (int i = 0; i < box->count(); ++i)
        box->setItemData(i, QSize(0, 12), Qt::SizeHintRole); // item height 12
    box->setGeometry(x, y, w, h);
    box->setCurrentIndex(box->findText(QString::fromLatin1(text), Qt::MatchExactly | Qt::MatchCaseSensitive));
    QObject::connect(box->lineEdit(), &QLineEdit::textEdited, box, [box](const QString& typed) {
        const int match = box->findText(typed, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (match == box->currentIndex())
            return;
        const int cursor = box->lineEdit()->cursorPosition();
        const QSignalBlocker block(box);
        box->setCurrentIndex(match);
        if (match < 0)
            box->setEditText(typed); // an editable list clears its text with the selection
        box->lineEdit()->setCursorPosition(cursor);
    });
    return box;
}

// The Communication page's port list. Each time its popup opens, each item's
// tool tip names the device COMn stands for and what it is, as sysfs tells it
// then, so that an adapter plugged in since start-up shows.
class PortList : public QComboBox {
public:
    using QComboBox::QComboBox;
    void showPopup() override
    {
        DescribePorts();
        QComboBox::showPopup();
    }

    // The items' tool tips, without opening any port.
    void DescribePorts()
    {
        const serial::SystemRoots roots = serial::CurrentSystemRoots();
        for (int i = 0; i < count(); ++i) {
            const int portNo = serial::PortTable::FirstPort + i;
            const std::string text = serial::PortTable::hasVirtualLine(portNo)
                                         ? "COM" + std::to_string(portNo) + ": in-process virtual line"
                                         : serial::describePort(serial::PortTable::devicePath(portNo), roots);
            setItemData(i, QString::fromUtf8(text), Qt::ToolTipRole);
        }
    }

    // Items 12 pixels high, or as high as a line of the list's font where that is
    // more: the font's line is 13 pixels here, and the popup's last item lost its
    // bottom row to the frame.
    void FitItemsToText()
    {
        const int height = std::max(12, fontMetrics().height());
        for (int i = 0; i < count(); ++i)
            setItemData(i, QSize(0, height), Qt::SizeHintRole);
    }
};

// Selects an index from code; one out of range selects nothing and clears the text.
void SetItemIndex(QComboBox* box, int index)
{
    const QSignalBlocker block(box);
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
}

// The text as single bytes (Latin-1), or nothing when a character has no single-byte form.
std::optional<std::string> SingleByte(const QString& text)
{
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    for (QChar c : text) {
        if (c.unicode() > 0xFF)
            return std::nullopt;
        out += static_cast<char>(c.unicode());
    }
    return out;
}

// The page control's tab captions: in the window's 12-pixel font the four of
// them alone are wider than the page control, and the tab row would hide the
// last tab behind scroll arrows. One pixel smaller and with less padding than
// the style's usual, all four are in view.
constexpr int TabFontPixelSize = 11;
constexpr int TabHorizontalPadding = 3;

class CompactTabStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_TabBarTabHSpace)
            return TabHorizontalPadding;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// What the user does with mouse, keyboard and input method; the busy window refuses it.
bool IsUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// The input that moves the keyboard focus to the widget under the pointer. Qt
// does that before any filter of the widget sees the event.
bool GivesFocus(QEvent::Type type)
{
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || type == QEvent::Wheel ||
           type == QEvent::TouchBegin;
}

} // namespace

// One button operation: nothing else starts while it runs, and the window refuses
// the user's input without changing how its controls look (a disabled window
// would grey them and, on X11, show no cursor of its own). When it ends the
// cursor is restored and a close asked for meanwhile carried out.
class TVQCustomize::Operation {
public:
    explicit Operation(TVQCustomize& form) : form_(form)
    {
        form_.busy_ = true;
        form_.focusBeforeBusy_ = form_.focusWidget();
        qApp->installEventFilter(&form_);
        form_.FormCursor(crHourGlass);
    }
    ~Operation()
    {
        try {
            form_.ShowStep({});
            form_.FormCursor(crDefault);
        } catch (...) {
        }
        qApp->removeEventFilter(&form_);
        form_.busy_ = false;
        if (form_.closeRequested_) {
            QPointer<TVQCustomize> form(&form_);
            QTimer::singleShot(0, &form_, [form] {
                if (form)
                    form->close();
            });
        }
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

private:
    TVQCustomize& form_;
};

TVQCustomize::TVQCustomize(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    if (!VQCustomize)
        VQCustomize = this;
    CreateControls();
    FormCreate();
}

TVQCustomize::~TVQCustomize()
{
    // A window destroyed without being closed still frees what it owns.
    if (!closed_) {
        delete Device;
        Device = nullptr;
        delete IniFile;
        IniFile = nullptr;
    }
    if (VQCustomize == this)
        VQCustomize = nullptr;
}

void TVQCustomize::CreateControls()
{
    setObjectName(QStringLiteral("VQCustomize"));
    setWindowTitle(QStringLiteral("VQ-R730 Command default value setting tool"));
    setFixedSize(335, 271);
    QFont font(QString::fromLatin1(app::WindowFontFamily));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(12);
    setFont(font);

    auto* standIn = new QCompleter(this);
    Button1 = MakeButton<QPushButton>(this, "Button1", 254, 240, 75, 25, "Set-Up");
    Button1->setEnabled(false);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(8, 8, 321, 225);
    QStyle* base = QStyleFactory::create(QApplication::style()->name());
    auto* tabStyle = new CompactTabStyle(base);
    tabStyle->setParent(PageControl1->tabBar());
    PageControl1->tabBar()->setStyle(tabStyle);
    QFont tabFont = font;
    tabFont.setPixelSize(TabFontPixelSize);
    PageControl1->tabBar()->setFont(tabFont);
    // Only the pages take part in the tab order, not the tab row's scroll arrows.
    for (QToolButton* arrow : PageControl1->tabBar()->findChildren<QToolButton*>())
        arrow->setFocusPolicy(Qt::NoFocus);
    StepLabel = new QLabel(this);
    StepLabel->setObjectName(QStringLiteral("StepLabel"));
    StepLabel->setTextFormat(Qt::PlainText);
    StepLabel->setGeometry(8, 244, 240, 17);

    // Each page joins the page control before its controls are made, so that none
    // of them is moved to another parent later.
    auto sheet = [this](const char* name, const char* caption) {
        auto* page = new QWidget;
        page->setObjectName(QString::fromLatin1(name));
        PageControl1->addTab(page, QString::fromLatin1(caption));
        return page;
    };
    TabSheet1 = sheet("TabSheet1", "Communication");
    TabSheet2 = sheet("TabSheet2", "Command default");
    TabSheet3 = sheet("TabSheet3", "MSW");
    TabSheet4 = sheet("TabSheet4", "Display Information");
    pages_ = {TabSheet1, TabSheet2, TabSheet3, TabSheet4};

    // Communication.
    QWidget* p = TabSheet1;
    Label5 = MakeLabel(p, "Label5", 16, 8, "Communication Port");
    Label6 = MakeLabel(p, "Label6", 16, 32, "Handshake");
    Label7 = MakeLabel(p, "Label7", 16, 56, "Baud Rate");
    Label8 = MakeLabel(p, "Label8", 16, 80, "Data Length");
    Label9 = MakeLabel(p, "Label9", 16, 104, "Stop Bits");
    Label10 = MakeLabel(p, "Label10", 16, 128, "Parity Bits");
    auto* portList = MakeDropDown<PortList>(
        standIn, p, "ComboBox3", 160, 8, 137, 20,
        {"COM 1", "COM 2", "COM 3", "COM 4", "COM 5", "COM 6", "COM 7", "COM 8", "COM 9"}, "COM 1");
    portList->FitItemsToText();
    ComboBox3 = portList;
    ComboBox4 = MakeDropDown(standIn, p, "ComboBox4", 160, 32, 137, 20, {"DTR/DSR", "RTS/CTS", "XON/XOFF", "None"}, "DTR/DSR");
    ComboBox4->setEnabled(false);
    ComboBox4->setFocusPolicy(Qt::NoFocus);
    ButtonFace(ComboBox4);
    ComboBox5 = MakeDropDown(standIn, p, "ComboBox5", 160, 56, 137, 20,
                             {operations::BitRateItems.begin(), operations::BitRateItems.end()}, "9600");
    Edit1 = MakeEdit(p, "Edit1", 160, 80, 137, 20, "8");
    Edit2 = MakeEdit(p, "Edit2", 160, 104, 137, 20, "1");
    Edit3 = MakeEdit(p, "Edit3", 160, 128, 137, 20, "None");
    for (QLineEdit* e : {Edit1, Edit2, Edit3}) {
        e->setReadOnly(true);
        ButtonFace(e);
    }
    Button2 = MakeButton<QPushButton>(p, "Button2", 160, 160, 137, 25, "Communication Test");

    // Command default.
    p = TabSheet2;
    RadioButton1 = MakeButton<QRadioButton>(p, "RadioButton1", 8, 8, 113, 17, "Change defaults");
    RadioButton1->setChecked(true);
    SetHint(RadioButton1, "Loads customization settings.", false);
    RadioButton2 = MakeButton<QRadioButton>(p, "RadioButton2", 160, 8, 113, 17, "Factory setting");
    SetHint(RadioButton2, "Loads factory settings", false);
    Label1 = MakeLabel(p, "Label1", 8, 32, "Character code table  (ESC t)");
    ComboBox1 = MakeDropDown(standIn, p, "ComboBox1", 40, 48, 265, 20,
                             {operations::CodeTableItems.begin(), operations::CodeTableItems.end()},
                             "PC437 (USA : Standard Europe)");
    SetHint(ComboBox1, "When VQ-R is initialized, loads this character code table as default.", true);
    Label2 = MakeLabel(p, "Label2", 8, 72, "International character set  (ESC R)");
    ComboBox2 = MakeDropDown(standIn, p, "ComboBox2", 40, 88, 265, 20,
                             {operations::InternationalItems.begin(), operations::InternationalItems.end()}, "USA");
    SetHint(ComboBox2, "When VQ-R is initialized, loads this international character set as default.", true);
    CheckBox6 = MakeButton<QCheckBox>(p, "CheckBox6", 8, 120, 297, 17, "Initializes VQ-R with set up.");
    CheckBox6->setChecked(true);
    CheckBox6->setEnabled(false);
    SetHint(CheckBox6, "If you already sent setting command to VQ-R, these commands are set up together.", true);

    // MSW.
    p = TabSheet3;
    Label3 = MakeLabel(p, "Label3", 8, 8, "MSW 1");
    CheckBox1 = MakeButton<QCheckBox>(p, "CheckBox1", 32, 24, 273, 17, "Sends Power-On-Status.");
    SetHint(CheckBox1, "When VQ-R power on, VQ-R sends Power-On-Status to host.", true);
    CheckBox2 = MakeButton<QCheckBox>(p, "CheckBox2", 32, 40, 265, 17, "Small transfer buffer capacity.");
    CheckBox2->setVisible(false);
    SetHint(CheckBox2, "If checked, transfer buffer capacity is set small (50 bytes).", true);
    Label4 = MakeLabel(p, "Label4", 8, 64, "MSW 5");
    CheckBox3 = MakeButton<QCheckBox>(p, "CheckBox3", 32, 80, 281, 17,
                                      "Uses pass-through mode of 20 columns && 2 lines.");
    CheckBox3->setChecked(true);
    CheckBox3->setVisible(false);
    SetHint(CheckBox3, "If checked, VQ-R does not send status to printer.", true);
    CheckBox4 = MakeButton<QCheckBox>(p, "CheckBox4", 32, 96, 281, 17, "Uses pass-through mode of 256x64.");
    CheckBox4->setChecked(true);
    SetHint(CheckBox4, "If checked, VQ-R does not send status to printer.", true);
    CheckBox5 = MakeButton<QCheckBox>(p, "CheckBox5", 32, 112, 281, 17, "Executes the MACRO when VQ-R power on.");
    SetHint(CheckBox5, "When VQ-R power on, macro that was set by customization command is executed automatically.",
            true);
    GroupBox1 = new QGroupBox(QStringLiteral("Emulates indication of"), p);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(32, 128, 273, 41);
    RadioButton3 = MakeButton<QRadioButton>(GroupBox1, "RadioButton3", 40, 16, 81, 17, "VQ-R41x");
    RadioButton3->setChecked(true);
    RadioButton4 = MakeButton<QRadioButton>(GroupBox1, "RadioButton4", 168, 16, 81, 17, "VQ-R31x");

    // Display Information: Edit6 comes first in the tab order.
    p = TabSheet4;
    Edit6 = MakeEdit(p, "Edit6", 112, 80, 185, 20, "");
    Label11 = MakeLabel(p, "Label11", 16, 16, "Maker Name");
    Edit4 = MakeEdit(p, "Edit4", 112, 16, 185, 20, "");
    Label12 = MakeLabel(p, "Label12", 16, 48, "Model Name");
    Edit5 = MakeEdit(p, "Edit5", 112, 48, 185, 20, "");
    Label13 = MakeLabel(p, "Label13", 16, 80, "Serial No.");
    for (QLineEdit* e : {Edit4, Edit5}) {
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::ClickFocus);
        ButtonFace(e);
    }

    SetActivePage(3); // the window's own active page; start-up shows Communication

    // Events: only the user's own changes run the handlers.
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(RadioButton1, &QRadioButton::clicked, this, [this] { ChangeMode(); });
    connect(RadioButton2, &QRadioButton::clicked, this, [this] { ChangeMode(); });
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int) {
        if (codePageChange_ == 0)
            PageControl1Change();
    });
    auto onUserChange = [this](QComboBox* box, void (TVQCustomize::*handler)()) {
        connect(box, &QComboBox::activated, this, [this, handler](int) { (this->*handler)(); });
        connect(box->lineEdit(), &QLineEdit::textEdited, this, [this, handler](const QString&) { (this->*handler)(); });
    };
    onUserChange(ComboBox3, &TVQCustomize::ComboBox3Change);
    onUserChange(ComboBox4, &TVQCustomize::ComboBox4Change);
    onUserChange(ComboBox5, &TVQCustomize::ComboBox5Change);
}

// ---- pages ----

int TVQCustomize::ActivePageIndex() const
{
    QWidget* current = PageControl1->currentWidget();
    for (int i = 0; i < static_cast<int>(pages_.size()); ++i)
        if (pages_[static_cast<size_t>(i)] == current)
            return i;
    return -1;
}

void TVQCustomize::SetActivePage(int index)
{
    if (index < 0 || index >= static_cast<int>(pages_.size()))
        return;
    ++codePageChange_;
    PageControl1->setCurrentIndex(PageControl1->indexOf(pages_[static_cast<size_t>(index)]));
    --codePageChange_;
}

void TVQCustomize::SetPageTabVisible(int index, bool visible)
{
    if (index < 0 || index >= static_cast<int>(pages_.size()))
        return;
    ++codePageChange_; // hiding the active tab moves the selection; that is no user change
    PageControl1->setTabVisible(PageControl1->indexOf(pages_[static_cast<size_t>(index)]), visible);
    --codePageChange_;
}

bool TVQCustomize::PageTabVisible(int index) const
{
    if (index < 0 || index >= static_cast<int>(pages_.size()))
        return false;
    return PageControl1->isTabVisible(PageControl1->indexOf(pages_[static_cast<size_t>(index)]));
}

// ---- events ----

void TVQCustomize::FormCreate()
{
    Device = new TVQR;
    operations_ = std::make_unique<operations::TSetupOperations>(*Device);
    FactorySetting();
    CentreOnScreen();
}

// Centres the window's outer size, frame included. Until the window is shown its
// frame is unknown and the outer size is the client size; event() centres again
// once the frame has come.
void TVQCustomize::CentreOnScreen()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QSize outer = frameGeometry().size();
    centredOuter_ = outer;
    // A window's move() places its outer corner.
    move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
}

bool TVQCustomize::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if ((event->type() == QEvent::Show || event->type() == QEvent::Move) && !centredOuter_.isEmpty() &&
        frameGeometry().size() != centredOuter_)
        CentreOnScreen();
    return handled;
}

bool TVQCustomize::eventFilter(QObject* watched, QEvent* event)
{
    // Installed on the application while an operation runs: the window's own
    // widgets get none of the user's input; the message box gets it all.
    if (!busy_ || !IsUserInput(event->type()))
        return QWidget::eventFilter(watched, event);
    // The platform delivers a click to the window's platform window, which hands
    // it to the widget under the pointer, moving the focus there on the way:
    // refused at the platform window, it reaches no widget.
    if (watched == windowHandle() && GivesFocus(event->type()))
        return true;
    if (watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w == this || isAncestorOf(w)) {
            // One sent straight to a widget has moved the focus already: it goes back.
            if (GivesFocus(event->type()) && focusWidget() != focusBeforeBusy_) {
                if (focusBeforeBusy_)
                    focusBeforeBusy_->setFocus(Qt::OtherFocusReason);
                else if (QWidget* moved = focusWidget())
                    moved->clearFocus();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// While a message box is up, Qt drops a window manager's close request for the
// window the box blocks before any close event is made of it, so a close asked
// for then would be lost. It is noted here, where it arrives, and carried out
// when the operation ends.
bool TVQCustomize::nativeEvent(const QByteArray& eventType, void* message, qintptr* result)
{
    if (busy_ && IsWindowManagerClose(eventType, message))
        closeRequested_ = true;
    return QWidget::nativeEvent(eventType, message, result);
}

bool TVQCustomize::IsWindowManagerClose(const QByteArray& eventType, void* message) const
{
#if defined(VQR_WITH_XCB)
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* generic = static_cast<const xcb_generic_event_t*>(message);
    if ((generic->response_type & 0x7F) != static_cast<int>(XCB_CLIENT_MESSAGE))
        return false;
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (client->format != 32 || !x11)
        return false;
    auto atom = [connection = x11->connection()](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    };
    static const xcb_atom_t protocols = atom("WM_PROTOCOLS");
    static const xcb_atom_t deleteWindow = atom("WM_DELETE_WINDOW");
    return protocols != XCB_ATOM_NONE && client->type == protocols && client->data.data32[0] == deleteWindow;
#else
    (void)eventType;
    (void)message;
    return false;
#endif
}

void TVQCustomize::FormClose()
{
    if (closed_)
        return;
    closed_ = true;
    try {
        delete Device;
    } catch (...) {
    }
    Device = nullptr;
    WriteIniFile();
    delete IniFile;
    IniFile = nullptr;
}

void TVQCustomize::closeEvent(QCloseEvent* event)
{
    if (busy_) {
        // The controller is in use: the window closes when the operation ends.
        closeRequested_ = true;
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void TVQCustomize::ChangeMode()
{
    const bool on = RadioButton1->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{Label1, Label2, ComboBox1, ComboBox2, CheckBox6})
        w->setEnabled(on);
}

void TVQCustomize::PageControl1Change()
{
    const int index = ActivePageIndex();
    if (index <= 0) {
        setWindowTitle(QStringLiteral("VQ-R730 setting tool"));
        Button1->setEnabled(false);
    } else {
        setWindowTitle(QStringLiteral("VQ-R730 ") + PageControl1->tabText(PageControl1->currentIndex()) +
                       QStringLiteral(" setting tool"));
        Button1->setEnabled(true);
    }
}

void TVQCustomize::ComboBox3Change()
{
    Device->SetPortNo(ComboBox3->currentIndex() + 1);
}

void TVQCustomize::ComboBox4Change()
{
    static const TCommFlowCtrls flows[] = {cfcDtrDsr, cfcRtsCts, cfcXonXoff, cfcNone};
    const int i = ComboBox4->currentIndex();
    if (i >= 0 && i < 4)
        Device->SetFlowCtrl(flows[i]);
}

void TVQCustomize::ComboBox5Change()
{
    const int i = ComboBox5->currentIndex();
    if (i >= 0 && i < 7)
        Device->SetBitRate(operations::BitRates[static_cast<size_t>(i)]);
}

void TVQCustomize::FormCursor(int cursor)
{
    if (cursor == crHourGlass) {
        // Every widget of the window, so that none keeps a cursor of its own (an
        // edit's I-beam) over the busy window; their own come back afterwards.
        if (ownCursors_.empty()) {
            QList<QWidget*> targets = findChildren<QWidget*>();
            targets.prepend(this);
            for (QWidget* w : targets) {
                if (w != this && w->isWindow())
                    continue;
                ownCursors_.emplace_back(w, w->testAttribute(Qt::WA_SetCursor) ? std::optional<QCursor>(w->cursor())
                                                                               : std::nullopt);
                w->setCursor(Qt::WaitCursor);
            }
        }
    } else {
        for (auto& [w, own] : ownCursors_) {
            if (!w)
                continue;
            if (own)
                w->setCursor(*own);
            else
                w->unsetCursor();
        }
        ownCursors_.clear();
    }
    platform::Application::ProcessMessages();
}

void TVQCustomize::ShowStep(const std::string& text)
{
    StepLabel->setText(QString::fromLatin1(text));
    // Painted now: the operation gives the event loop no turn until it next waits.
    StepLabel->repaint();
}

void TVQCustomize::Report(app::BoxKind kind, const std::string& text, const std::string& details)
{
    ShowStep({});
    app::ShowMessageBox(kind, text, details);
}

// ---- settings file ----

void TVQCustomize::FactorySetting()
{
    char* cwd = ::getcwd(nullptr, 0);
    const std::string dir = cwd ? cwd : ".";
    std::free(cwd);
    delete IniFile;
    IniFile = new settings::PrivateProfile(dir + "/" + SettingsFileName);
    settings::LoadPorts(*IniFile);
    settings::LoadDisplayKeys(*IniFile);
    const settings::StoredSettings stored = settings::ReadStoredSettings(*IniFile);

    const bool factory = stored.writeSerial;
    RadioButton1->setChecked(!factory);
    RadioButton2->setChecked(factory);
    for (QWidget* w : std::initializer_list<QWidget*>{Label1, Label2, ComboBox1, ComboBox2, CheckBox6})
        w->setEnabled(!factory);
    SetPageTabVisible(3, factory);

    Edit4->setText(QString::fromLatin1(stored.makerName));
    Edit5->setText(QString::fromLatin1(stored.modelName));
    Edit6->setText(QStringLiteral("Input Serial Number"));

    SetItemIndex(ComboBox1, stored.codePage);
    SetItemIndex(ComboBox2, stored.international);
    CheckBox1->setChecked(stored.poStatus);
    CheckBox2->setChecked(stored.transBuf);
    CheckBox3->setChecked(stored.pass20x2);
    CheckBox4->setChecked(stored.pass256x64);
    CheckBox5->setChecked(stored.poMacro);
    RadioButton3->setChecked(stored.emurate);
    RadioButton4->setChecked(!stored.emurate);

    SetPageTabVisible(1, stored.commandDefault);
    CheckBox6->setEnabled(stored.enableWithInit);
    CheckBox5->setVisible(stored.enableMaceo);

    SetItemIndex(ComboBox5, stored.baudRate);
    ComboBox5Change();
    SetItemIndex(ComboBox3, stored.portNo);
    ComboBox3Change();

    Device->SetCharSize(stored.charSize);
    Edit1->setText(QString::number(stored.charSize));
    const TCommParityBits parity = settings::ParityFromText(stored.parityBits);
    Device->SetParityBit(parity);
    Edit3->setText(QString::fromLatin1(settings::ParityText(parity)));
    const TCommStopBits stop = settings::StopBitsFromText(stored.stopBits);
    Device->SetStopBit(stop);
    Edit2->setText(QString::fromLatin1(settings::StopBitsText(stop)));
    SetActivePage(0);
}

void TVQCustomize::WriteIniFile()
{
    if (!IniFile)
        return;
    // A file that cannot be written stays as it was; nothing is reported.
    IniFile->WriteInteger("LastSetting", "CodePage", ComboBox1->currentIndex());
    IniFile->WriteInteger("LastSetting", "International", ComboBox2->currentIndex());
    IniFile->WriteBool("LastSetting", "POStatus", CheckBox1->isChecked());
    IniFile->WriteBool("LastSetting", "TransBuf", CheckBox2->isChecked());
    IniFile->WriteBool("LastSetting", "Pass20x2", CheckBox3->isChecked());
    IniFile->WriteBool("LastSetting", "Pass256x64", CheckBox4->isChecked());
    IniFile->WriteBool("LastSetting", "POMacro", CheckBox5->isChecked());
    IniFile->WriteBool("LastSetting", "Emurate", RadioButton3->isChecked());
    IniFile->WriteInteger("LastSetting", "BaudRate", ComboBox5->currentIndex());
    IniFile->WriteInteger("LastSetting", "PortNo", ComboBox3->currentIndex());
}

// ---- operations ----

// The window hears of an operation: its steps on the step line, its outcome in a box.
class TVQCustomize::Observer : public operations::OperationObserver {
public:
    explicit Observer(TVQCustomize& form) : form_(form) {}
    void OnStep(const std::string& text) override { form_.ShowStep(text); }
    void OnOutcome(const operations::Outcome& outcome) override { form_.Report(outcome.kind, outcome.text, outcome.details); }

private:
    TVQCustomize& form_;
};

void TVQCustomize::Button2Click()
{
    if (busy_ || closed_)
        return;
    Operation operation(*this);
    Observer observer(*this);
    operations_->RunCommunicationTest(observer);
}

void TVQCustomize::Button1Click()
{
    if (busy_ || closed_)
        return;
    Operation operation(*this);
    Observer observer(*this);
    operations_->RunSetUp(ActivePageIndex(), SetUpChoices(), observer);
}

// The controls' values, as the set-up takes them.
operations::SetUpChoices TVQCustomize::SetUpChoices() const
{
    operations::SetUpChoices c;
    const int table = ComboBox1->currentIndex();
    if (table >= 0)
        c.commandDefault.codeTable = table;
    c.commandDefault.international = ComboBox2->currentIndex();
    c.commandDefault.initialize = CheckBox6->isChecked();
    c.commandDefault.changeDefaults = RadioButton1->isChecked();
    c.commandDefault.factorySetting = RadioButton2->isChecked();
    c.memorySwitches.powerOnStatus = CheckBox1->isChecked();
    c.memorySwitches.smallBuffer = CheckBox2->isChecked();
    c.memorySwitches.pass20x2 = CheckBox3->isChecked();
    c.memorySwitches.pass256x64 = CheckBox4->isChecked();
    c.memorySwitches.macro = CheckBox5->isChecked();
    c.memorySwitches.emulate31x = RadioButton4->isChecked();
    c.displayInformation.makerName = SingleByte(Edit4->text());
    c.displayInformation.modelName = SingleByte(Edit5->text());
    c.displayInformation.serialNumber = SingleByte(Edit6->text());
    return c;
}
