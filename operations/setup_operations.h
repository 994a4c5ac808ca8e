#pragma once
// The tool's operations, the same under the window and the command line: the
// communication test and the set-up of one page. Each opens the display
// controller, runs its sequence, reports one outcome and closes the controller
// again; a failure half-way leaves any setting mode it entered and closes what
// it left open. Everything runs on the thread that calls it, which is the
// user-interface thread of the port objects it makes.
#include <cstdint>
#include <functional>
#include <string>

#include "operations/choices.h"
#include "operations/observer.h"

class TVQR;

namespace operations {

// What the last operation found on the line.
struct RunFacts {
    bool dsrLineFound = false;
    bool ctsLineFound = false;
    bool identified = false;
    std::string model; // the name the display gave when asked (the communication test); empty when none answered
    uint32_t packetsFailed = 0; // packets the port could not write while it was open
    bool modeLeftEntered = false; // a setting mode's exit may not have reached the display
    bool reported = false;
    Outcome outcome;
};

class TSetupOperations {
public:
    explicit TSetupOperations(TVQR& device);

    // Asked before the port is opened and between two commands; when it
    // answers true the operation stops there, leaves the setting mode it
    // entered and reports Interrupted. A command's own pauses are always taken
    // whole: the display drops a command that comes too early, the mode's exit
    // among them. Once the last command that stores something has been sent it
    // is no longer asked: everything was stored, and the outcome says so.
    std::function<bool()> Interrupted;

    // The Communication Test button.
    void RunCommunicationTest(OperationObserver& observer);
    // The Set-Up button with the given page active (PageCommunication ...).
    void RunSetUp(int page, const SetUpChoices& choices, OperationObserver& observer);

    const RunFacts& Facts() const { return facts_; }

    // Leaves a setting mode a failure left entered, if the line still takes the
    // command, and closes the controller. False when a mode's exit may not have
    // reached the display.
    bool CloseLeftOpen();

private:
    struct Stop {};

    void Run(OperationObserver& observer, const std::function<void()>& sequence, const std::function<void()>& failed);
    bool CommunicationTest();
    void CommandDefault(const CommandDefaultChoices& c);
    void MSWSet(const MemorySwitchChoices& c);
    void SerialWrite(const DisplayInformationChoices& c);
    void Greeting();
    void ModeEntered();
    bool MayBeInMode() const;

    void CheckInterrupted();
    void Stopped();
    void Report(BoxKind kind, const std::string& text, Result result, const std::string& details = {});
    void ReportOpenFailure(const std::string& text);
    void NoteLines();
    void NotePacketsFailed();
    uint32_t FailedSoFar() const;
    bool CommandsReachedLine(uint32_t failedBefore, bool writesAccepted);
    void FinishSetUp(uint32_t failedBefore, bool writesAccepted, const std::string& displayText,
                     const std::string& boxText);
    void CloseAfterSending();

    TVQR& device_;
    OperationObserver* observer_ = nullptr;
    RunFacts facts_;
    // This run entered a setting mode; packets that had failed before it did.
    bool modeEntered_ = false;
    uint32_t failedAtModeEntry_ = 0;
};

} // namespace operations
