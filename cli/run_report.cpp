/*
 * Turns the results of a run into the words and JSON fragments that the log, the record and --json
 * carry. The functions keep no state between calls. NamedValues is the common form: SetUpValues
 * fills it from the choices, ValuesText flattens it for people and the log, and BeforeJson writes
 * it back out of a record. The JSON builders return whole objects as text, so a caller must embed
 * them raw and not as strings.
 */
#include "cli/run_report.h"

#include "cli/exit_codes.h"
#include "cli/json_writer.h"
#include "cli/text_encoding.h"

namespace cli {
namespace {

const char* OnOff(bool on)
{
    return on ? "on" : "off";
}

// A value among the log's values: in double quotes (doubled inside) when it is
// empty, has a blank or begins with a quote, so that each stays one word.
std::string LogValue(const std::string& v)
{
    // A plain word passes untouched: on stays on, and a"b too, since its quote is not in front. An
    // empty value becomes "", and a value with a blank such as A B becomes "A B".
    if (!v.empty() && v.find_first_of(" \t") == std::string::npos && v.front() != '"')
        return v;
    std::string quoted = "\"";
    for (char c : v) {
        // A quote inside is written twice, so "a b with its leading quote comes out as """a b" and
        // a reader can tell it from the closing one.
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace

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
    // The one case that depends on the caller, because the status names the signal that stopped
    // the run.
    case Result::Interrupted: return interrupted;
    }
    // Reached only by a value outside the enumerators. Without a default label a compiler can
    // point out an enumerator that has no case here.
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
    // Same fallback as in ExitStatus, so the name and the status of an unexpected value agree.
    return "failed";
}

// What a set-up sends, by name, for the log and the record.
NamedValues SetUpValues(const std::string& setUp, const operations::SetUpChoices& c)
{
    // The result is stored in the record and compared with it by a later apply, so a changed name
    // or text here no longer matches what older records hold.
    if (setUp == "defaults") {
        const auto& d = c.commandDefault;
        NamedValues v{{"defaults", d.factorySetting ? "factory" : "change"}};
        // With the factory setting the list is just defaults=factory and init; the table and the
        // international set appear only for a change.
        if (!d.factorySetting) {
            v.emplace_back("code-table", d.codeTable ? std::to_string(*d.codeTable) : std::string("none"));
            v.emplace_back("international", std::to_string(d.international));
        }
        v.emplace_back("init", OnOff(d.initialize));
        return v;
    }
    if (setUp == "msw") {
        const auto& m = c.memorySwitches;
        return {{"power-on-status", OnOff(m.powerOnStatus)}, {"small-buffer", OnOff(m.smallBuffer)},
                {"pass-20x2", OnOff(m.pass20x2)},           {"pass-256x64", OnOff(m.pass256x64)},
                {"macro", OnOff(m.macro)},                   {"emulate", m.emulate41x ? "VQ-R41x" : "VQ-R31x"}};
    }
    if (setUp == "maker-area") {
        const auto& i = c.displayInformation;
        // A name that was not given is listed as an empty text, which ValuesText then writes as
        // maker="".
        return {{"maker", Utf8FromDisplay(i.makerName.value_or(std::string()))},
                {"model", Utf8FromDisplay(i.modelName.value_or(std::string()))},
                {"serial", Utf8FromDisplay(i.serialNumber.value_or(std::string()))}};
    }
    // A name without values of its own, such as test, gives an empty list and so an empty text in
    // the log.
    return {};
}

// Values as one line of words: "power-on-status=on small-buffer=off ...".
std::string ValuesText(const NamedValues& values)
{
    std::string text;
    for (const auto& [name, value] : values)
        text += (text.empty() ? "" : " ") + name + "=" + LogValue(value);
    return text;
}

// The outcome with its text as the system has it (a line break is a
// carriage return) and as lines.
std::string OutcomeJson(const operations::Outcome& outcome)
{
    std::string lines;
    std::string rest = Utf8FromDisplay(operations::ShownText(outcome.text));
    // Splits at line feeds and keeps empty pieces: "a\nb" gives "a" and "b", a break at the end
    // adds a last "", and an empty text still gives one empty line.
    for (size_t at = 0;;) {
        const size_t end = rest.find('\n', at);
        lines.append(lines.empty() ? "" : ",").append(JsonString(rest.substr(at, end - at)));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    JsonObject result;
    result.text("kind", outcome.kind == operations::BoxKind::Error ? "error" : "information")
        .text("result", ResultName(outcome.result))
        .text("text", Utf8FromDisplay(outcome.text))
        .raw("lines", "[" + lines + "]");
    if (!outcome.details.empty())
        result.text("details", outcome.details);
    return result.str();
}

// Why a port did not open, as a report names it.
std::string OpenErrorJson(const serial::OpenFailure& failure)
{
    const serial::OpenFailureKind k = serial::classifyOpenFailure(failure);
    // A kind without a phrase here is shown by its own name, so the text says something for a new
    // kind as well.
    std::string text = k.kind == "busy"         ? "held by another process"
                       : k.kind == "missing"    ? "no such device"
                       : k.kind == "permission" ? "no permission"
                       : k.kind == "other"      ? "the port could not be opened"
                                                : k.kind;
    JsonObject o;
    o.text("kind", k.kind).number("errno", k.error);
    // With a known holder the general phrase gives way to one that names the process, such as
    // "held by cat (pid 812)".
    if (k.holderPid > 0) {
        o.raw("holder", JsonObject().number("pid", k.holderPid).text("command", k.holderCommand).str());
        text = "held by " + k.holderCommand + " (pid " + std::to_string(k.holderPid) + ")";
    }
    return o.text("text", text).str();
}

// A set-up's values as the record has them: never read from the display.
std::string BeforeJson(const RecordedSetUp& r)
{
    JsonObject o;
    o.boolean("recorded", true);
    // The member is left out when the entry ended, never written as false.
    if (r.begun)
        o.boolean("interrupted", true);
    return o.raw("values", NamedValuesJson(r.values))
        .raw("line", NamedValuesJson(r.line))
        .text("time", r.time)
        .text("version", r.version)
        .str();
}

} // namespace cli
