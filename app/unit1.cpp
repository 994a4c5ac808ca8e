/*
 * Builds the window from the control table and joins it to the form logic in both directions. User
 * events go to the logic with the control's id, and the logic acts on the controls through View,
 * which looks each one up by id. Changes made by code must not return as user events, so the
 * signals are chosen for that and page changes are bracketed by codePageChange_. Calls that may
 * replace the logic's device or settings objects are followed by ShareModuleObjects, which
 * refreshes the global pointers. A close request is put to the logic first, which can hold it back
 * while an operation runs.
 */
#include "app/unit1.h"

#include <optional>
#include <stdexcept>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>

#include "app/control_factory.h"
#include "app/message_box.h"
#include "app/window_manager_close.h"
#include "display/vqr.h"
#include "platform/application.h"
#include "settings/private_profile.h"

// The first window to be constructed takes this pointer, and gives it up in its destructor.
TVQCustomize* VQCustomize = nullptr;
// Device and IniFile are borrowed from a window's logic and must not be deleted through these
// names.
TVQR* Device = nullptr;
settings::PrivateProfile* IniFile = nullptr;

// What the window's logic asks of the window, carried out on its Qt controls.
class TVQCustomize::View : public window::View {
public:
    explicit View(TVQCustomize& form) : form_(form) {}

    bool Checked(window::Id id) const override { return Button(id)->isChecked(); }
    void SetChecked(window::Id id, bool checked) override { Button(id)->setChecked(checked); }
    int ItemIndex(window::Id id) const override { return List(id)->currentIndex(); }
    void SetItemIndex(window::Id id, int index) override
    {
        QComboBox* box = List(id);
        // Keeps the box's own signals from reporting a choice made by code. An index outside the
        // list selects nothing: with 5 items, 5 becomes -1, which also empties the edit of an
        // editable box.
        const QSignalBlocker block(box);
        box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
    }
    std::optional<std::string> Text(window::Id id) const override { return app::SingleByte(Edit(id)->text()); }
    void SetText(window::Id id, const std::string& text) override { Edit(id)->setText(QString::fromLatin1(text)); }
    void SetEnabled(window::Id id, bool enabled) override { form_.Widget<QWidget>(id)->setEnabled(enabled); }
    void SetVisible(window::Id id, bool visible) override
    {
        // A tab widget shows and hides its page widgets itself as the selection moves, so a page
        // is hidden by its tab and not by its own visibility.
        if (window::ControlOf(id).kind == window::Kind::Page)
            form_.SetPageTabVisible(window::PageOf(id), visible);
        else
            form_.Widget<QWidget>(id)->setVisible(visible);
    }
    int ActivePage() const override { return form_.ActivePageIndex(); }
    void SetActivePage(int page) override { form_.SetActivePage(page); }
    void SetCaption(const std::string& caption) override { form_.setWindowTitle(QString::fromLatin1(caption)); }

    void ShowStep(const std::string& text) override { form_.ShowStep(text); }
    void ShowBox(app::BoxKind kind, const std::string& text, const std::string& details) override
    {
        app::ShowMessageBox(kind, text, details);
    }
    // The window refuses the user's input without changing how its controls look
    // (a disabled window would grey them and, on X11, show no cursor of its own).
    void EnterBusy() override
    {
        // Input is shut out first because FormCursor runs pending events, and a click already
        // waiting would otherwise reach the logic in the middle of the change.
        form_.busyInput_.Begin();
        form_.FormCursor(crHourGlass);
    }
    void LeaveBusy() override
    {
        // FormCursor runs pending events and queued calls, which may throw. The exception is
        // dropped here so that End() is still reached and the window does not stay closed to
        // input.
        try {
            form_.FormCursor(crDefault);
        } catch (...) {
        }
        form_.busyInput_.End();
    }
    void CloseSoon() override
    {
        // The zero timer puts the close on a later turn of the event loop, so the window is not
        // closed inside the logic call that asked for it.
        QPointer<TVQCustomize> form(&form_);
        QTimer::singleShot(0, &form_, [form] {
            if (form)
                form->close();
        });
    }

private:
    QAbstractButton* Button(window::Id id) const { return form_.Widget<QAbstractButton>(id); }
    QComboBox* List(window::Id id) const { return form_.Widget<QComboBox>(id); }
    QLineEdit* Edit(window::Id id) const { return form_.Widget<QLineEdit>(id); }

    TVQCustomize& form_;
};

template <class T>
T* TVQCustomize::Widget(window::Id id) const
{
    // The cast gives null both for a missing widget and for one of another class, so either ends
    // in the exception below and callers can use the result unchecked.
    T* w = qobject_cast<T*>(widgets_[static_cast<size_t>(id)]);
    if (!w)
        throw std::logic_error(std::string("no such control: ") + window::ControlOf(id).name);
    return w;
}

