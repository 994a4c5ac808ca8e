/*
 * Turns the words of a command line into an Invocation, or into one line saying why they are
 * refused, and supplies the usage, list and version texts. ParseArguments first walks the words,
 * finding the command and looking up options in the table that Options() builds, then runs the
 * options' setters in the order given. Because the setters write into one shared Invocation, a
 * later option overrides an earlier one. Checks that depend on several options together, such as
 * the serial number's, come after the setters. SetUpsOf reads the finished Invocation and gives
 * the set-ups to run, in a fixed order.
 */
#include "cli/arguments.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <set>

#include "cli/platform_texts.h"
#include "cli/text_encoding.h"
#include "operations/display_information_check.h"
#include "operations/lists.h"
#include "serial/port_table.h"
#include "settings/ports_section.h"

namespace cli {
namespace {

// ParseArguments looks commands up here and quotes the text below in its refusals, so a new
// command has to be added to both, and to the usage text.
const std::set<std::string> Commands = {"test", "defaults", "msw", "maker-area", "apply", "status", "ports"};
const char* const CommandList = "test, defaults, msw, maker-area, apply, status, ports";

// The commands that store one set-up each; apply takes all their options.
bool IsSetUp(const std::string& command)
{
    // False for apply, which stores nothing of its own, and for the empty command of a line that
    // named none.
    return command == "defaults" || command == "msw" || command == "maker-area";
}

// Returns a reference so that the caller can switch the flag on through it. A name other than
// defaults or msw falls through to the maker area, so pass only names for which IsSetUp holds.
bool& SetUpNamed(Invocation& inv, const std::string& command)
{
    if (command == "defaults")
        return inv.applyDefaults;
    if (command == "msw")
        return inv.applyMsw;
    return inv.applyMakerArea;
}

std::string Lower(std::string s)
{
    // tolower is undefined for negative values other than EOF, which bytes above 127 become where
    // char is signed; taking the byte as unsigned char avoids that.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Why a value was refused; empty when it was taken.
using Setter = std::function<std::string(Invocation&, const std::string& value)>;

// What the parser knows of one option. The set of commands does double duty: it limits where the
// option may stand, and when it holds a single set-up, giving the option under apply also selects
// that set-up.
struct Option {
    std::set<std::string> commands; // empty: every command
    // When false, the parser refuses "--name=value" and hands the setter an empty string.
    bool takesValue = true;
    // Writes to the Invocation and returns the refusal, worded to follow the option's name, as in
    // "--macro takes on or off".
    Setter set;
};

// None means the word is neither form, which lets a caller try further spellings or word its own
// refusal.
std::optional<bool> OnOff(const std::string& value)
{
    const std::string v = Lower(value);
    if (v == "on" || v == "1" || v == "yes")
        return true;
    if (v == "off" || v == "0" || v == "no")
        return false;
    return std::nullopt;
}

// Builds the table entry for one memory switch. The member pointer is captured by value, so the
// setter can outlive this call and one body serves all the switches.
Option Switch(std::optional<bool> Invocation::*field)
{
    return {{"msw"}, true, [field](Invocation& inv, const std::string& v) -> std::string {
                const auto on = OnOff(v);
                if (!on)
                    return "takes on or off";
                inv.*field = *on;
                return {};
            }};
}

// The n of "COMn" (any case, no leading zero), or of "\\.\COMn" where the
// platform names ports beyond COM9 itself; none for anything else.
std::optional<int> ComNumber(const std::string& v)
{
    std::string name = Lower(v);
    if (serial::PortTable::lastNamedPort() > serial::PortTable::LastPort && name.starts_with("\\\\.\\"))
        name.erase(0, 4);
    // Four to six characters leave one to three digits after "com", so the number is at most 999
    // and cannot overflow. A zero in the first digit's place refuses both COM0 and COM01.
    if (name.size() < 4 || name.size() > 6 || name.compare(0, 3, "com") != 0 || name[3] == '0')
        return std::nullopt;
    int n = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return std::nullopt;
        // For "com12" n goes from 0 to 1, then 1 * 10 + 2 = 12.
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

// Sets exactly one of portNo and devicePath and clears the other, so that the rest of the program
// never finds both from two --port options. A refused value changes neither.
std::string SetPort(Invocation& inv, const std::string& v)
{
    // Either form replaces what an earlier --port said. COM1 to COM9 go through
    // the port table (and [Ports]); beyond them each port is only itself.
    // "\\.\COM3" names the device itself, past what [Ports] says of COM3.
    const std::optional<int> n = ComNumber(v);
    // Looks at the text as typed, since ComNumber gives 3 for "COM3" and, where it accepts the
    // prefix, for "\\.\COM3" too.
    const bool deviceName = v.starts_with("\\\\");
    // Where ports beyond COM9 are named, "COM12" and "\\.\COM12" both give port number 12, while
    // "\\.\COM3" fails the last condition and goes on to be tried as a device path.
    if (n && *n <= serial::PortTable::lastNamedPort() && !(deviceName && *n <= serial::PortTable::LastPort)) {
        inv.portNo = *n;
        inv.devicePath.reset();
        return {};
    }
    // Reached by a name such as COM12 where the named ports end at LastPort. It has to come before
    // the path test, so that the user gets the refusal about port numbers and the name is not
    // tried as a path.
    if (n && *n > serial::PortTable::LastPort && serial::PortTable::lastNamedPort() == serial::PortTable::LastPort)
        return PortBeyondNamedRefusal();
    if (settings::UsableDevicePath(v)) {
        inv.devicePath = v;
        inv.portNo.reset();
        return {};
    }
    return std::string("takes ") + PortForms();
}

std::string SetBitRate(Invocation& inv, const std::string& v)
{
    // The index found among the items picks the rate from BitRates, so the two arrays must keep
    // the same order and length.
    const auto i = operations::FindItem(operations::BitRateItems, v);
    if (!i)
        return "takes 115200, 57600, 38400, 19200, 9600, 4800 or 2400";
    inv.bitRate = operations::BitRates[static_cast<size_t>(*i)];
    return {};
}

std::string SetDataBits(Invocation& inv, const std::string& v)
{
    // Exactly one character is taken, so "08" and "7 " are refused, and '7' - '0' gives 7.
    if (v.size() != 1 || v[0] < '5' || v[0] > '8')
        return "takes 5, 6, 7 or 8";
    inv.dataBits = v[0] - '0';
    return {};
}

std::string SetParity(Invocation& inv, const std::string& v)
{
    const std::string l = Lower(v);
    if (l == "none")
        inv.parity = cpbNone;
    else if (l == "odd")
        inv.parity = cpbOdd;
    else if (l == "even")
        inv.parity = cpbEven;
    else
        return "takes None, Odd or Even";
    return {};
}

std::string SetStopBits(Invocation& inv, const std::string& v)
{
    // The text is compared, not a number parsed, so "2.0" and "1.50" are refused.
    if (v == "1")
        inv.stopBits = csb1;
    else if (v == "1.5")
        inv.stopBits = csb1p5;
    else if (v == "2")
        inv.stopBits = csb2;
    else
        return "takes 1, 1.5 or 2";
    return {};
}

// An item's short name: its text before the bracket ("PC850" of "PC850 (Multilingual)").
std::string ShortName(const std::string& item)
{
    // In "PC850 (Multilingual)" the blank and bracket start at position 5, so the first five
    // characters remain. An item without a bracket is its own short name.
    const size_t bracket = item.find(" (");
    return bracket == std::string::npos ? item : item.substr(0, bracket);
}

// An item by its text or its short name, without regard to case, or by its
// index; the first match counts, as in the window's list.
template <size_t N>
std::optional<int> FindByName(const std::array<const char*, N>& items, const std::string& text)
{
    // The full texts are all tried before the first short name, so an item's exact text finds it
    // even when an earlier item has that text as its short name.
    const std::string wanted = Lower(text);
    for (size_t i = 0; i < N; ++i)
        if (wanted == Lower(items[i]))
            return static_cast<int>(i);
    // Items may share a short name; it then means the one with the lowest index, and the others
    // need their full text or index.
    for (size_t i = 0; i < N; ++i)
        if (wanted == Lower(ShortName(items[i])))
            return static_cast<int>(i);
    // The index comes last, so a name made of digits is taken as a name before it is read as a
    // position in the list.
    return operations::ParseIndex(text, static_cast<int>(N));
}

// The short names for a refusal's text, in list order. A name shared by several items appears
// once, as repeating it would offer no further choice.
template <size_t N>
std::string Names(const std::array<const char*, N>& items)
{
    std::string names;
    std::set<std::string> seen;
    for (const char* item : items) {
        const std::string name = ShortName(item);
        // insert reports false in second when the name was already in the set.
        if (!seen.insert(name).second)
            continue;
        names += (names.empty() ? "" : ", ") + name;
    }
    return names;
}

template <size_t N>
std::string ItemList(const std::array<const char*, N>& items)
{
    std::string text;
    for (size_t i = 0; i < N; ++i) {
        // Pads 0 to 9 to the width of two digits, so the names line up for lists of up to 100
        // items.
        if (i < 10)
            text += ' ';
        text += std::to_string(i);
        text += "  ";
        text += items[i];
        text += '\n';
    }
    return text;
}

// A list option: "list" asks for the names, anything else chooses an item.
template <size_t N>
Setter ListChoice(const std::array<const char*, N>& items, std::optional<int> Invocation::*field,
                  bool Invocation::*listed, const char* what)
{
    // The array is captured by reference and the description as a bare pointer, so both must live
    // as long as the option table; arrays of static lifetime and string literals do.
    return [&items, field, listed, what](Invocation& inv, const std::string& v) -> std::string {
        if (Lower(v) == "list") {
            // Leaves the field alone, so an item chosen earlier on the line is kept beside the
            // request for the list.
            inv.*listed = true;
            return {};
        }
        // Takes back an earlier "list", so that with "--code-table list --code-table PC850" the
        // last one counts.
        inv.*listed = false;
        inv.*field = FindByName(items, v);
        if (inv.*field)
            return {};
        return std::string("takes ") + what + ": " + Names(items) + ", or its index 0 to " + std::to_string(N - 1) +
               " ('list' shows them)";
    };
}

// A maker-area field: single-byte text that fits a record.
Setter Field(std::optional<std::string> Invocation::*field, const char* name)
{
    return [field, name](Invocation& inv, const std::string& v) -> std::string {
        // An empty maker or model name passes this test. The serial number alone is refused when
        // empty, and is recognised by comparing the member pointer.
        if (v.empty() && field == &Invocation::serialNumber)
            return std::string("must not be empty");
        if (field == &Invocation::serialNumber && operations::BeginsWithSerialNumberPrompt(v))
            return operations::SerialNumberIsPrompt;
        // The conversion can yield no value. That is passed on to FieldProblem, which must report
        // it, because the value is dereferenced below once no problem is returned.
        const std::optional<std::string> bytes = DisplayFromUtf8(v);
        if (std::string problem = operations::FieldProblem(bytes, name); !problem.empty())
            return problem;
        inv.*field = *bytes;
        return {};
    };
}

const std::map<std::string, Option>& Options()
{
    // Built on the first call and kept until the program ends, so ParseArguments may hold pointers
    // to its entries. Take care when changing an entry's commands: adding a second one to
    // "--code-table", for instance, would stop it from selecting defaults under apply.
    static const std::map<std::string, Option> options = {
        {"--help", {{}, false, [](Invocation& inv, const std::string&) { inv.help = true; return std::string(); }}},
        {"--json", {{}, false, [](Invocation& inv, const std::string&) { inv.json = true; return std::string(); }}},
        {"--settings", {{}, true, [](Invocation& inv, const std::string& v) {
             if (v.empty())
                 return std::string("takes a file name");
             inv.settingsPath = v;
             return std::string();
         }}},
        {"--log", {{"test", "defaults", "msw", "maker-area"}, true, [](Invocation& inv, const std::string& v) {
             if (v.empty())
                 return std::string("takes a file name");
             inv.logPath = v;
             return std::string();
         }}},
        {"--trace", {{"test", "defaults", "msw", "maker-area"}, true, [](Invocation& inv, const std::string& v) {
             if (v.empty())
                 return std::string("takes a file name, or - for standard error");
             inv.tracePath = v;
             return std::string();
         }}},
        {"--port", {{"test", "defaults", "msw", "maker-area"}, true, SetPort}},
        {"--baud", {{"test", "defaults", "msw", "maker-area"}, true, SetBitRate}},
        {"--data-bits", {{"test", "defaults", "msw", "maker-area"}, true, SetDataBits}},
        {"--parity", {{"test", "defaults", "msw", "maker-area"}, true, SetParity}},
        {"--stop-bits", {{"test", "defaults", "msw", "maker-area"}, true, SetStopBits}},
        {"--code-table", {{"defaults"}, true,
                          ListChoice(operations::CodeTableItems, &Invocation::codeTable, &Invocation::listCodeTables,
                                     "a code table's name")}},
        {"--international", {{"defaults"}, true,
                             ListChoice(operations::InternationalItems, &Invocation::international,
                                        &Invocation::listInternational, "a character set's name")}},
        {"--factory", {{"defaults"}, false, [](Invocation& inv, const std::string&) {
             // Shares its field with --change, so the later of the two on the line decides.
             inv.factorySetting = true;
             return std::string();
         }}},
        {"--change", {{"defaults"}, false, [](Invocation& inv, const std::string&) {
             inv.factorySetting = false;
             return std::string();
         }}},
        {"--no-init", {{"defaults"}, false, [](Invocation& inv, const std::string&) {
             inv.noInit = true;
             return std::string();
         }}},
        {"--power-on-status", Switch(&Invocation::powerOnStatus)},
        {"--small-buffer", Switch(&Invocation::smallBuffer)},
        {"--pass-20x2", Switch(&Invocation::pass20x2)},
        {"--pass-256x64", Switch(&Invocation::pass256x64)},
        {"--macro", Switch(&Invocation::macro)},
        {"--emulate", {{"msw"}, true, [](Invocation& inv, const std::string& v) {
             // The model names come before the on and off words, so "41x" and "on" both give true,
             // "31x" and "off" both give false.
             const std::string l = Lower(v);
             if (l == "vq-r41x" || l == "41x")
                 inv.emulate41x = true;
             else if (l == "vq-r31x" || l == "31x")
                 inv.emulate41x = false;
             else if (const auto on = OnOff(v))
                 inv.emulate41x = *on;
             else
                 return std::string("takes on (VQ-R41x) or off (VQ-R31x)");
             return std::string();
         }}},
        {"--maker", {{"maker-area"}, true, Field(&Invocation::makerName, "Maker Name")}},
        {"--model", {{"maker-area"}, true, Field(&Invocation::modelName, "Model Name")}},
        {"--serial", {{"maker-area"}, true, Field(&Invocation::serialNumber, "Serial No.")}},
        // apply: a set-up named, with its values from --settings or the built-in defaults.
        {"--defaults", {{"apply"}, false, [](Invocation& inv, const std::string&) {
             inv.applyDefaults = true;
             return std::string();
         }}},
        {"--msw", {{"apply"}, false, [](Invocation& inv, const std::string&) {
             inv.applyMsw = true;
             return std::string();
         }}},
        {"--maker-area", {{"apply"}, false, [](Invocation& inv, const std::string&) {
             inv.applyMakerArea = true;
             return std::string();
         }}},
        {"--force", {{"apply"}, false, [](Invocation& inv, const std::string&) {
             inv.force = true;
             return std::string();
         }}},
        {"--check", {{"apply"}, false, [](Invocation& inv, const std::string&) {
             inv.check = true;
             return std::string();
         }}},
        {"--state", {{"defaults", "msw", "maker-area", "apply", "status"}, true,
                     [](Invocation& inv, const std::string& v) {
                         if (v.empty())
                             return std::string("takes a file name, or none");
                         // The word none is stored like a file name; this setter does not tell
                         // them apart.
                         inv.statePath = v;
                         return std::string();
                     }}},
        {"--version", {{}, false, [](Invocation& inv, const std::string&) { inv.version = true; return std::string(); }}},
        {"--quiet", {{}, false, [](Invocation& inv, const std::string&) { inv.quiet = true; return std::string(); }}},
    };
    return options;
}

} // namespace

// Returns either an Invocation with an empty text, or no Invocation and the reason. The first
// problem met ends the parse, and words are checked for form before any value is looked at.
ParsedArguments ParseArguments(const std::vector<std::string>& args)
{
    Invocation inv;
    // One pass over the words: the first that is neither an option nor an
    // option's value is the command, wherever it stands. Options are held back
    // until the walk is done, since one given before the command is checked
    // against it.
    struct Given {
        std::string name;
        // Points into the static table of Options(), so it stays valid without a copy.
        const Option* option;
        std::optional<std::string> value;
    };
    std::vector<Given> given;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An empty word counts as a command and is refused as unknown or unexpected. A lone "-"
        // counts as an option here and is unknown, though it can still be the value of --trace.
        if (arg.empty() || arg[0] != '-') {
            if (!inv.command.empty())
                return {std::nullopt, "unexpected argument '" + arg + "'"};
            if (!Commands.count(arg))
                return {std::nullopt, "unknown command '" + arg + "' (commands: " + CommandList + ")"};
            inv.command = arg;
            continue;
        }
        std::string name = arg;
        std::optional<std::string> value;
        // Splits at the first equals sign, so "--settings=a=b" gives the value "a=b". "--log="
        // gives a value that is present but empty, which the option's setter then judges. Short
        // options are not split.
        if (const size_t eq = arg.find('='); eq != std::string::npos && arg.compare(0, 2, "--") == 0) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        if (name == "-h")
            name = "--help";
        else if (name == "-q")
            name = "--quiet";
        const auto found = Options().find(name);
        if (found == Options().end())
            return {std::nullopt, "unknown option '" + name + "'"};
        const Option& option = found->second;
        if (option.takesValue && !value) {
            if (i + 1 >= args.size())
                return {std::nullopt, name + " needs a value"};
            // Takes the next word whatever it begins with, which "--trace -" needs; it also means
            // "--port --json" gives --port the value "--json". Advancing i keeps the value from
            // being read as a command.
            value = args[++i];
        } else if (!option.takesValue && value) {
            return {std::nullopt, name + " takes no value"};
        }
        given.push_back({name, &option, std::move(value)});
    }
    for (const Given& g : given) {
        const Option& option = *g.option;
        // apply takes every option of a set-up; one of a single set-up's own names it.
        const auto setUp = std::find_if(option.commands.begin(), option.commands.end(), IsSetUp);
        // Accepts under apply an option that lists any set-up, such as --log or --port, without
        // apply being in its set. Options like --force have no set-up there and are accepted
        // through their own entry.
        const bool ofApply = inv.command == "apply" && setUp != option.commands.end();
        // Without a command there is nothing to check against, so the test is passed over; this
        // lets "--port COM2 --help" through, and a command that is really missing is reported
        // further down.
        if (!option.commands.empty() && !inv.command.empty() && !option.commands.count(inv.command) && !ofApply)
            return {std::nullopt, g.name + " is no option of " + inv.command};
        // An option without a value hands its setter an empty string. Dereferencing the value for
        // the message is sound because the first pass has filled it wherever takesValue holds.
        if (std::string why = option.set(inv, g.value.value_or(std::string())); !why.empty())
            return {std::nullopt, g.name + " " + why + (option.takesValue ? " (given: '" + *g.value + "')" : "")};
        // "apply --code-table PC850" thus selects defaults, and "apply --serial 123" the maker
        // area, while --port, shared by several commands, selects nothing.
        if (ofApply && option.commands.size() == 1)
            SetUpNamed(inv, *setUp) = true;
    }
    // Comes before the checks for completeness, so --help needs neither a command nor a serial
    // number. A malformed or misplaced option has already been refused by now.
    if (inv.help || inv.version)
        return {inv, {}};
    if (inv.command.empty())
        return {std::nullopt, std::string("no command given (commands: ") + CommandList + ")"};
    const bool listing = inv.listCodeTables || inv.listInternational;
    // Has to follow the setters, since they and the loop above switch on the flags that SetUpsOf
    // reads.
    if (inv.command == "apply" && SetUpsOf(inv).empty())
        return {std::nullopt, "apply names no set-up: give --defaults, --msw, --maker-area or their options"};
    // A request for a list is let through without a serial number, as in "apply --maker X
    // --code-table list". An empty serial number needs no test here, its setter having refused it.
    if ((inv.command == "maker-area" || (inv.command == "apply" && inv.applyMakerArea)) && !inv.serialNumber &&
        !listing)
        return {std::nullopt, "--serial is needed by maker-area"};
    return {inv, {}};
}

// A set-up's own command gives just itself, whatever the apply flags say; test, status and ports
// give an empty list.
std::vector<std::string> SetUpsOf(const Invocation& inv)
{
    if (IsSetUp(inv.command))
        return {inv.command};
    std::vector<std::string> setUps;
    if (inv.command != "apply")
        return setUps;
    // The order is fixed here and promised in the usage text: "apply --serial 123 --macro on"
    // still gives msw before maker-area.
    if (inv.applyDefaults)
        setUps.push_back("defaults");
    if (inv.applyMsw)
        setUps.push_back("msw");
    if (inv.applyMakerArea)
        setUps.push_back("maker-area");
    return setUps;
}

} // namespace cli

namespace cli {

// Kept in step with the option table by hand. The text inserted before --baud must end its own
// line, while the one after "by default" must not, as the literal goes on with a line break.
// Inside a raw literal a closing bracket directly followed by a double quote would end it.
std::string UsageText()
{
    return R"(usage: vqr-setup [OPTIONS] COMMAND [OPTIONS]

Checks a VQ-R730 customer display on a serial port and stores its settings,
as the window's Communication Test and Set-Up buttons do.

commands:
  test          the communication test: find the display and its handshake line
  defaults      store the default code table and international character set
  msw           store memory switches 1 and 5
  maker-area    store maker name, model name and serial number in the maker area
  apply         store several of these set-ups in one run (see below)
  status        show the record of what each display was last set to
  ports         show what COM1 to COM9 stand for (opens no port)

options of every command:
)" + std::string(PortHelpLine()) + R"(  --baud RATE           115200, 57600, 38400, 19200, 9600 (default), 4800 or 2400
  --data-bits N         5 to 8 (default 8)
  --parity P            None (default), Odd or Even
  --stop-bits S         1 (default), 1.5 or 2
  --settings FILE       take every default from this settings file (R7Custum.ini
                        format, [Ports] and [DisplayKeys] included; a regular
                        file); never written
  --json                print one JSON object instead of the outcome's text
  --log FILE            append one CSV line for this run to FILE (a regular file)
  --quiet, -q           no step lines on standard error (errors still)
  --version             the program's version
  --trace FILE          append a decoded trace of the line to FILE (- for
                        standard error): each packet and answer with its time
  --help                this text

defaults:
  --code-table T        a table's name as the window lists it or its short name
                        (PC850), any case, or its index 0..11; 'list' shows them
  --international I     a character set's name (USA, France ...), any case, or
                        its index 0..13; 'list' shows them
  --change | --factory  "Change defaults" (default) or "Factory setting"
  --no-init             leave out loading the factory defaults first

msw (each on or off):
  --power-on-status  --small-buffer  --pass-20x2  --pass-256x64  --macro
  --emulate on|off      on: VQ-R41x indication (default), off: VQ-R31x

maker-area:
  --serial TEXT         the serial number (needed, not empty)
  --maker TEXT          maker name (default KAVEL)
  --model TEXT          model name (default VQ-R730)

apply:
  takes the options of defaults, msw and maker-area together and runs, in this
  order, each set-up that one of its options belongs to; it stops at the first
  that fails, and exits with that one's status
  --defaults  --msw  --maker-area
                        run this set-up with its values from --settings or the
                        built-in defaults (maker-area still needs --serial)
  --force               also send the set-ups whose values the record has
  --check               open no port and send nothing: say for each set-up
                        whether it would be sent, with the values before (as
                        recorded) and after; --trace writes what would be
                        sent, from the simulator, with the pauses' times

the record (defaults, msw, maker-area, apply, status):
  --state FILE          the record of what each display was last set to, or
                        none to keep none; by default )" + std::string(StateHelpPlace()) + R"(
                        apply leaves out a set-up whose values it has; each
                        set-up is marked begun in it before its first byte
                        (one that cannot be marked is not sent: 73), and is
                        recorded when it succeeds, taken out when it fails;
                        one found begun (a run killed) is sent again. Only a
                        regular file that is a record, or a path with nothing
                        at it, is taken (else 64); a damaged record is kept
                        beside it as FILE.damaged-TIME
  the record says what this tool last sent, never what the display holds: it
  is wrong once the display is swapped, or reset by hand or by its own factory
  reset. Then send again with --force. A production station that sets display
  after display on one port runs with --state none (or --force).

Options may come before the command, after it, or both. Text fields take no
control characters. An option given twice: the last counts.
The outcome goes to standard output, the steps to standard error.
exit status: 0 done, 1 no display or another model, 2 the port could not be
opened, 3 a failure while writing, 4 (test) a handshake line but no identity,
64 bad arguments or files (nothing sent), 73 the record could not be written
(before a set-up: nothing sent; after one: it is kept as begun, and the next
run sends it again), 74 the log line could not be written
)" + StopStatusesHelp();
}

// The numbers printed are the array positions that --code-table takes as an index.
std::string CodeTableList()
{
    return ItemList(operations::CodeTableItems);
}

std::string InternationalList()
{
    return ItemList(operations::InternationalItems);
}

std::string VersionText()
{
    // Starting from a std::string makes each + join text; two bare literals could not be added.
    return std::string("vqr-setup ") + VQR_VERSION + "\n";
}

} // namespace cli
