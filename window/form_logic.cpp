#include "window/form_logic.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "display/vqr.h"
#include "operations/choices_from_settings.h"
#include "operations/lists.h"
#include "operations/messages.h"
#include "operations/setup_operations.h"
#include "serial/port_table.h"
#include "settings/display_keys_section.h"
#include "settings/ports_section.h"
#include "settings/private_profile.h"
#include "settings/stored_settings.h"

namespace window {

const std::array<Id, 5> ChangeDefaultsControls = {Id::Label1, Id::Label2, Id::ComboBox1, Id::ComboBox2,
                                                  Id::CheckBox6};

std::string CaptionForPage(int page)
{
    if (page <= 0 || page >= PageCount)
        return "VQ-R730 setting tool";
    return std::string("VQ-R730 ") + ControlOf(PageId(page)).caption + " setting tool";
}

bool SetUpEnabled(int page)
{
    return page > 0;
}

std::string SettingsPathInCurrentDirectory()
{
    std::error_code error;
    std::filesystem::path dir = std::filesystem::current_path(error);
    if (error)
        dir = ".";
    // As UTF-8 (the settings file's path is, on every platform), with the
    // platform's own separator: a folder's name may have any character.
    const std::u8string path = (dir / settings::SettingsFileName).u8string();
    return std::string(path.begin(), path.end());
}

std::string SettingsFileRefusal(const std::string& path)
{
    const std::string problem = settings::PrivateProfile(path).TextProblem();
    if (problem.empty())
        return {};
    return "Couldn't read the settings file " + path + ": " + problem + ".\n" +
           "Save it as text (ANSI, UTF-8 or Unicode), or move it away to start with the defaults.";
}

namespace {

// An index out of range for its list selects nothing.
int InRange(Id list, int index)
{
    return operations::ItemInRange(index, ControlOf(list).items.size()).value_or(-1);
}

// The settings the controls stand for: those the window writes back, which
// are also the set-up's lists and memory switches; the others as a missing
// file has them.
settings::StoredSettings SettingsOfControls(const View& view)
{
    settings::StoredSettings s;
    s.codePage = view.ItemIndex(Id::ComboBox1);
    s.international = view.ItemIndex(Id::ComboBox2);
    s.poStatus = view.Checked(Id::CheckBox1);
    s.transBuf = view.Checked(Id::CheckBox2);
    s.pass20x2 = view.Checked(Id::CheckBox3);
    s.pass256x64 = view.Checked(Id::CheckBox4);
    s.poMacro = view.Checked(Id::CheckBox5);
    s.emulate41x = view.Checked(Id::RadioButton3);
    s.baudRate = view.ItemIndex(Id::ComboBox5);
    s.portNo = view.ItemIndex(Id::ComboBox3);
    return s;
}

} // namespace

// One button operation: nothing else starts while it runs. When it ends the step
// line is cleared, the window is given back and a close asked for meanwhile
// carried out.
class FormLogic::Operation {
public:
    explicit Operation(FormLogic& form) : form_(form)
    {
        form_.busy_ = Busy::Shown;
        form_.view_.EnterBusy();
    }
    ~Operation()
    {
        try {
            form_.view_.ShowStep({});
        } catch (...) {
        }
        form_.busy_ = Busy::Leaving;
        try {
            form_.view_.LeaveBusy();
        } catch (...) {
        }
        form_.busy_ = Busy::Idle;
        if (form_.closeRequested_)
            form_.view_.CloseSoon();
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

private:
    FormLogic& form_;
};

// The window hears of an operation: its steps on the step line, its outcome in a
// box, for which the step line makes way.
class FormLogic::Observer : public operations::OperationObserver {
public:
    explicit Observer(View& view) : view_(view) {}
    void OnStep(const std::string& text) override { view_.ShowStep(text); }
    void OnOutcome(const operations::Outcome& outcome) override
    {
        view_.ShowStep({});
        view_.ShowBox(outcome.kind, outcome.text, outcome.details);
    }

private:
    View& view_;
};

FormLogic::FormLogic(View& view) : view_(view) {}

FormLogic::~FormLogic() = default;

void FormLogic::FormCreate(const std::string& settingsPath)
{
    device_ = std::make_unique<TVQR>();
    device_->Tap = tap_;
    operations_ = std::make_unique<operations::TSetupOperations>(*device_);
    FactorySetting(settingsPath);
}

void FormLogic::FactorySetting(const std::string& settingsPath)
{
    iniFile_ = std::make_unique<settings::PrivateProfile>(settingsPath);
    settings::LoadPorts(*iniFile_);
    settings::LoadDisplayKeys(*iniFile_);
    const settings::StoredSettings stored = settings::ReadStoredSettings(*iniFile_);

    // Factory mode: "Factory setting" preselected, and the Display Information page.
    const bool factory = stored.writeSerial;
    view_.SetChecked(Id::RadioButton1, !factory);
    view_.SetChecked(Id::RadioButton2, factory);
    for (Id id : ChangeDefaultsControls)
        view_.SetEnabled(id, !factory);
    view_.SetVisible(Id::TabSheet4, factory);

    view_.SetText(Id::Edit4, stored.makerName);
    view_.SetText(Id::Edit5, stored.modelName);
    namesProblem_ = !stored.makerNameProblem.empty() ? stored.makerNameProblem : stored.modelNameProblem;
    // Empty: its prompt is the field's cue, never its text.
    view_.SetText(Id::Edit6, std::string());

    view_.SetItemIndex(Id::ComboBox1, InRange(Id::ComboBox1, stored.codePage));
    view_.SetItemIndex(Id::ComboBox2, InRange(Id::ComboBox2, stored.international));
    view_.SetChecked(Id::CheckBox1, stored.poStatus);
    view_.SetChecked(Id::CheckBox2, stored.transBuf);
    view_.SetChecked(Id::CheckBox3, stored.pass20x2);
    view_.SetChecked(Id::CheckBox4, stored.pass256x64);
    view_.SetChecked(Id::CheckBox5, stored.poMacro);
    view_.SetChecked(Id::RadioButton3, stored.emulate41x);
    view_.SetChecked(Id::RadioButton4, !stored.emulate41x);

    // The technician's switches: the Command default page, the initialisation
    // check box (whatever the mode said) and the macro check box.
    view_.SetVisible(Id::TabSheet2, stored.commandDefault);
    view_.SetEnabled(Id::CheckBox6, stored.enableWithInit);
    view_.SetVisible(Id::CheckBox5, stored.enableMaceo);

    view_.SetItemIndex(Id::ComboBox5, InRange(Id::ComboBox5, stored.baudRate));
    ComboBox5Change();
    view_.SetItemIndex(Id::ComboBox3, InRange(Id::ComboBox3, stored.portNo));
    ComboBox3Change();

    // The line parameters the window shows read-only.
    device_->SetCharSize(stored.charSize);
    view_.SetText(Id::Edit1, std::to_string(stored.charSize));
    const TCommParityBits parity = settings::ParityFromText(stored.parityBits);
    device_->SetParityBit(parity);
    view_.SetText(Id::Edit3, settings::ParityText(parity));
    const TCommStopBits stop = settings::StopBitsFromText(stored.stopBits);
    device_->SetStopBit(stop);
    view_.SetText(Id::Edit2, settings::StopBitsText(stop));
    view_.SetActivePage(0);
}

void FormLogic::WriteIniFile()
{
    if (!iniFile_)
        return;
    // A file that cannot be written stays as it was, and the user is told
    // once: the choices of this session are not kept.
    if (!settings::WriteLastSettings(*iniFile_, SettingsOfControls(view_)))
        view_.ShowBox(operations::BoxKind::Error,
                      "Couldn't save the settings to " + iniFile_->path() + "." + operations::text::CR +
                          iniFile_->WriteError(),
                      "");
}

void FormLogic::SetLineTap(std::shared_ptr<serial::LineTap> tap)
{
    tap_ = std::move(tap);
    if (device_)
        device_->Tap = tap_;
}

bool FormLogic::CloseAsked()
{
    if (OperationRunning()) {
        // The controller is in use: the window closes when the operation ends.
        closeRequested_ = true;
        return false;
    }
    FormClose();
    return true;
}

void FormLogic::NoteClose()
{
    if (OperationRunning())
        closeRequested_ = true;
}

void FormLogic::FormClose()
{
    if (closed_)
        return;
    closed_ = true;
    operations_.reset();
    try {
        device_.reset();
    } catch (...) {
    }
    WriteIniFile();
    iniFile_.reset();
}

void FormLogic::Clicked(Id id)
{
    switch (id) {
    case Id::Button1:
        Button1Click();
        break;
    case Id::Button2:
        Button2Click();
        break;
    case Id::RadioButton1:
    case Id::RadioButton2:
        ChangeMode();
        break;
    default:
        break;
    }
}

void FormLogic::Changed(Id id)
{
    switch (id) {
    case Id::PageControl1:
        PageControl1Change();
        break;
    case Id::ComboBox3:
        ComboBox3Change();
        break;
    case Id::ComboBox4:
        ComboBox4Change();
        break;
    case Id::ComboBox5:
        ComboBox5Change();
        break;
    default:
        break;
    }
}

void FormLogic::ChangeMode()
{
    const bool on = view_.Checked(Id::RadioButton1);
    for (Id id : ChangeDefaultsControls)
        view_.SetEnabled(id, on);
}

void FormLogic::PageControl1Change()
{
    const int page = view_.ActivePage();
    view_.SetCaption(CaptionForPage(page));
    view_.SetEnabled(Id::Button1, SetUpEnabled(page));
}

void FormLogic::ComboBox3Change()
{
    if (device_)
        device_->SetPortNo(view_.ItemIndex(Id::ComboBox3) + 1);
}

void FormLogic::ComboBox4Change()
{
    static constexpr std::array<TCommFlowCtrls, 4> flows = {cfcDtrDsr, cfcRtsCts, cfcXonXoff, cfcNone};
    const auto i = operations::ItemInRange(view_.ItemIndex(Id::ComboBox4), flows.size());
    if (device_ && i)
        device_->SetFlowCtrl(flows[static_cast<size_t>(*i)]);
}

void FormLogic::ComboBox5Change()
{
    const auto i = operations::ItemInRange(view_.ItemIndex(Id::ComboBox5), operations::BitRates.size());
    if (device_ && i)
        device_->SetBitRate(operations::BitRates[static_cast<size_t>(*i)]);
}

void FormLogic::Button2Click()
{
    if (OperationRunning() || closed_ || !operations_)
        return;
    Operation operation(*this);
    Observer observer(view_);
    operations_->RunCommunicationTest(observer);
}

void FormLogic::Button1Click()
{
    if (OperationRunning() || closed_ || !operations_)
        return;
    Operation operation(*this);
    Observer observer(view_);
    operations_->RunSetUp(view_.ActivePage(), SetUpChoices(), observer);
}

operations::SetUpChoices FormLogic::SetUpChoices() const
{
    operations::ChoiceOverrides given;
    given.factorySetting = view_.Checked(Id::RadioButton2);
    given.initialize = view_.Checked(Id::CheckBox6);
    given.makerName = operations::GivenText{view_.Text(Id::Edit4)};
    given.modelName = operations::GivenText{view_.Text(Id::Edit5)};
    given.serialNumber = view_.Text(Id::Edit6);
    operations::SetUpChoices choices = operations::SetUpChoicesFrom(SettingsOfControls(view_), given);
    // The names are the file's (their fields are read-only): what the file
    // held that they cannot store goes with them.
    choices.displayInformation.settingsProblem = namesProblem_;
    return choices;
}

} // namespace window
