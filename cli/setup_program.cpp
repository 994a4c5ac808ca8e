#include "cli/setup_program.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "cli/arguments.h"
#include "cli/exit_codes.h"
#include "cli/json_writer.h"
#include "cli/production_log.h"
#include "cli/text_encoding.h"
#include "display/display_keys.h"
#include "display/line_trace.h"
#include "operations/choices_from_settings.h"
#include "operations/display_information_check.h"
#include "operations/lists.h"
#include "operations/setup_operations.h"
#include "serial/port_discovery.h"
#include "serial/port_table.h"
#include "settings/display_keys_section.h"
#include "settings/ports_section.h"
#include "settings/stored_settings.h"

namespace cli {
namespace {

// Steps go to standard error as the window's step line shows them, the opening
// with the device it opens; the outcome is kept for the end of the run.
class Reporter : public operations::OperationObserver {
public:
    Reporter(std::ostream& err, bool quiet, int portNo, const std::string& device)
        : err_(err), quiet_(quiet), opening_("Opening COM " + std::to_string(portNo) + "..."), device_(device)
    {
    }
    void OnStep(const std::string& text) override
    {
        if (quiet_)
            return;
        if (text == opening_ && !device_.empty())
            err_ << Utf8FromDisplay(opening_.substr(0, opening_.size() - 3)) << " (" << ValidUtf8(device_) << ")..."
                 << std::endl;
        else
            err_ << Utf8FromDisplay(text) << std::endl;
    }
    void OnOutcome(const operations::Outcome&) override {}

private:
    std::ostream& err_;
    bool quiet_;
    std::string opening_;
    std::string device_;
};

int ExitStatus(operations::Result result, int interrupted)
{
    using operations::Result;
    switch (result) {
    case Result::Succeeded: return ExitSucceeded;
    case Result::NotIdentified: return ExitNotIdentified;
    case Result::NotFound: return ExitNotFound;
    case Result::OpenFailed: return ExitOpenFailed;
    case Result::Failed: return ExitFailed;
    case Result::Refused: return ExitUsage;
    case Result::Interrupted: return interrupted;
    }
    return ExitFailed;
}

const char* ResultName(operations::Result result)
{
    using operations::Result;
    switch (result) {
    case Result::Succeeded: return "succeeded";
    case Result::NotIdentified: return "not-identified";
    case Result::NotFound: return "not-found";
    case Result::OpenFailed: return "open-failed";
    case Result::Failed: return "failed";
    case Result::Refused: return "refused";
    case Result::Interrupted: return "interrupted";
    }
    return "failed";
}

const char* OnOff(bool on)
{
    return on ? "on" : "off";
}

// The settings a run starts from: the named file, or a missing file's defaults;
// the warnings name the values of the file that were not taken.
struct Start {
    settings::StoredSettings stored;
    std::string error;
    std::vector<std::string> warnings;
};

Start ReadSettings(const std::optional<std::string>& path)
{
    Start start;
    if (!path) {
        for (int n = serial::PortTable::FirstPort; n <= serial::PortTable::LastPort; ++n)
            serial::PortTable::setDevicePath(n, {});
        serial::PortTable::setSettingsFile({});
        display::setDisplayKeys(display::defaultDisplayKeys());
        return start;
    }
    // One read of the file, refused at once when it is no regular file: a FIFO
    // would otherwise be waited on for ever.
    std::string bytes;
    errno = 0;
    if (!settings::ReadRegularFile(*path, bytes)) {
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
    const settings::PrivateProfile ini = settings::PrivateProfile::SnapshotOf(*path, bytes);
    settings::LoadPorts(ini);
    settings::LoadDisplayKeys(ini);
    std::vector<settings::SettingsProblem> problems;
    start.stored = settings::ReadStoredSettings(ini, &problems);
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
    given.initialize = !inv.noInit;
    given.powerOnStatus = inv.powerOnStatus;
    given.smallBuffer = inv.smallBuffer;
    given.pass20x2 = inv.pass20x2;
    given.pass256x64 = inv.pass256x64;
    given.macro = inv.macro;
    given.emulate41x = inv.emulate41x;
    if (inv.makerName)
        given.makerName = operations::GivenText{inv.makerName};
    if (inv.modelName)
        given.modelName = operations::GivenText{inv.modelName};
    given.serialNumber = inv.serialNumber;
    return operations::SetUpChoicesFrom(s, given);
}

// A value among the log's values: in double quotes (doubled inside) when it is
// empty, has a blank or begins with a quote, so that each stays one word.
std::string LogValue(const std::string& v)
{
    if (!v.empty() && v.find_first_of(" \t") == std::string::npos && v.front() != '"')
        return v;
    std::string quoted = "\"";
    for (char c : v) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// What the run wrote, for the log.
std::string ValuesWritten(const std::string& command, const operations::SetUpChoices& c)
{
    if (command == "defaults") {
        const auto& d = c.commandDefault;
        std::string v = d.factorySetting ? "defaults=factory" : "defaults=change";
        if (!d.factorySetting) {
            v += " code-table=" + (d.codeTable ? std::to_string(*d.codeTable) : std::string("none"));
            v += " international=" + std::to_string(d.international);
        }
        return v + " init=" + OnOff(d.initialize);
    }
    if (command == "msw") {
        const auto& m = c.memorySwitches;
        return std::string("power-on-status=") + OnOff(m.powerOnStatus) + " small-buffer=" + OnOff(m.smallBuffer) +
               " pass-20x2=" + OnOff(m.pass20x2) + " pass-256x64=" + OnOff(m.pass256x64) + " macro=" +
               OnOff(m.macro) + " emulate=" + (m.emulate41x ? "VQ-R41x" : "VQ-R31x");
    }
    if (command == "maker-area") {
        const auto& i = c.displayInformation;
        return "maker=" + LogValue(Utf8FromDisplay(i.makerName.value_or(std::string()))) +
               " model=" + LogValue(Utf8FromDisplay(i.modelName.value_or(std::string()))) +
               " serial=" + LogValue(Utf8FromDisplay(i.serialNumber.value_or(std::string())));
    }
    return {};
}

} // namespace

SetupProgram::SetupProgram(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
SetupProgram::~SetupProgram() = default;

int SetupProgram::Usage(const std::string& message)
{
    err_ << "vqr-setup: " << message << "\n" << "Try 'vqr-setup --help'." << std::endl;
    return ExitUsage;
}

int SetupProgram::Run(const std::vector<std::string>& args)
{
    const ParsedArguments parsed = ParseArguments(args);
    if (!parsed.invocation)
        return Usage(parsed.error);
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
        if (inv.listCodeTables)
            out_ << CodeTableList();
        if (inv.listInternational)
            out_ << InternationalList();
        out_ << std::flush;
        return ExitSucceeded;
    }
    if (inv.command == "ports")
        return ListPorts(inv);
    return RunOperation(inv);
}

int SetupProgram::InterruptedStatus() const
{
    const int sig = StopSignal ? StopSignal() : 0;
    return sig > 0 ? 128 + sig : ExitInterrupted;
}

int SetupProgram::RunOperation(const Invocation& inv)
{
    const Start start = ReadSettings(inv.settingsPath);
    if (!start.error.empty())
        return Usage(ValidUtf8(start.error));
    for (const std::string& warning : start.warnings)
        err_ << "vqr-setup: warning: " << ValidUtf8(warning) << std::endl;
    const settings::StoredSettings& s = start.stored;
    std::unique_ptr<ProductionLog> log;
    if (inv.logPath) {
        log = std::make_unique<ProductionLog>(*inv.logPath);
        if (!log->ok())
            return Usage("--log " + log->error());
    }
    std::shared_ptr<display::LineTrace> trace;
    if (inv.tracePath) {
        std::string error;
        trace = display::LineTrace::OpenFile(*inv.tracePath, error);
        if (!trace)
            return Usage("--trace " + error);
    }
    device_.Tap = trace;

    // The line parameters, as the window hands them to the controller.
    int portNo = inv.portNo.value_or(s.portNo >= 0 && s.portNo < 9 ? s.portNo + 1 : 0);
    if (inv.devicePath) {
        if (portNo == 0)
            portNo = 1;
        serial::PortTable::setDevicePath(portNo, *inv.devicePath);
    }
    device_.SetPortNo(portNo);
    if (inv.bitRate)
        device_.SetBitRate(*inv.bitRate);
    else if (const auto i = operations::ItemInRange(s.baudRate, operations::BitRates.size()))
        device_.SetBitRate(operations::BitRates[static_cast<size_t>(*i)]);
    device_.SetCharSize(inv.dataBits.value_or(s.charSize));
    device_.SetParityBit(inv.parity.value_or(settings::ParityFromText(s.parityBits)));
    device_.SetStopBit(inv.stopBits.value_or(settings::StopBitsFromText(s.stopBits)));

    const operations::SetUpChoices choices = Choices(s, inv);
    if (inv.command == "maker-area") {
        // The arguments were checked as they were read; the settings file's names only now.
        const std::string problem = operations::DisplayInformationProblem(choices.displayInformation);
        if (!problem.empty())
            return Usage("--settings " + ValidUtf8(inv.settingsPath.value_or("")) + ": " + problem);
    }
    // What is printed, sent and logged names one port and one device.
    const std::string port = "COM" + std::to_string(device_.PortNo);
    const std::string device = serial::PortTable::devicePath(device_.PortNo);

    operations::TSetupOperations operations(device_);
    operations.Interrupted = StopRequested;
    Reporter reporter(err_, inv.quiet, device_.PortNo, device);
    const auto began = std::chrono::steady_clock::now();
    if (inv.command == "test") {
        operations.RunCommunicationTest(reporter);
    } else {
        const int page = inv.command == "defaults" ? operations::PageCommandDefault
                         : inv.command == "msw"    ? operations::PageMemorySwitches
                                                   : operations::PageDisplayInformation;
        operations.RunSetUp(page, choices, reporter);
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);

    // From here on the outcome is decided: a stop that arrives now changes
    // neither the status nor what --json and the log say.
    const operations::RunFacts& facts = operations.Facts();
    const operations::Outcome& outcome = facts.outcome;
    int status = facts.reported ? ExitStatus(outcome.result, InterruptedStatus()) : ExitFailed;
    const std::string kind = outcome.kind == operations::BoxKind::Error ? "error" : "information";
    const std::string shown = Utf8FromDisplay(operations::ShownText(outcome.text));
    // What the window's box shows behind Show Details: why the port could not be opened.
    if (!outcome.details.empty())
        err_ << ValidUtf8(outcome.details) << std::flush;
    if (facts.modeLeftEntered)
        err_ << "warning: the command that leaves the setting mode may not have reached the display" << std::endl;

    // The log first, so that the status and --json can say whether it was written.
    bool logWritten = true;
    if (log) {
        logWritten = log->append({IsoLocalTime(), HostName(), port, device, inv.command,
                                  ValuesWritten(inv.command, choices), kind, ResultName(outcome.result), shown});
        if (!logWritten) {
            err_ << "vqr-setup: the log line could not be written to " << ValidUtf8(*inv.logPath) << ": "
                 << log->error() << std::endl;
            status = ExitLogFailed;
        }
    }

    if (inv.json) {
        JsonObject result;
        result.text("kind", kind).text("result", ResultName(outcome.result)).text("text", Utf8FromDisplay(outcome.text));
        if (!outcome.details.empty())
            result.text("details", outcome.details);
        JsonObject top;
        top.text("command", inv.command)
            .raw("outcome", result.str())
            .text("port", port)
            .text("device", device)
            .boolean("dsr", facts.dsrLineFound)
            .boolean("cts", facts.ctsLineFound)
            .boolean("identified", facts.identified)
            .number("packets_failed", facts.packetsFailed)
            .number("elapsed_ms", elapsed.count());
        if (log)
            top.text("log", logWritten ? "written" : "failed");
        top.number("exit_status", status);
        out_ << top.str() << std::endl;
    } else {
        out_ << shown << std::endl;
    }
    if (trace && trace->failed())
        err_ << "warning: the trace stopped, " << trace->writeError() << std::endl;
    return status;
}

const char* PresenceName(serial::PortPresence presence)
{
    switch (presence) {
    case serial::PortPresence::Present: return "present";
    case serial::PortPresence::NoHardware: return "no-hardware";
    case serial::PortPresence::Missing: return "missing";
    case serial::PortPresence::NotSerial: return "not-serial";
    }
    return "missing";
}

// What each COMn stands for, then the serial devices present with the [Ports]
// line that would use each. Nothing is opened: an open raises DTR.
int SetupProgram::ListPorts(const Invocation& inv)
{
    const Start start = ReadSettings(inv.settingsPath);
    if (!start.error.empty())
        return Usage(ValidUtf8(start.error));
    std::string list;
    for (int n = serial::PortTable::FirstPort; n <= serial::PortTable::LastPort; ++n) {
        const std::string device = serial::PortTable::devicePath(n);
        const serial::PortLookup found = serial::lookUpPort(device);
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
        const std::string path = port.byId.empty() ? port.node : port.byId;
        if (inv.json) {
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
        out_ << JsonObject().raw("ports", "[" + list + "]").raw("present", "[" + present + "]").str() << std::endl;
    return ExitSucceeded;
}

} // namespace cli