TVQCustomize::TVQCustomize(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      busyInput_(*this), view_(std::make_unique<View>(*this)), logic_(std::make_unique<window::FormLogic>(*view_))
{
    if (!VQCustomize)
        VQCustomize = this;
    // The controls come first: the logic's FormCreate reaches them through the view, which holds
    // no widgets of its own.
    CreateControls();
    FormCreate();
}

TVQCustomize::~TVQCustomize()
{
    // A window destroyed without being closed still frees what it owns.
    if (Device == logic_->Device())
        Device = nullptr;
    if (IniFile == logic_->IniFile())
        IniFile = nullptr;
    // The logic goes while the view and the controls it refers to still exist. The globals were
    // cleared before this because they are compared with its pointers, which also leaves another
    // window's objects alone.
    logic_.reset();
    if (VQCustomize == this)
        VQCustomize = nullptr;
}

void TVQCustomize::ShareModuleObjects()
{
    Device = logic_->Device();
    IniFile = logic_->IniFile();
}

void TVQCustomize::CreateControls()
{
    auto* standIn = new QCompleter(this);
    // Each row finds its parent's widget in widgets_, so a parent's row must stand before those of
    // its children in the table.
    for (const window::Control& row : window::Controls())
        widgets_[static_cast<size_t>(row.id)] =
            app::MakeControl(*this, widgets_[static_cast<size_t>(row.parent)], row, standIn);
    // pages_ is indexed by page number and has to be filled before SetActivePage, which looks the
    // page up there.
    for (int page = 0; page < window::PageCount; ++page)
        pages_[static_cast<size_t>(page)] = Widget<QWidget>(window::PageId(page));

    using window::Id;
    // Each lookup also checks the class, so a row whose kind disagrees with its field stops the
    // construction with an exception.
    Button1 = Widget<QPushButton>(Id::Button1);
    PageControl1 = Widget<QTabWidget>(Id::PageControl1);
    TabSheet1 = pages_[0];
    TabSheet2 = pages_[1];
    TabSheet3 = pages_[2];
    TabSheet4 = pages_[3];
    StepLabel = Widget<QLabel>(Id::StepLabel);
    Label5 = Widget<QLabel>(Id::Label5);
    Label6 = Widget<QLabel>(Id::Label6);
    Label7 = Widget<QLabel>(Id::Label7);
    Label8 = Widget<QLabel>(Id::Label8);
    Label9 = Widget<QLabel>(Id::Label9);
    Label10 = Widget<QLabel>(Id::Label10);
    ComboBox3 = Widget<QComboBox>(Id::ComboBox3);
    ComboBox4 = Widget<QComboBox>(Id::ComboBox4);
    ComboBox5 = Widget<QComboBox>(Id::ComboBox5);
    Edit1 = Widget<QLineEdit>(Id::Edit1);
    Edit2 = Widget<QLineEdit>(Id::Edit2);
    Edit3 = Widget<QLineEdit>(Id::Edit3);
    Button2 = Widget<QPushButton>(Id::Button2);
    RadioButton1 = Widget<QRadioButton>(Id::RadioButton1);
    RadioButton2 = Widget<QRadioButton>(Id::RadioButton2);
    Label1 = Widget<QLabel>(Id::Label1);
    Label2 = Widget<QLabel>(Id::Label2);
    ComboBox1 = Widget<QComboBox>(Id::ComboBox1);
    ComboBox2 = Widget<QComboBox>(Id::ComboBox2);
    CheckBox6 = Widget<QCheckBox>(Id::CheckBox6);
    Label3 = Widget<QLabel>(Id::Label3);
    Label4 = Widget<QLabel>(Id::Label4);
    CheckBox1 = Widget<QCheckBox>(Id::CheckBox1);
    CheckBox2 = Widget<QCheckBox>(Id::CheckBox2);
    CheckBox3 = Widget<QCheckBox>(Id::CheckBox3);
    CheckBox4 = Widget<QCheckBox>(Id::CheckBox4);
    CheckBox5 = Widget<QCheckBox>(Id::CheckBox5);
    GroupBox1 = Widget<QGroupBox>(Id::GroupBox1);
    RadioButton3 = Widget<QRadioButton>(Id::RadioButton3);
    RadioButton4 = Widget<QRadioButton>(Id::RadioButton4);
    Label11 = Widget<QLabel>(Id::Label11);
    Label12 = Widget<QLabel>(Id::Label12);
    Label13 = Widget<QLabel>(Id::Label13);
    Edit4 = Widget<QLineEdit>(Id::Edit4);
    Edit5 = Widget<QLineEdit>(Id::Edit5);
    Edit6 = Widget<QLineEdit>(Id::Edit6);

    SetActivePage(window::DesignActivePage); // start-up shows Communication

    // Events: every control's, and only the user's own changes, go to the logic.
    for (const window::Control& row : window::Controls()) {
        QWidget* w = widgets_[static_cast<size_t>(row.id)];
        const window::Id id = row.id;
        switch (row.kind) {
        case window::Kind::Button:
        case window::Kind::CheckBox:
        case window::Kind::RadioButton:
            // clicked comes from the user's action and not from setChecked(), unlike toggled, so
            // View::SetChecked causes no call back into the logic.
            connect(qobject_cast<QAbstractButton*>(w), &QAbstractButton::clicked, this,
                    [this, id] { logic_->Clicked(id); });
            break;
        case window::Kind::DropDown: {
            auto* box = qobject_cast<QComboBox*>(w);
            // activated is sent for the user's choice only, even when the same item is picked
            // again; textEdited likewise leaves out setText(). The edit exists only in an editable
            // box, so each DropDown row must produce one.
            connect(box, &QComboBox::activated, this, [this, id](int) { logic_->Changed(id); });
            connect(box->lineEdit(), &QLineEdit::textEdited, this,
                    [this, id](const QString&) { logic_->Changed(id); });
            break;
        }
        case window::Kind::PageControl:
            // currentChanged is also sent when code moves the selection, hence the counter test.
            connect(qobject_cast<QTabWidget*>(w), &QTabWidget::currentChanged, this, [this, id](int) {
                if (codePageChange_ == 0)
                    logic_->Changed(id);
            });
            break;
        default:
            break;
        }
    }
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
    // The signal is sent inside setCurrentIndex(), so raising the counter around the call is
    // enough. A count, unlike a flag, stays right if such changes nest.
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
    // The working directory at this moment decides which settings file is used, so any change of
    // directory must come before the window is made.
    logic_->FormCreate(window::SettingsPathInCurrentDirectory());
    ShareModuleObjects();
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
    // Noted before the move, because the move brings a Move event back to event(), which would
    // centre again if the sizes differed. On a 1920x1080 screen an 800x600 window goes to (560,
    // 240).
    centredOuter_ = outer;
    // A window's move() places its outer corner.
    move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
}

bool TVQCustomize::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // A window centred as 800x600 whose frame makes it 800x630 differs from the noted size and is
    // centred once more; after that, moves at an unchanged size leave it where the user puts it.
    if ((event->type() == QEvent::Show || event->type() == QEvent::Move) && !centredOuter_.isEmpty() &&
        frameGeometry().size() != centredOuter_)
        CentreOnScreen();
    return handled;
}

