#pragma once
// What the window decides, under any toolkit: what the settings file loads into
// the controls and what closing writes back, which pages and controls show in
// which mode, when Set-Up can be pressed, the choices a set-up hands to the
// operations, and the busy state of a running operation with its close that is
// never lost. It owns the display controller and the settings file for the
// window's whole run. The toolkit's window hands every control's event to
// Clicked or Changed, which call the handlers below, and answers the View.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "operations/choices.h"
#include "window/view.h"

class TVQR;

namespace serial {
class LineTap;
}
namespace operations {
class TSetupOperations;
}
namespace settings {
class PrivateProfile;
}

namespace window {

// The controls that "Change defaults" enables and "Factory setting" disables.
extern const std::array<Id, 5> ChangeDefaultsControls;

// The window's caption after the user has chosen a page.
std::string CaptionForPage(int page);
// Set-Up stores the active page's settings: there are none on Communication.
bool SetUpEnabled(int page);

// The settings file in the current directory.
std::string SettingsPathInCurrentDirectory();

// Why the window does not start with the settings file at path: it is no text
// the file's format takes, and the window would lose it at the close. Empty
// when it starts (a missing file included); lines end in '\n'.
std::string SettingsFileRefusal(const std::string& path);

// The hints of the port list's items (COM 1 first): the device each port stands
// for and what it is, as the system tells it now. Opens no port.
std::vector<std::string> PortItemHints();
// The hint of one item (0 for COM 1); empty for an index that names none.
std::string PortItemHint(int index);

class FormLogic {
public:
    explicit FormLogic(View& view);
    ~FormLogic();
    FormLogic(const FormLogic&) = delete;
    FormLogic& operator=(const FormLogic&) = delete;

    // Window creation, before the window is placed: makes the controller and
    // loads the settings file at settingsPath into the controls and the controller.
    void FormCreate(const std::string& settingsPath);
    // The controls as the settings file says (also the [Ports] and
    // [DisplayKeys] sections); opens the file, which stays open until FormClose.
    void FactorySetting(const std::string& settingsPath);
    // The user's last choices back into the settings file; nothing when none is open.
    void WriteIniFile();

    // A close asked for by the user or the system. While an operation runs, it is
    // noted and comes when the operation ends (View::CloseSoon); the answer is
    // false and the window stays. Otherwise FormClose runs and the window may go.
    bool CloseAsked();
    // A close request the toolkit would drop while a box is up: noted while an
    // operation runs, carried out when it ends.
    void NoteClose();
    // Frees the controller, writes the settings file and closes it; once.
    void FormClose();

    // The user's own events, from every control (not those from code): a
    // button, check box or radio button clicked; a drop-down list's item chosen
    // or its text typed, another page chosen. Each runs the control's handler
    // below, if it has one.
    void Clicked(Id id);
    void Changed(Id id);

    // The handlers.
    void ChangeMode();         // RadioButton1 or RadioButton2 clicked
    void PageControl1Change(); // another page chosen
    void ComboBox3Change();    // port
    void ComboBox4Change();    // handshake
    void ComboBox5Change();    // bit rate
    // The buttons: each runs its operation unless one runs already or the
    // window has closed.
    void Button1Click(); // Set-Up
    void Button2Click(); // Communication Test

    // The controls' values, as the set-up takes them.
    operations::SetUpChoices SetUpChoices() const;

    // What the port reports of the line goes to the tap (the line trace) in
    // every operation, from now on and from the next FormCreate; null: nowhere.
    void SetLineTap(std::shared_ptr<serial::LineTap> tap);

    // True while a button's operation runs, from before the View's EnterBusy
    // until after its LeaveBusy.
    bool OperationRunning() const { return busy_ != Busy::Idle; }
    // True from the View's EnterBusy until its LeaveBusy begins: the window
    // shows the busy cursor, and as LeaveBusy brings back what lies under the
    // mouse the cursor is its own again.
    bool ShowsBusy() const { return busy_ == Busy::Shown; }
    bool Closed() const { return closed_; }
    // Null before FormCreate and after FormClose.
    TVQR* Device() const { return device_.get(); }
    settings::PrivateProfile* IniFile() const { return iniFile_.get(); }

private:
    class Operation;
    class Observer;

    View& view_;
    std::unique_ptr<TVQR> device_;
    std::unique_ptr<operations::TSetupOperations> operations_;
    std::unique_ptr<settings::PrivateProfile> iniFile_;
    std::shared_ptr<serial::LineTap> tap_;
    enum class Busy : std::uint8_t { Idle, Shown, Leaving };
    Busy busy_ = Busy::Idle;
    // Why the settings file's maker or model name cannot be stored; empty when it can.
    std::string namesProblem_;
    bool closeRequested_ = false;
    bool closed_ = false;
};

} // namespace window
