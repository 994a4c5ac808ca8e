#pragma once
// The tool's one window: four pages (Communication, Command default, MSW and
// Display Information) and the Set-Up button below them, made with Qt from the
// rows of window/controls.h. What it decides is window::FormLogic's, which owns
// the display controller, the settings file and the busy state for the whole
// run; this class hands every control's events to it and carries out what it
// asks of a window.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QCursor>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include "app/busy_input_guard.h"
#include "app/message_box.h"
#include "settings/stored_settings.h"
#include "window/controls.h"
#include "window/form_logic.h"

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class TVQR;

namespace settings {
class PrivateProfile;
}

// Cursor values of FormCursor.
constexpr int crDefault = 0;
constexpr int crHourGlass = -11;

class TVQCustomize : public QWidget {
public:
    // Creates every control and then runs FormCreate.
    explicit TVQCustomize(QWidget* parent = nullptr);
    ~TVQCustomize() override;

    // Direct children.
    QPushButton* Button1;
    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QWidget* TabSheet3;
    QWidget* TabSheet4;
    // Communication.
    QLabel *Label5, *Label6, *Label7, *Label8, *Label9, *Label10;
    QComboBox *ComboBox3, *ComboBox4, *ComboBox5;
    QLineEdit *Edit1, *Edit2, *Edit3;
    QPushButton* Button2;
    // Command default.
    QRadioButton *RadioButton1, *RadioButton2;
    QLabel *Label1, *Label2;
    QComboBox *ComboBox1, *ComboBox2;
    QCheckBox* CheckBox6;
    // MSW.
    QLabel *Label3, *Label4;
    QCheckBox *CheckBox1, *CheckBox2, *CheckBox3, *CheckBox4, *CheckBox5;
    QGroupBox* GroupBox1;
    QRadioButton *RadioButton3, *RadioButton4;
    // Display Information.
    QLabel *Label11, *Label12, *Label13;
    QLineEdit *Edit4, *Edit5, *Edit6;
    // Bottom row, left of Set-Up: the step an operation is at (empty otherwise).
    QLabel* StepLabel;

    // Events.
    void FormCreate();
    void FormClose();
    void ChangeMode();
    void PageControl1Change();
    void ComboBox3Change();
    void ComboBox4Change();
    void ComboBox5Change();
    void Button1Click();
    void Button2Click();
    void FormCursor(int cursor);

    // Settings file.
    void FactorySetting();
    void WriteIniFile();

    // The active page's index among all four pages, hidden ones included; -1 for none.
    int ActivePageIndex() const;
    // Makes a page active from code (PageControl1Change does not run).
    void SetActivePage(int index);
    void SetPageTabVisible(int index, bool visible);
    bool PageTabVisible(int index) const;
    // True while a button's operation runs.
    bool OperationRunning() const { return logic_->OperationRunning(); }
    // What the window decides, and the events of its controls go to.
    window::FormLogic& Logic() { return *logic_; }
    // Names the current step on the bottom row; an empty text clears it.
    void ShowStep(const std::string& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    class View;
    friend class View;

    void CreateControls();
    template <class T>
    T* Widget(window::Id id) const;
    // Device and IniFile are the logic's, or null once it has closed.
    void ShareModuleObjects();
    void CentreOnScreen();

    std::array<QWidget*, window::ControlCount> widgets_{};
    std::array<QWidget*, 4> pages_{};
    app::BusyInputGuard busyInput_;
    std::unique_ptr<View> view_;
    std::unique_ptr<window::FormLogic> logic_;
    int codePageChange_ = 0; // > 0 while code changes the page
    // The outer size the window was last centred for; the frame of a window
    // manager becomes known only after the window is shown.
    QSize centredOuter_;
    // Widgets whose own cursor the busy cursor replaced, to be given back.
    std::vector<std::pair<QPointer<QWidget>, std::optional<QCursor>>> ownCursors_;
};

// Module-level objects of the window's module.
extern TVQCustomize* VQCustomize;
extern TVQR* Device;
extern settings::PrivateProfile* IniFile;

// The settings file's name, in the current directory.
using settings::SettingsFileName;
