#include "operations/setup_operations.h"

#include <initializer_list>
#include <string>
#include <utility>

#include "display/vqr.h"
#include "operations/display_information_check.h"
#include "operations/lists.h"
#include "operations/messages.h"
#include "platform/application.h"
#include "serial/failed_open.h"

namespace operations {
namespace {

std::string MemorySwitchPattern(std::initializer_list<bool> bits)
{
    std::string pattern;
    for (bool b : bits)
        pattern += b ? '1' : '0';
    pattern.resize(8, '2');
    return pattern;
}

// For the length of one operation the controller's steps also go to the
// observer; a hook the controller had before keeps hearing them.
class StepHook {
public:
    StepHook(TVQR& device, OperationObserver& observer) : device_(device), previous_(device.OnStep)
    {
        device_.OnStep = [previous = previous_, &observer](const std::string& text) {
            observer.OnStep(text);
            if (previous)
                previous(text);
        };
    }
    ~StepHook() { device_.OnStep = std::move(previous_); }
    StepHook(const StepHook&) = delete;
    StepHook& operator=(const StepHook&) = delete;

private:
    TVQR& device_;
    std::function<void(const std::string&)> previous_;
};

} // namespace

TSetupOperations::TSetupOperations(TVQR& device) : device_(device) {}

// ---- the two buttons ----

// The opening both buttons share: a fresh run for observer, the controller
// closed from any run before, and a stop asked for before anything is sent.
// A stop is reported as such; any other failure goes to failed.
void TSetupOperations::Run(OperationObserver& observer, const std::function<void()>& sequence,
                           const std::function<void()>& failed)
{
    observer_ = &observer;
    facts_ = {};
    StepHook hook(device_, observer);
    modeEntered_ = false;
    CloseLeftOpen();
    try {
        CheckInterrupted();
        sequence();
    } catch (const Stop&) {
        Stopped();
    } catch (...) {
        failed();
    }
}

void TSetupOperations::RunCommunicationTest(OperationObserver& observer)
{
    Run(
        observer,
        [this] {
            if (!device_.Open()) {
                ReportOpenFailure(text::OpenFailure(device_.PortNo));
                return;
            }
            CheckInterrupted();
            device_.Initialize();
            CheckInterrupted();
            device_.GetConnectionLine();
            NoteLines();
            CheckInterrupted();
            if (device_.Identified) {
                const std::string model = device_.DisplayInfo(0x43);
                facts_.model = model;
                CheckInterrupted();
                if (model == text::ExpectedModel) {
                    Greeting();
                    Report(BoxKind::Information, text::Identified(model), Result::Succeeded);
                } else {
                    Report(BoxKind::Error, text::NoCommunication, Result::NotFound);
                }
            } else if (device_.DsrLineFound || device_.CtsLineFound) {
                Greeting();
                Report(BoxKind::Information, text::NotIdentified, Result::NotIdentified);
            } else {
                Report(BoxKind::Error, text::NoCommunication, Result::NotFound);
            }
            CloseAfterSending();
        },
        [this] {
            CloseLeftOpen();
            Report(BoxKind::Error, text::OpenFailure(device_.PortNo), Result::Failed);
        });
}

void TSetupOperations::RunSetUp(int page, const SetUpChoices& choices, OperationObserver& observer)
{
    Run(
        observer,
        [this, page, &choices] {
            if (page == PageDisplayInformation) {
                const std::string problem = DisplayInformationProblem(choices.displayInformation);
                if (!problem.empty()) {
                    Report(BoxKind::Error, text::DisplayInformationRefused + text::CR + problem, Result::Refused);
                    return;
                }
            }
            if (!device_.Open()) {
                ReportOpenFailure(text::Failed);
                return;
            }
            if (page >= PageCommandDefault && page <= PageDisplayInformation) {
                CheckInterrupted();
                if (CommunicationTest()) {
                    CheckInterrupted();
                    if (page == PageCommandDefault)
                        CommandDefault(choices.commandDefault);
                    else if (page == PageMemorySwitches)
                        MSWSet(choices.memorySwitches);
                    else
                        SerialWrite(choices.displayInformation);
                } else {
                    Report(BoxKind::Error, text::NotFound, Result::NotFound);
                }
            }
            CloseAfterSending();
        },
        [this] {
            // A mode still entered is left here, and whether that worked says it
            // all; a mode whose exit was already sent may have lost it on the line.
            const bool exitSent = !device_.UserModeActive && !device_.FactoryModeActive;
            const bool exitMayBeLost = exitSent && MayBeInMode();
            const bool left = CloseLeftOpen();
            Report(BoxKind::Error, !left || exitMayBeLost ? text::FailedInMode : text::Failed, Result::Failed);
        });
}

// ---- the set-up steps ----

bool TSetupOperations::CommunicationTest()
{
    device_.GetConnectionLine();
    NoteLines();
    return device_.Identified || device_.CtsLineFound || device_.DsrLineFound;
}

void TSetupOperations::CommandDefault(const CommandDefaultChoices& c)
{
    const uint32_t failedBefore = FailedSoFar();
    bool accepted = true;
    if (c.initialize) {
        device_.InitFactoryDefault();
        CheckInterrupted();
    }
    if (c.changeDefaults) {
        if (c.codeTable)
            accepted &= device_.SelectCodePage(CodeTableParameter(*c.codeTable));
        accepted &= device_.SelectInternatSet(c.international);
        CheckInterrupted();
        device_.Customize(false);
        CheckInterrupted();
        device_.InitLoadArea(true);
    } else if (c.factorySetting) {
        if (!c.initialize) {
            device_.InitFactoryDefault();
            CheckInterrupted();
        }
        device_.Customize(false);
        CheckInterrupted();
        device_.InitLoadArea(false);
    }
    // Stored: no more stopping.
    FinishSetUp(failedBefore, accepted, text::CommandDefaultDone, text::CommandDefaultDone);
}

void TSetupOperations::MSWSet(const MemorySwitchChoices& c)
{
    const uint32_t failedBefore = FailedSoFar();
    device_.UserModeIn();
    ModeEntered();
    CheckInterrupted();
    device_.WriteMSW(1, MemorySwitchPattern({c.powerOnStatus, c.smallBuffer}));
    CheckInterrupted();
    device_.WriteMSW(5, MemorySwitchPattern({c.pass20x2, c.pass256x64, c.macro, !c.emulate41x}));
    CheckInterrupted();
    device_.UserModeOut();
    // Stored and the mode left: no more stopping.
    FinishSetUp(failedBefore, true, text::MemorySwitchesOnDisplay, text::MemorySwitchesDone);
}

void TSetupOperations::SerialWrite(const DisplayInformationChoices& c)
{
    // RunSetUp refused fields that cannot be stored before the port was opened.
    const uint32_t failedBefore = FailedSoFar();
    bool accepted = true;
    device_.FactoryModeIn();
    ModeEntered();
    CheckInterrupted();
    accepted &= device_.SetKAVELNV("#1", *c.makerName);
    CheckInterrupted();
    accepted &= device_.SetKAVELNV("#2", *c.modelName);
    CheckInterrupted();
    accepted &= device_.SetKAVELNV("#3", *c.serialNumber);
    CheckInterrupted();
    device_.FactoryModeOut();
    // Stored and the mode left: no more stopping.
    FinishSetUp(failedBefore, accepted, text::DisplayInformationOnDisplay, text::DisplayInformationDone);
}

void TSetupOperations::Greeting()
{
    platform::Application::ProcessMessages();
    device_.TransString(text::GreetingFirstLine);
    device_.CR();
    device_.LF();
    device_.TransString(text::GreetingSecondLine);
}

void TSetupOperations::ModeEntered()
{
    if (!modeEntered_)
        failedAtModeEntry_ = FailedSoFar();
    modeEntered_ = true;
}

// A mode this run entered, and a packet lost since then (the mode's exit may be
// among them).
bool TSetupOperations::MayBeInMode() const
{
    if (!modeEntered_)
        return false;
    return !device_.Comm || !device_.Comm->IsOpen() || FailedSoFar() != failedAtModeEntry_ ||
           device_.Comm->TransmitPending() != 0;
}

// ---- interruption ----

void TSetupOperations::CheckInterrupted()
{
    if (Interrupted && Interrupted())
        throw Stop{};
}

void TSetupOperations::Stopped()
{
    const bool left = CloseLeftOpen();
    Report(BoxKind::Error, left ? text::Interrupted : text::InterruptedInMode, Result::Interrupted);
}

// ---- reporting ----

void TSetupOperations::Report(BoxKind kind, const std::string& text, Result result, const std::string& details)
{
    facts_.reported = true;
    facts_.outcome = Outcome{kind, text, result, details};
    observer_->OnOutcome(facts_.outcome);
}

// The box's text stays as it is; the details say what COMn stands for and why
// it could not be opened, with the adapters that are present.
void TSetupOperations::ReportOpenFailure(const std::string& text)
{
    std::string details;
    try {
        details = serial::explainOpenFailure(device_.LastOpenFailure);
    } catch (...) {
    }
    Report(BoxKind::Error, text, Result::OpenFailed, details);
}

void TSetupOperations::NoteLines()
{
    facts_.dsrLineFound = device_.DsrLineFound;
    facts_.ctsLineFound = device_.CtsLineFound;
    facts_.identified = device_.Identified;
}

void TSetupOperations::NotePacketsFailed()
{
    if (device_.Comm)
        facts_.packetsFailed = device_.Comm->FailedPackets();
}

// ---- the line ----

uint32_t TSetupOperations::FailedSoFar() const
{
    return device_.Comm ? device_.Comm->FailedPackets() : 0;
}

bool TSetupOperations::CommandsReachedLine(uint32_t failedBefore, bool writesAccepted)
{
    if (!writesAccepted || !device_.Comm || !device_.Comm->IsOpen())
        return false;
    // Every command is followed by a drain, so this wait is short; it bounds the
    // case of a line that holds the last packet.
    device_.Comm->WaitTransmitIdle(device_.Comm->TimeOutTrans() + 1000);
    return device_.Comm->TransmitPending() == 0 && device_.Comm->FailedPackets() == failedBefore;
}

// The end of every set-up: the confirmation on the display and in the outcome,
// or the failure when the commands never reached the line.
void TSetupOperations::FinishSetUp(uint32_t failedBefore, bool writesAccepted, const std::string& displayText,
                                   const std::string& boxText)
{
    if (!CommandsReachedLine(failedBefore, writesAccepted)) {
        // The line was lost in a setting mode: its exit may not have reached the display.
        const bool inMode = MayBeInMode();
        facts_.modeLeftEntered = facts_.modeLeftEntered || inMode;
        Report(BoxKind::Error, inMode ? text::FailedInMode : text::Failed, Result::Failed);
        return;
    }
    device_.TransString(displayText);
    platform::Application::ProcessMessages();
    Report(BoxKind::Information, boxText, Result::Succeeded);
}

// Closing purges what is still queued for the line: the confirmation text on the
// display would be lost when the box was answered at once (a held Enter key).
void TSetupOperations::CloseAfterSending()
{
    if (device_.Comm && device_.Comm->IsOpen())
        device_.Comm->WaitTransmitIdle(device_.Comm->TimeOutTrans());
    NotePacketsFailed();
    device_.close();
}

bool TSetupOperations::CloseLeftOpen()
{
    if (!device_.Opened) {
        // Mode flags without an open line are stale: the next operation enters afresh.
        device_.FactoryModeActive = false;
        device_.UserModeActive = false;
        return true;
    }
    bool left = true;
    if (device_.FactoryModeActive || device_.UserModeActive) {
        const uint32_t failedBefore = FailedSoFar();
        try {
            if (device_.FactoryModeActive)
                device_.FactoryModeOut();
            if (device_.UserModeActive)
                device_.UserModeOut();
            left = CommandsReachedLine(failedBefore, true);
        } catch (...) {
            left = false;
        }
    }
    NotePacketsFailed();
    try {
        device_.close();
    } catch (...) {
    }
    device_.Opened = false;
    device_.FactoryModeActive = false;
    device_.UserModeActive = false;
    facts_.modeLeftEntered = facts_.modeLeftEntered || !left;
    return left;
}

} // namespace operations
