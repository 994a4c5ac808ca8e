#include "cli/dry_run.h"

#include <chrono>

#include "display/display_keys.h"
#include "operations/setup_operations.h"
#include "platform/application.h"
#include "platform/pause_clock.h"
#include "platform/std_dispatcher.h"
#include "serial/port_table.h"
#include "serial/virtual_line.h"
#include "sim/in_process_display.h"

namespace cli {
namespace {

// How long a pause waits at most for the line to settle; the simulator answers
// at once, so only a fault of the run itself would take this long.
constexpr auto SettleLimit = std::chrono::seconds(2);

// The open line names the device a real run opens, not the virtual line.
class DeviceAsGiven : public serial::LineTap {
public:
    DeviceAsGiven(std::shared_ptr<serial::LineTap> tap, std::string device)
        : tap_(std::move(tap)), device_(std::move(device))
    {
    }
    void OnLineEvent(const serial::LineEvent& event) noexcept override
    {
        if (event.kind != serial::LineEvent::Kind::Opened) {
            tap_->OnLineEvent(event);
            return;
        }
        try {
            serial::LineEvent opened = event;
            opened.device = device_;
            tap_->OnLineEvent(opened);
        } catch (...) {
            tap_->OnLineEvent(event);
        }
    }

private:
    std::shared_ptr<serial::LineTap> tap_;
    std::string device_;
};

class Silent : public operations::OperationObserver {
public:
    void OnStep(const std::string&) override {}
    void OnOutcome(const operations::Outcome&) override {}
};

// Puts a clock in place for a scope.
class ClockInPlace {
public:
    explicit ClockInPlace(platform::PauseClock& clock) { platform::SetPauseClock(&clock); }
    ~ClockInPlace() { platform::SetPauseClock(nullptr); }
    ClockInPlace(const ClockInPlace&) = delete;
    ClockInPlace& operator=(const ClockInPlace&) = delete;
};

} // namespace

bool TraceDryRun(TVQR& device, const std::vector<std::string>& setUps, const operations::SetUpChoices& choices,
                 std::shared_ptr<serial::LineTap> trace, const std::string& devicePath, std::string& problem)
{
    if (device.PortNo < serial::PortTable::FirstPort || device.PortNo > serial::PortTable::LastPort) {
        problem = "COM" + std::to_string(device.PortNo) + " is no port a set-up could open";
        return false;
    }
    // A display as vqr-sim is on a pseudo-terminal: no handshake lines, each
    // answer in one piece. Its answers are held until a pause lets them come.
    sim::InProcessDisplay display(device.PortNo, sim::BusyLine::None, sim::Pacing::Held);
    display.line()->setModemLines(false);
    display.setKeys(display::currentDisplayKeys());

    const std::shared_ptr<serial::LineTap> kept = device.Tap;
    device.Tap = std::make_shared<DeviceAsGiven>(std::move(trace), devicePath);
    // What a pause lets happen on the line: the packets written before it leave
    // (their trace lines written), then the display's answers to them come in
    // and are handed to the controller, which reads them after the pause as it
    // would.
    const auto dispatcher = std::dynamic_pointer_cast<platform::StdDispatcher>(platform::Application::dispatcher());
    platform::VirtualPauseClock clock([&device, &dispatcher, &display] {
        TCommX* comm = device.Comm.get();
        if (!comm || !comm->IsOpen())
            return;
        comm->WaitTransmitIdle(static_cast<int>(std::chrono::milliseconds(SettleLimit).count()));
        display.releaseAnswers();
        if (dispatcher)
            dispatcher->processUntil([comm] { return comm->InQueueCount() == 0; }, SettleLimit);
    });
    {
        const ClockInPlace inPlace(clock);
        operations::TSetupOperations operations(device);
        Silent silent;
        for (const std::string& name : setUps) {
            const int page = name == "defaults" ? operations::PageCommandDefault
                             : name == "msw"    ? operations::PageMemorySwitches
                                                : operations::PageDisplayInformation;
            operations.RunSetUp(page, choices, silent);
            const operations::RunFacts facts = operations.Facts();
            if (facts.outcome.result != operations::Result::Succeeded) {
                problem = name + " did not end as stored against the simulator";
                break;
            }
        }
    }
    device.Tap = kept;
    return problem.empty();
}

} // namespace cli