// While a message box is up, Qt drops a window manager's close request for the
// window the box blocks before any close event is made of it, so a close asked
// for then would be lost. It is noted here, where it arrives, and carried out
// when the operation ends.
bool TVQCustomize::nativeEvent(const QByteArray& eventType, void* message, qintptr* result)
{
    // The request is only noted, and the message still takes its normal way through Qt.
    if (logic_ && logic_->OperationRunning() && app::IsWindowManagerClose(eventType, message))
        logic_->NoteClose();
    return QWidget::nativeEvent(eventType, message, result);
}

void TVQCustomize::FormClose()
{
    logic_->FormClose();
    ShareModuleObjects();
}

void TVQCustomize::closeEvent(QCloseEvent* event)
{
    if (!logic_->CloseAsked()) {
        event->ignore(); // the window closes when the operation ends
        return;
    }
    ShareModuleObjects();
    event->accept();
}

// Goes into the logic by name, as do the handlers below; the signals connected in CreateControls
// take the other way in, by id through Clicked and Changed.
void TVQCustomize::ChangeMode()
{
    logic_->ChangeMode();
}

void TVQCustomize::PageControl1Change()
{
    logic_->PageControl1Change();
}

void TVQCustomize::ComboBox3Change()
{
    logic_->ComboBox3Change();
}

void TVQCustomize::ComboBox4Change()
{
    logic_->ComboBox4Change();
}

void TVQCustomize::ComboBox5Change()
{
    logic_->ComboBox5Change();
}

void TVQCustomize::FormCursor(int cursor)
{
    // A second hourglass call before the default cursor returns saves nothing, or the wait cursor
    // would be recorded as each widget's own.
    if (cursor == crHourGlass) {
        // Every widget of the window, so that none keeps a cursor of its own (an
        // edit's I-beam) over the busy window; their own come back afterwards.
        if (ownCursors_.empty()) {
            QList<QWidget*> targets = findChildren<QWidget*>();
            targets.prepend(this);
            for (QWidget* w : targets) {
                // findChildren() also returns child widgets that are windows themselves, such as
                // popups; these keep their cursors.
                if (w != this && w->isWindow())
                    continue;
                // Read before setCursor(), which sets the attribute. Without a cursor of its own a
                // widget reports the inherited one, so nothing is stored for it and unsetCursor()
                // later lets it inherit again.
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
    // Pending events and queued calls run before this returns, so callers must be ready for
    // handlers to enter here.
    platform::Application::ProcessMessages();
}

void TVQCustomize::ShowStep(const std::string& text)
{
    StepLabel->setText(QString::fromLatin1(text));
    // Painted now: the operation gives the event loop no turn until it next waits.
    StepLabel->repaint();
}

// ---- settings file ----

void TVQCustomize::FactorySetting()
{
    // The path is worked out again from the directory current at this call, not remembered from
    // FormCreate.
    logic_->FactorySetting(window::SettingsPathInCurrentDirectory());
    ShareModuleObjects();
}

void TVQCustomize::WriteIniFile()
{
    logic_->WriteIniFile();
}

// ---- operations ----

void TVQCustomize::Button2Click()
{
    logic_->Button2Click();
}

void TVQCustomize::Button1Click()
{
    logic_->Button1Click();
}
