/*
 * Carries one vqr-setup command from its arguments to its exit status. Run picks the command; the
 * sending ones go through RunOperation, which lays the options over the settings, plans the
 * set-ups against the record and then sends them in turn. Around each set-up the order is fixed:
 * the record is marked begun, the display is written, the record is ended, then the log and the
 * output follow. A copy of the run's progress is kept under a mutex in secondStop_, from which
 * SecondStopJson can still report a run that is cut short. With --json standard output carries the
 * JSON object, while messages go to the error stream.
 */
#include "cli/setup_program.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>

#include "cli/arguments.h"
#include "cli/dry_run.h"
#include "cli/exit_codes.h"
#include "cli/json_writer.h"
#include "cli/production_log.h"
#include "cli/run_report.h"
#include "cli/state_record.h"
#include "cli/text_encoding.h"
#include "display/display_keys.h"
#include "display/line_trace.h"
#include "operations/choices_from_settings.h"
#include "operations/display_information_check.h"
#include "operations/lists.h"
#include "operations/messages.h"
#include "operations/setup_operations.h"
#include "serial/failed_open.h"
#include "serial/port_discovery.h"
#include "serial/port_table.h"
#include "settings/display_keys_section.h"
#include "settings/ports_section.h"
#include "settings/stored_settings.h"

namespace cli {
namespace {

// The form of --json's objects, as cli/vqr-setup-output.schema.json has it.
constexpr int SchemaVersion = 1;

// Going through char8_t makes the path library take the bytes as UTF-8, whatever the narrow
// encoding of the platform is.
std::filesystem::path PathOf(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Steps go to standard error as the window's step line shows them, the opening
// with the device it opens; the outcome is kept for the end of the run.
class Reporter : public operations::OperationObserver {
public:
    // opening_ has to equal the step text of the operations letter for letter, because OnStep
    // finds the opening step by comparing the two. If that wording changes elsewhere, the device
    // silently drops out of the line.
    Reporter(std::ostream& err, bool quiet, int portNo, const std::string& device)
        : err_(err), quiet_(quiet), opening_("Opening COM " + std::to_string(portNo) + "..."), device_(device)
    {
    }
    void OnStep(const std::string& text) override
    {
        if (quiet_)
            return;
        // For port 3 on /dev/ttyUSB0 the text "Opening COM 3..." loses its three dots and is
        // printed as "Opening COM 3 (/dev/ttyUSB0)...". The flush shows a step while it is still
        // running.
        if (text == opening_ && !device_.empty())
            err_ << Utf8FromDisplay(opening_.substr(0, opening_.size() - 3)) << " (" << ValidUtf8(device_) << ")..."
                 << std::endl;
        else
            err_ << Utf8FromDisplay(text) << std::endl;
    }
    // Nothing to do here: RunOperation takes the outcome from operations.Facts() once the
    // operation has returned.
    void OnOutcome(const operations::Outcome&) override {}

private:
    std::ostream& err_;
    bool quiet_;
    std::string opening_;
    std::string device_;
};

// The settings a run starts from: the named file, or a missing file's defaults;
// the warnings name the values of the file that were not taken.
struct Start {
    settings::StoredSettings stored;
    // Not empty when the file was refused; stored then holds nothing that was read, so callers
    // test this first.
    std::string error;
    std::vector<std::string> warnings;
};

// Besides its result this sets the process-wide port table and display keys. It therefore has to
// run before anything looks up a device path, and before --device replaces an entry of that table.
Start ReadSettings(const std::optional<std::string>& path)
{
    Start start;
    if (!path) {
        // The table outlives a single call, so without a file its entries are cleared one by one
        // and no path from an earlier read stays behind.
        for (int n = serial::PortTable::FirstPort; n <= serial::PortTable::LastPort; ++n)
            serial::PortTable::setDevicePath(n, {});
        serial::PortTable::setSettingsFile({});
        display::setDisplayKeys(display::defaultDisplayKeys());
        return start;
    }
    // One read of the file, refused at once when it is no regular file: a FIFO
    // would otherwise be waited on for ever.
    std::string bytes;
    // Cleared first, so that a value found after the failed read belongs to that read. Zero then
    // means the file was refused without a system error, which is reported as "no regular file".
    errno = 0;
    if (!settings::ReadRegularFile(*path, bytes)) {
        // Copied at once, since the check for a missing file may change errno itself.
        const int error = errno;
        if (settings::ProfileFileMissing(*path))
            start.error = "--settings " + *path + " does not exist";
        else
            start.error = "--settings cannot read " + *path + ": " +
                          (error != 0 ? std::string(std::strerror(error)) : std::string("no regular file"));
        return start;
    }
    // A file that is no text (NUL bytes without a UTF-16 mark, broken UTF-16) is
    // refused rather than read as defaults.
    const std::string problem = settings::ProfileTextProblem(bytes);
    if (!problem.empty()) {
        start.error = "--settings " + *path + " cannot be read as a settings file: " + problem;
        return start;
    }
    // Ports, display keys and settings are all taken from these same bytes, so a file rewritten in
    // the meantime cannot give a mixture of old and new.
    const settings::PrivateProfile ini = settings::PrivateProfile::SnapshotOf(*path, bytes);
    settings::LoadPorts(ini);
    settings::LoadDisplayKeys(ini);
    std::vector<settings::SettingsProblem> problems;
    start.stored = settings::ReadStoredSettings(ini, &problems);
    // A value that was not taken does not stop the run; it becomes a warning that names the file.
    for (const settings::SettingsProblem& p : problems)
        start.warnings.push_back(*path + ": " + p.text);
    return start;
}

// The settings with the options given over them.
operations::SetUpChoices Choices(const settings::StoredSettings& s, const Invocation& inv)
{
    operations::ChoiceOverrides given;
    given.codeTable = inv.codeTable;
    given.international = inv.international;
    given.factorySetting = inv.factorySetting;
    // The option is negative and the choice positive, hence the inversion. The value is assigned
    // in either case, so a run without the option asks for the initialization.
    given.initialize = !inv.noInit;
    given.powerOnStatus = inv.powerOnStatus;
    given.smallBuffer = inv.smallBuffer;
    given.pass20x2 = inv.pass20x2;
    given.pass256x64 = inv.pass256x64;
    given.macro = inv.macro;
    given.emulate41x = inv.emulate41x;
    // The wrapper is set only when the option was given. A name given as empty text thus stays
    // distinct from one not given at all, for which the settings still count.
    if (inv.makerName)
        given.makerName = operations::GivenText{inv.makerName};
    if (inv.modelName)
        given.modelName = operations::GivenText{inv.modelName};
    given.serialNumber = inv.serialNumber;
    return operations::SetUpChoicesFrom(s, given);
}

} // namespace

SetupProgram::SetupProgram(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
SetupProgram::~SetupProgram() = default;

// Returns the status along with saying the message, so that a caller can end with "return
// Usage(...)". The hint at --help is dropped for refusals that no other spelling of the arguments
// would cure, such as a log held open or a record that cannot be used.
int SetupProgram::Usage(const std::string& message, bool argumentsHint)
{
    err_ << "vqr-setup: " << message << "\n" << (argumentsHint ? "Try 'vqr-setup --help'.\n" : "") << std::flush;
    // json_ is used and not the invocation, because there is no invocation when the arguments
    // themselves were refused.
    if (json_)
        out_ << JsonObject()
                    .number("schema_version", SchemaVersion)
                    .text("error", message)
                    .number("exit_status", ExitUsage)
                    .str()
             << std::endl;
    return ExitUsage;
}

// The requests are tried in a fixed order and the first that applies ends the run: help, version,
// the lists, then the command. Help together with a command therefore sends nothing.
int SetupProgram::Run(const std::vector<std::string>& args)
{
    // Said before the arguments are checked: a refusal of them is an object too.
    json_ = std::find(args.begin(), args.end(), "--json") != args.end();
    const ParsedArguments parsed = ParseArguments(args);
    if (!parsed.invocation)
        return Usage(parsed.error);
    // Refers into parsed, which lives until Run returns. RunOperation keeps a pointer to it in its
    // RunSoFar, so it must not be made a shorter-lived copy.
    const Invocation& inv = *parsed.invocation;
    if (inv.help) {
        out_ << UsageText();
        return ExitSucceeded;
    }
    if (inv.version) {
        out_ << VersionText();
        return ExitSucceeded;
    }
    if (inv.listCodeTables || inv.listInternational) {
        // Both lists may be asked for at once and are then printed one after the other.
        if (inv.listCodeTables)
            out_ << CodeTableList();
        if (inv.listInternational)
            out_ << InternationalList();
        out_ << std::flush;
        return ExitSucceeded;
    }
    if (inv.command == "ports")
        return ListPorts(inv);
    if (inv.command == "status")
        return ShowStatus(inv);
    // What remains is test, apply and the single set-ups, which share one path.
    return RunOperation(inv);
}

int SetupProgram::InterruptedStatus() const
{
    // Follows the shell's convention of 128 plus the signal: SIGINT, 2, gives 130 and SIGTERM, 15,
    // gives 143. Without a handler to ask, or with no signal noted, the general status stands in.
    const int sig = StopSignal ? StopSignal() : 0;
    return sig > 0 ? 128 + sig : ExitInterrupted;
}

// Has three stages: gather and check the inputs, plan the set-ups against the record, then send
// them. A refusal in the first two returns before the operations object exists, so the display has
// received nothing by then.
int SetupProgram::RunOperation(const Invocation& inv)
{
    const Start start = ReadSettings(inv.settingsPath);
    if (!start.error.empty())
        return Usage(ValidUtf8(start.error));
    for (const std::string& warning : start.warnings)
        err_ << "vqr-setup: warning: " << ValidUtf8(warning) << std::endl;
    const settings::StoredSettings& s = start.stored;
    std::unique_ptr<ProductionLog> log;
    // --check sends nothing and so has nothing to log; the file is not even opened for it.
    if (inv.logPath && !inv.check) {
        log = std::make_unique<ProductionLog>(*inv.logPath);
        if (!log->ok())
            return Usage("--log " + log->error(), !log->heldOpen());
        // Does not look at --quiet, so a run that stands still waiting for the log says why.
        log->OnWait = [this](const std::string& text) { err_ << "vqr-setup: " << ValidUtf8(text) << std::endl; };
    }
    std::shared_ptr<display::LineTrace> trace;
    // The trace is opened before the settings are applied to the device, and a file that cannot be
    // opened refuses the run instead of leaving it untraced.
    if (inv.tracePath) {
        std::string error;
        trace = display::LineTrace::OpenFile(*inv.tracePath, error);
        if (!trace)
            return Usage("--trace " + error);
    }
    // Assigned even when there is no trace, which takes away a tap that device_ may still hold.
    // The pointer is shared so that this method can ask about write errors later.
    device_.Tap = trace;
    // A trace that stops is worth a warning only; it does not change the exit status.
    const auto sayTraceStopped = [&] {
        if (trace && trace->failed())
            err_ << "warning: the trace stopped, " << trace->writeError() << std::endl;
    };

    // The line parameters, as the window hands them to the controller.
    // The file's port is the window's list's item: COM 1 first; one out of range is none.
    constexpr size_t portItems = serial::PortTable::LastPort - serial::PortTable::FirstPort + 1;
    // The stored number counts from zero: item 0 is the first port and item 2 the third. An item
    // outside the list gives no value and leads to port 0 below.
    const std::optional<int> portItem = operations::ItemInRange(s.portNo, portItems);
    // The option wins over the file, and 0 stands for no port chosen by either.
    int portNo = inv.portNo.value_or(portItem ? serial::PortTable::FirstPort + *portItem : 0);
    if (inv.devicePath) {
        // A device path needs an entry in the port table to go through. Without a chosen port it
        // borrows number 1, and the table's own path for that number is replaced for this process.
        if (portNo == 0)
            portNo = 1;
        serial::PortTable::setDevicePath(portNo, *inv.devicePath);
    }
    device_.SetPortNo(portNo);
    // The file holds the rate as an index into BitRates, while the option holds the rate itself.
    // An index out of range sets nothing, so device_ keeps the rate it had.
    if (inv.bitRate)
        device_.SetBitRate(*inv.bitRate);
    else if (const auto i = operations::ItemInRange(s.baudRate, operations::BitRates.size()))
        device_.SetBitRate(operations::BitRates[static_cast<size_t>(*i)]);
    // These three fall back to the file's values one by one, so a single option can change the
    // parity and leave the rest as stored.
    device_.SetCharSize(inv.dataBits.value_or(s.charSize));
    device_.SetParityBit(inv.parity.value_or(settings::ParityFromText(s.parityBits)));
    device_.SetStopBit(inv.stopBits.value_or(settings::StopBitsFromText(s.stopBits)));

    const operations::SetUpChoices choices = Choices(s, inv);
    const std::vector<std::string> setUps = inv.command == "test" ? std::vector<std::string>{"test"} : SetUpsOf(inv);
    // Checked only when those names are to be sent, so that a bad name in the file does not stop a
    // run that leaves them alone.
    if (std::find(setUps.begin(), setUps.end(), "maker-area") != setUps.end()) {
        // The arguments were checked as they were read; the settings file's names only now.
        const std::string problem = operations::DisplayInformationProblem(choices.displayInformation);
        if (!problem.empty())
            return Usage("--settings " + ValidUtf8(inv.settingsPath.value_or("")) + ": " + problem);
    }
    // What is printed, sent and logged names one port and one device.
    const std::string port = "COM" + std::to_string(device_.PortNo);
    // Looked up through the number device_ holds, after --device has had its say, so that the
    // record, the log and the messages agree on the path.
    const std::string device = serial::PortTable::devicePath(device_.PortNo);
    const std::string portGiven = inv.devicePath.value_or(port);

    // What the record has of this display, and what each set-up would send.
    std::optional<StateFile> state;
    // A test stores nothing on the display, so it neither reads nor writes the record.
    if (inv.command != "test") {
        // An empty default means that no place was found, with the reason in NoDefaultState. An
        // explicit --state takes precedence over both.
        const std::string path = inv.statePath.value_or(DefaultState);
        if (path.empty() && !inv.statePath && !NoDefaultState.empty()) {
            // No place for the record is no reason to send without one: a later
            // run would know nothing of this one.
            const std::string error = "no record can be kept: " + NoDefaultState +
                                      "; nothing was sent: give --state FILE, or --state none to run without a "
                                      "record";
            // --check goes on after a warning, since it sends nothing; its set-ups then show as
            // having no earlier values.
            if (!inv.check)
                return CannotRecord(error);
            err_ << "warning: " << ValidUtf8(error) << std::endl;
        }
        // With "none" state stays empty, and that alone switches off the begin and end steps
        // further down.
        if (!path.empty() && path != "none")
            state.emplace(path);
    }
    LoadedRecord loaded;
    if (state) {
        // Comes before the load, so that a settings, log or trace file given by mistake is refused
        // by name and not taken for a damaged record.
        const std::string refusal = StateFileRefusal(inv, state->path());
        if (!refusal.empty())
            return Usage(ValidUtf8(refusal), false);
        loaded = state->load();
        if (!loaded.refused.empty())
            return Usage(ValidUtf8(loaded.refused), false);
        // A run that sends says so once it has kept the damaged file beside it.
        if (!loaded.warning.empty() && inv.check)
            err_ << "warning: " << ValidUtf8(loaded.warning) << std::endl;
    }
    // The key joins the port number and the device path, so the same port with another device
    // behind it is looked up as another display.
    const std::string key = state ? DisplayKey(device_.PortNo, device) : std::string();
    const StateRecord& recorded = loaded.record;
    // Read back from device_ once the options and settings are in place, so it shows what the line
    // really uses. It is kept for information: the comparison for an unchanged set-up looks at the
    // values alone, so a new bit rate does not cause a resend.
    const NamedValues line{{"baud", std::to_string(device_.BitRate)},
                           {"data_bits", std::to_string(device_.CharSize)},
                           {"parity", settings::ParityText(device_.ParityBit)},
                           {"stop_bits", settings::StopBitsText(device_.StopBit)}};
    std::vector<Planned> planned;
    // A set-up is skipped only under apply without --force, and only when its entry has ended and
    // holds the same values. If the record has macro=off and the plan macro=on, it is sent. A
    // command for a single set-up sends even when nothing differs.
    for (const std::string& name : setUps) {
        Planned p{name, SetUpValues(name, choices), std::nullopt, false};
        if (const auto display = recorded.find(key); state && display != recorded.end())
            if (const auto entry = display->second.setUps.find(name); entry != display->second.setUps.end())
                p.before = entry->second;
        // A set-up begun and never ended is not known: it is sent again.
        p.unchanged = inv.command == "apply" && !inv.force && p.before && !p.before->begun &&
                      SameValues(p.before->values, p.values);
        planned.push_back(std::move(p));
    }
    if (inv.check && trace) {
        // What would be sent, traced from the simulator in place of the display.
        std::vector<std::string> sent;
        for (const Planned& p : planned)
            if (!p.unchanged)
                sent.push_back(p.name);
        std::string problem;
        // With all set-ups unchanged there is nothing to trace and the simulator is not started. A
        // problem in the dry run is a warning and leaves the result of the check as it is.
        if (!sent.empty() && !TraceDryRun(device_, sent, choices, trace, device, problem))
            err_ << "warning: the trace may not be what a run would send: " << ValidUtf8(problem) << std::endl;
        sayTraceStopped();
    }
    // The check leaves the method here. It gets the plan already decided, so its answer follows
    // the same rule as a real apply.
    if (inv.check)
        return Check(inv, portGiven, device, [&] {
            std::vector<CheckedSetUp> checked;
            for (const Planned& p : planned)
                checked.push_back({p.name, p.values, p.before, p.unchanged});
            return checked;
        }());

    operations::TSetupOperations operations(device_);
    operations.Interrupted = StopRequested;
    Reporter reporter(err_, inv.quiet, device_.PortNo, device);

    // Each set-up in turn, as its own command runs it; the first that fails
    // ends the run with its status.
    RunSoFar run{&inv, portGiven, ResolvedDevice(device), planned, {}, ExitSucceeded, log != nullptr, true,
                 state ? std::optional<std::string>(state->path()) : std::nullopt, {}};
    // Copies the whole run under the lock. The loop goes on changing its own run without locking,
    // while SecondStopJson sees a state that was complete at the time of the copy. began holds a
    // value only while a set-up is being sent.
    const auto keepForASecondStop = [&](std::optional<std::chrono::steady_clock::time_point> began) {
        const std::lock_guard<std::mutex> hold(secondStop_.mutex);
        secondStop_.run = run;
        secondStop_.began = began;
    };
    // Stored before the loop, so that a stop ahead of the first set-up finds a run to report, with
    // its set-ups listed as not run.
    keepForASecondStop(std::nullopt);
    bool recordEnded = true; // every set-up's end reached the record
    for (const Planned& p : planned) {
        const std::string& name = p.name;
        if (p.unchanged) {
            if (!inv.json)
                out_ << name << ": unchanged, as recorded " << ValidUtf8(p.before->time) << std::endl;
            // The empty element keeps ran in step with planned, since RunJson pairs the two by
            // index and reads an empty one as unchanged.
            run.ran.emplace_back();
            continue;
        }
        // Written ahead: before the first byte the record says the set-up has
        // begun, so that no end of this run (a kill, a power cut) leaves it
        // claiming what the display may not hold. Nothing is sent without it.
        RecordedSetUp begun;
        std::optional<RecordedSetUp> replaced;
        if (state) {
            // Marked as begun and stamped with this process's id. The same object is handed to
            // end() later, together with the entry that is to take its place.
            begun = RecordedSetUp{p.values, line, IsoLocalTime(), VQR_VERSION, true, ProcessId()};
            std::string error, warning;
            // replaced receives the entry that stood there before, which is put back below if
            // nothing gets sent.
            const bool written = state->begin(key, device, name, begun, replaced, error, warning);
            if (!warning.empty())
                err_ << "warning: " << ValidUtf8(warning) << std::endl;
            // A single set-up has no earlier results to tell of, so the short error object is
            // enough. Under apply some set-ups may already be on the display, and the full report
            // has to name them.
            if (!written && inv.command != "apply")
                return CannotRecord(error + "; nothing was sent (--state none runs without a record)");
            if (!written) {
                err_ << "vqr-setup: " << ValidUtf8(error) << "; nothing was sent for " << name
                     << " (--state none runs without a record)" << std::endl;
                // No element is added to ran, so this set-up and the ones after it are reported as
                // not run, while the earlier ones keep their results.
                run.recordError = error;
                run.status = ExitCantCreate;
                break;
            }
        }
        // A steady clock, so that setting the system time during the run cannot distort the
        // duration.
        const auto began = std::chrono::steady_clock::now();
        // Comes after the record was begun and before the first byte. A second stop from here on
        // reports this set-up as interrupted, which matches what the record then says.
        keepForASecondStop(began);
        if (name == "test") {
            operations.RunCommunicationTest(reporter);
        } else {
            // The names defaults and msw have their own pages and any other goes to the display
            // information. A new set-up name therefore needs a branch here.
            const int page = name == "defaults" ? operations::PageCommandDefault
                             : name == "msw"    ? operations::PageMemorySwitches
                                                : operations::PageDisplayInformation;
            operations.RunSetUp(page, choices, reporter);
        }
        Ran done{operations.Facts(),
                 std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began),
                 ExitSucceeded, std::nullopt};

        // From here on this outcome is decided: a stop that arrives now changes
        // neither its status nor what --json, the log and the record say of it.
        const operations::Outcome& outcome = done.facts.outcome;
        // The signal is asked for once and the status stored. Later steps read done.status, so
        // they cannot come to different answers. An operation that reported no outcome counts as
        // failed.
        done.status = done.facts.reported ? ExitStatus(outcome.result, InterruptedStatus()) : ExitFailed;
        // Copied into the result, from which RunJson makes open_error.
        if (outcome.result == operations::Result::OpenFailed)
            done.openFailure = device_.LastOpenFailure;
        // What the window's box shows behind Show Details: why the port could not be opened.
        if (!outcome.details.empty())
            err_ << ValidUtf8(outcome.details) << std::flush;
        if (done.facts.modeLeftEntered)
            err_ << "warning: the command that leaves the setting mode may not have reached the display" << std::endl;

        // The begun entry ends: the values of a set-up that succeeded; the
        // entry as it was when nothing reached the display (the port did not
        // open, the values were refused); none when the display may be half set.
        const bool sent = done.facts.reported && outcome.result != operations::Result::OpenFailed &&
                          outcome.result != operations::Result::Refused;
        if (state) {
            // Example: an earlier entry has macro=off and this run plans macro=on. Success stores
            // macro=on, a port that did not open puts macro=off back, and a failure half way
            // leaves no entry, so the next apply sends again. If there was no earlier entry,
            // replaced is empty as well.
            std::optional<RecordedSetUp> entry;
            if (done.status == ExitSucceeded)
                entry = RecordedSetUp{p.values, line, IsoLocalTime(), VQR_VERSION};
            else if (!sent)
                entry = replaced;
            std::string error, warning;
            // If this fails after a success, the display is right but the record still says begun.
            // The message tells the user that the next run will repeat the set-up.
            if (!state->end(key, device, name, begun, entry, error, warning)) {
                err_ << "vqr-setup: " << ValidUtf8(error)
                     << (done.status == ExitSucceeded
                             ? "; the display took " + name + ", but the record keeps it as begun: the next run sends "
                                                              "it again"
                             : std::string())
                     << std::endl;
                // The first error is the one kept for --json.
                if (run.recordError.empty())
                    run.recordError = error;
                // Does not leave the loop at once: the log line and the output for this set-up are
                // still written, and the check at the end of the loop body stops the run.
                recordEnded = false;
            } else if (!warning.empty()) {
                err_ << "warning: " << ValidUtf8(warning) << std::endl;
            }
        }

        // The log first, so that the status and --json can say whether it was written.
        if (log) {
            const std::string kind = outcome.kind == operations::BoxKind::Error ? "error" : "information";
            const bool written =
                log->append({IsoLocalTime(), HostName(), port, device, name, ValuesText(p.values), kind,
                             ResultName(outcome.result), Utf8FromDisplay(operations::ShownText(outcome.text))});
            if (!written) {
                err_ << "vqr-setup: the log line could not be written to " << ValidUtf8(*inv.logPath) << ": "
                     << log->error() << std::endl;
                // A lost log line does not stop the remaining set-ups. After the loop it makes the
                // status ExitLogFailed, in place of a failed set-up's status too; only a set-up
                // that succeeded but could not be ended in the record comes before it.
                run.logWritten = false;
            }
        }
        if (!inv.json)
            out_ << Utf8FromDisplay(operations::ShownText(outcome.text)) << std::endl;
        // outcome refers into done, so the move has to follow its last use. The next line reads
        // the status from the stored element for the same reason.
        run.ran.push_back(std::move(done));
        run.status = run.ran.back()->status;
        // The finished set-up is now part of the copy and no longer under way, so a second stop
        // here does not count it twice.
        keepForASecondStop(std::nullopt);
        // A record that cannot be written ends the run: nothing more is sent.
        if (run.status != ExitSucceeded || !recordEnded)
            break;
    }
    // A record that keeps a set-up the display took as begun comes first: the
    // next run sends it again.
    if (run.status == ExitSucceeded && !recordEnded)
        run.status = ExitCantCreate;
    else if (!run.logWritten)
        run.status = ExitLogFailed;

    // Printed whole before a second stop may end the program.
    const std::lock_guard<std::mutex> hold(secondStop_.mutex);
    // Once set, SecondStopJson returns nothing. The lock is held until this method returns, so a
    // stop that arrives during the printing waits, and two JSON objects cannot both appear.
    secondStop_.done = true;
    if (inv.json)
        out_ << RunJson(run) << std::endl;
    sayTraceStopped();
    return run.status;
}

// The counterpart of Usage for a record that cannot be begun or has no place. It has its own exit
// status, so a script can tell this from a mistake in the arguments, and it lists no set-ups
// because none was sent.
int SetupProgram::CannotRecord(const std::string& error)
{
    err_ << "vqr-setup: " << ValidUtf8(error) << "\n" << std::flush;
    if (json_)
        out_ << JsonObject()
                    .number("schema_version", SchemaVersion)
                    .text("error", error)
                    .text("record", "not written")
                    .number("exit_status", ExitCantCreate)
                    .str()
             << std::endl;
    return ExitCantCreate;
}

// A file given for the record that is another of the run's own files.
std::string SetupProgram::StateFileRefusal(const Invocation& inv, const std::string& path) const
{
    // An option that was not given never matches, so the three checks below can be written alike.
    const auto same = [&](const std::optional<std::string>& other) {
        std::error_code ec;
        // Compares the files themselves and not their names, so another spelling or a link to the
        // same file is caught. If either cannot be looked up, ec is set and they count as
        // different.
        return other && std::filesystem::equivalent(PathOf(path), PathOf(*other), ec) && !ec;
    };
    if (same(inv.settingsPath))
        return "--state " + path + " is the settings file (--settings); it is left as it is";
    if (same(inv.logPath))
        return "--state " + path + " is the log (--log); it is left as it is";
    if (same(inv.tracePath))
        return "--state " + path + " is the trace (--trace); it is left as it is";
    // An empty text means that the file may be used; both callers test for that.
    return {};
}

// Gives back the report as text and leaves the printing to the caller. It is empty when the run
// has already printed its own, when no run was begun, or when --json was not asked for. It waits
// for the mutex, so it must not be called by code that holds it.
std::string SetupProgram::SecondStopJson(int sig)
{
    const std::lock_guard<std::mutex> hold(secondStop_.mutex);
    if (secondStop_.done || !secondStop_.run || !secondStop_.run->inv->json)
        return {};
    // Works on a copy, so the state that was kept stays as the run left it.
    RunSoFar run = *secondStop_.run;
    // The set-up under way is the planned one right after those that ran. With three planned and
    // one finished, the new element gets index 1, and the third stays "not run".
    if (secondStop_.began && run.ran.size() < run.planned.size()) {
        // The set-up under way ends here, wherever it stood: the record has it as begun.
        Ran current;
        // The operation has not returned, so its facts are made up here: an interrupted outcome,
        // with the line and packet facts left at their defaults.
        current.facts.reported = true;
        current.facts.outcome = {operations::BoxKind::Error, operations::text::InterruptedInMode,
                                 operations::Result::Interrupted, {}};
        current.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                *secondStop_.began);
        current.status = 128 + sig;
        run.ran.push_back(current);
        // An earlier record error is kept. Without a record there is nothing that could have been
        // left as begun, so nothing is said.
        if (run.state && run.recordError.empty())
            run.recordError = "ended at once by a second stop: the record keeps " + run.planned[run.ran.size() - 1].name +
                              " as begun, so the next run sends it again";
    }
    // The stop decides the status of the whole run, even if the set-ups before it succeeded.
    run.status = 128 + sig;
    return RunJson(run) + "\n";
}

// What a run found and how it ended, as --json has it.
std::string SetupProgram::RunJson(const RunSoFar& run)
{
    const Invocation& inv = *run.inv;
    // Writes one result into whichever object it is given: under apply the entry of that set-up,
    // for a single command the top object itself.
    const auto runJson = [](JsonObject& o, const Ran& r) {
        o.raw("outcome", OutcomeJson(r.facts.outcome));
        // Left out when no model was read, so a reader has to allow for the missing member.
        if (!r.facts.model.empty())
            o.text("model", Utf8FromDisplay(r.facts.model));
        if (r.openFailure)
            o.raw("open_error", OpenErrorJson(*r.openFailure));
        o.boolean("dsr", r.facts.dsrLineFound)
            .boolean("cts", r.facts.ctsLineFound)
            .boolean("identified", r.facts.identified)
            .number("packets_failed", r.facts.packetsFailed)
            .number("elapsed_ms", r.elapsed.count());
    };
    JsonObject top;
    top.number("schema_version", SchemaVersion)
        .text("command", inv.command)
        .text("port", run.portGiven)
        .text("device", run.device);
    if (inv.command == "apply") {
        std::string list;
        for (size_t i = 0; i < run.planned.size(); ++i) {
            JsonObject entry;
            entry.text("name", run.planned[i].name);
            // ran may be shorter than planned. With three planned and ran holding an empty element
            // and a failure, the list reads unchanged, failed, not run.
            if (i >= run.ran.size()) {
                entry.text("status", "not run");
            } else if (!run.ran[i]) {
                entry.text("status", "unchanged");
            } else {
                // An interrupted set-up is "failed" here as well; the result inside its outcome
                // tells the two apart.
                entry.text("status", run.ran[i]->status == ExitSucceeded ? "applied" : "failed");
                runJson(entry, *run.ran[i]);
                entry.number("exit_status", run.ran[i]->status);
            }
            // The member is present in any case, with a JSON null when the record had no entry.
            entry.raw("before", run.planned[i].before ? BeforeJson(*run.planned[i].before) : "null")
                .raw("after", NamedValuesJson(run.planned[i].values));
            list.append(list.empty() ? "" : ",").append(entry.str());
        }
        // Something was stored on the display.
        const bool changed = std::any_of(run.ran.begin(), run.ran.end(), [](const std::optional<Ran>& r) {
            // Set-ups that were skipped are empty elements and do not count, so an apply that
            // found everything as recorded reports false.
            return r && r->status == ExitSucceeded;
        });
        top.boolean("changed", changed).raw("operations", "[" + list + "]");
    } else if (!run.ran.empty() && run.ran.front()) {
        runJson(top, *run.ran.front());
    } else {
        // The record could not be begun: nothing was sent.
        runJson(top, Ran{});
    }
    if (run.hasLog)
        top.text("log", run.logWritten ? "written" : "failed");
    if (run.state) {
        // "not written" covers a record that could not be begun, one that could not be ended, and
        // a second stop in the middle of a set-up.
        top.text("state", *run.state).text("record", run.recordError.empty() ? "written" : "not written");
        if (!run.recordError.empty())
            top.text("record_error", run.recordError);
    }
    top.number("exit_status", run.status);
    return top.str();
}

// apply --check: what each set-up would do, from the record alone.
int SetupProgram::Check(const Invocation& inv, const std::string& port, const std::string& device,
                        const std::vector<CheckedSetUp>& setUps)
{
    if (inv.json) {
        std::string list;
        bool changed = false;
        for (const CheckedSetUp& c : setUps) {
            // Says whether an apply would send something. An interrupted entry is never marked
            // unchanged, so it counts here too.
            changed = changed || !c.unchanged;
            JsonObject entry;
            entry.text("name", c.name)
                .text("status", c.unchanged                    ? "unchanged"
                                : c.before && c.before->begun ? "would apply (interrupted)"
                                                              : "would apply")
                .raw("before", c.before ? BeforeJson(*c.before) : "null")
                .raw("after", NamedValuesJson(c.values));
            list.append(list.empty() ? "" : ",").append(entry.str());
        }
        out_ << JsonObject()
                    .number("schema_version", SchemaVersion)
                    .text("command", inv.command)
                    .boolean("check", true)
                    .text("port", port)
                    .text("device", ResolvedDevice(device))
                    .boolean("changed", changed)
                    .raw("operations", "[" + list + "]")
                    .number("exit_status", ExitSucceeded)
                    .str()
             << std::endl;
        // Set-ups that would be sent are no error, so the status is the same either way; a script
        // has to read changed.
        return ExitSucceeded;
    }
    for (const CheckedSetUp& c : setUps) {
        out_ << c.name << ": "
             << (c.unchanged ? "unchanged" : c.before && c.before->begun ? "would apply (interrupted)" : "would apply")
             << "\n";
        // The values of an interrupted entry are what was being sent, not what the display holds,
        // so they must not be shown as its earlier state.
        if (c.before && c.before->begun)
            out_ << "  before: not known: a set-up of " << ValidUtf8(ValuesText(c.before->values))
                 << " was interrupted at " << ValidUtf8(c.before->time) << "\n";
        else if (c.before)
            out_ << "  before (recorded " << ValidUtf8(c.before->time)
                 << "): " << ValidUtf8(ValuesText(c.before->values)) << "\n";
        else
            out_ << "  before: none recorded\n";
        out_ << "  after: " << ValidUtf8(ValuesText(c.values)) << "\n";
    }
    out_ << std::flush;
    return ExitSucceeded;
}

const char* PresenceName(serial::PortPresence presence)
{
    switch (presence) {
    case serial::PortPresence::Present: return "present";
    case serial::PortPresence::NoHardware: return "no-hardware";
    case serial::PortPresence::Missing: return "missing";
    case serial::PortPresence::NotSerial: return "not-serial";
    }
    // A value outside the enumerators is reported as a port that is not there.
    return "missing";
}

// What each COMn stands for, then the serial devices present with the [Ports]
// line that would use each. Nothing is opened: an open raises DTR.
int SetupProgram::ListPorts(const Invocation& inv)
{
    // Called for its effect on the port table, from which the loop below reads the paths; the
    // stored settings themselves are not used.
    const Start start = ReadSettings(inv.settingsPath);
    if (!start.error.empty())
        return Usage(ValidUtf8(start.error));
    std::string list;
    for (int n = serial::PortTable::FirstPort; n <= serial::PortTable::LastPort; ++n) {
        const std::string device = serial::PortTable::devicePath(n);
        const serial::PortLookup found = serial::lookUpPort(device);
        // Takes the lookup already made, so that presence and description come from the same look
        // at the device.
        const std::string description = serial::describePort(device, found);
        if (inv.json) {
            JsonObject entry;
            entry.text("port", "COM" + std::to_string(n))
                .text("device", device)
                .text("presence", PresenceName(found.presence))
                .text("description", description);
            if (!list.empty())
                list += ',';
            list += entry.str();
        } else {
            out_ << "COM" << n << "  " << description << std::endl;
        }
    }
    std::string present;
    const auto ports = serial::discoverSerialPorts();
    if (!inv.json && !ports.empty())
        out_ << "serial devices present:" << std::endl;
    for (const serial::SerialPortInfo& port : ports) {
        // Prefers the by-id path for the suggested line, because it stays with the adapter, while
        // a node name can change when devices are plugged in again. Without one the node has to
        // do.
        const std::string path = port.byId.empty() ? port.node : port.byId;
        if (inv.json) {
            // In JSON both paths are given and the choice between them is left to the reader.
            JsonObject entry;
            entry.text("node", port.node)
                .text("by_id", port.byId)
                .text("driver", port.driver)
                .text("description", serial::describeHardware(port));
            if (!present.empty())
                present += ',';
            present += entry.str();
        } else {
            out_ << "  " << port.node << ": " << serial::describeHardware(port) << "  ([Ports] COMn=" << path << ")"
                 << std::endl;
        }
    }
    if (inv.json)
        out_ << JsonObject()
                    .number("schema_version", SchemaVersion)
                    .text("command", "ports")
                    .raw("ports", "[" + list + "]").raw("present", "[" + present + "]").str() << std::endl;
    return ExitSucceeded;
}

// The record, display by display, each with what its device is now.
int SetupProgram::ShowStatus(const Invocation& inv)
{
    // Chooses the path as a sending run does, so that status shows the record such a run would
    // use.
    const std::string path = inv.statePath.value_or(DefaultState);
    if (path.empty() || path == "none") {
        // The || is evaluated before the ?:, so --state none gets the plain sentence even if
        // NoDefaultState has a reason. The reason is given only when the default itself is
        // lacking.
        const std::string why = path == "none" || NoDefaultState.empty() ? "no record is kept (--state none)"
                                                                          : "no record is kept: " + NoDefaultState;
        if (inv.json)
            out_ << JsonObject()
                        .number("schema_version", SchemaVersion)
                        .text("command", "status")
                        .text("record", "none")
                        .text("text", why)
                        .raw("displays", "[]")
                        .number("exit_status", ExitSucceeded)
                        .str()
                 << std::endl;
        else
            out_ << "record: none: " << ValidUtf8(why) << std::endl;
        // Having no record is an answer and not a failure, hence the success status.
        return ExitSucceeded;
    }
    const StateFile file(path);
    // Checked here too, so that a settings file given as --state is refused and not shown as a
    // damaged record.
    const std::string refusal = StateFileRefusal(inv, path);
    if (!refusal.empty())
        return Usage(ValidUtf8(refusal), false);
    const LoadedRecord loaded = file.load();
    if (!loaded.refused.empty())
        return Usage(ValidUtf8(loaded.refused), false);
    // A damaged record is described and left as it is; this command does not write one.
    if (!loaded.warning.empty())
        err_ << "warning: " << ValidUtf8(loaded.warning) << std::endl;
    const StateRecord& record = loaded.record;
    const char* state = loaded.state == LoadedRecord::State::Ok        ? "ok"
                        : loaded.state == LoadedRecord::State::Damaged ? "damaged"
                                                                       : "missing";
    std::string displays;
    if (!inv.json)
        out_ << "record: " << ValidUtf8(path)
             << (loaded.state == LoadedRecord::State::Missing   ? " (none yet)"
                 : loaded.state == LoadedRecord::State::Damaged ? " (damaged: the next set-up keeps it beside and begins a new one)"
                 : record.empty()                               ? " (no display)"
                                                                : "")
             << "\n";
    for (const auto& [key, display] : record) {
        // Looked up anew at this moment, so the description can say that a recorded device is
        // gone, while the values below it are from the time they were sent.
        const std::string description = serial::describePort(display.device);
        std::string setUps;
        if (!inv.json)
            out_ << ValidUtf8(key) << "\n  " << ValidUtf8(description) << "\n";
        for (const auto& [name, entry] : display.setUps) {
            if (inv.json) {
                JsonObject e;
                e.text("name", name)
                    .raw("values", NamedValuesJson(entry.values))
                    .raw("line", NamedValuesJson(entry.line))
                    .text("time", entry.time)
                    .text("version", entry.version);
                // Present only for an entry that never ended, as in BeforeJson.
                if (entry.begun)
                    e.boolean("interrupted", true);
                // The separator depends on what is already in the text, so the first entry gets no
                // comma.
                setUps.append(setUps.empty() ? "" : ",").append(e.str());
            } else if (entry.begun) {
                out_ << "  " << name << ": interrupted at " << ValidUtf8(entry.time) << " while sending "
                     << ValidUtf8(ValuesText(entry.values)) << "\n    not known what the display holds: the next "
                     << "apply sends it again\n";
            } else {
                out_ << "  " << name << ": " << ValidUtf8(ValuesText(entry.values)) << "\n    recorded "
                     << ValidUtf8(entry.time) << " by vqr-setup " << ValidUtf8(entry.version) << ", line "
                     << ValidUtf8(ValuesText(entry.line)) << "\n";
            }
        }
        // Comes after the inner loop, because the display's object contains the finished list of
        // its set-ups.
        if (inv.json) {
            JsonObject d;
            d.text("key", key)
                .text("device", display.device)
                .text("description", description)
                .raw("set_ups", "[" + setUps + "]");
            displays.append(displays.empty() ? "" : ",").append(d.str());
        }
    }
    // The caution is for people reading recorded values; with no display listed there is nothing
    // to be cautious about, and in JSON it would break the object.
    if (!inv.json && !record.empty())
        out_ << "This is what vqr-setup last sent, not what each display holds: a display swapped on its port,\n"
                "or reset by hand or by its own factory reset, is not seen. apply --force sends all the same.\n";
    if (inv.json)
        out_ << JsonObject()
                    .number("schema_version", SchemaVersion)
                    .text("command", "status")
                    .text("state", path)
                    .text("record", state)
                    .raw("displays", "[" + displays + "]")
                    .number("exit_status", ExitSucceeded)
                    .str()
             << "\n";
    out_ << std::flush;
    return ExitSucceeded;
}

} // namespace cli
