/*
 * Renders the record of stored set-ups as JSON, parses it back, and changes one entry at a time in
 * the file. A change runs in a fixed order: take the lock, read the file afresh, edit the map,
 * render the whole record, replace the file. Parsing is all or nothing, since one malformed entry
 * makes the whole text no record, and reading turns that into a warning and an empty record.
 */
#include "cli/state_record.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "cli/json_reader.h"
#include "cli/json_writer.h"
#include "settings/private_profile.h"
#include "settings/profile_file.h"

namespace cli {
namespace {

constexpr int RecordVersion = 1;

// An object of texts, in the order they were written.
std::optional<NamedValues> NamedValuesFrom(const JsonValue* object)
{
    // A member that is absent arrives as null and fails like one of the wrong type, so ParseRecord
    // can pass its lookups straight in.
    if (!object || object->kind != JsonValue::Kind::Object)
        return std::nullopt;
    NamedValues values;
    for (const std::string& name : object->names) {
        const JsonValue& value = object->object.at(name);
        if (value.kind != JsonValue::Kind::String)
            return std::nullopt;
        values.emplace_back(name, value.string);
    }
    return values;
}

std::filesystem::path PathOf(const std::string& utf8)
{
    // A char8_t string is taken as UTF-8 on every platform, while a plain std::string would be
    // read in the native narrow encoding, which on Windows need not be UTF-8.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

} // namespace

std::string NamedValuesJson(const NamedValues& values)
{
    JsonObject object;
    for (const auto& [name, value] : values)
        object.text(name, value);
    return object.str();
}

bool SameValues(NamedValues a, NamedValues b)
{
    // Both arguments are copies, so the callers keep their order. Pairs sort by name, then value:
    // baud=9600, parity=none equals parity=none, baud=9600, but a pair repeated on one side only
    // makes them differ.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

std::string RecordText(const StateRecord& record)
{
    std::string displays;
    for (const auto& [key, display] : record) {
        std::string setUps;
        for (const auto& [name, s] : display.setUps) {
            JsonObject entry;
            entry.raw("values", NamedValuesJson(s.values))
                .raw("line", NamedValuesJson(s.line))
                .text("time", s.time)
                .text("version", s.version);
            setUps += (setUps.empty() ? "\n      " : ",\n      ") + JsonString(name) + ": " + entry.str();
        }
        JsonObject entry;
        entry.text("device", display.device).raw("set_ups", "{" + setUps + (setUps.empty() ? "}" : "\n    }"));
        displays += (displays.empty() ? "\n    " : ",\n    ") + JsonString(key) + ": " + entry.str();
    }
    return "{\n  \"schema_version\": " + std::to_string(RecordVersion) + ",\n  \"displays\": {" + displays +
           (displays.empty() ? "}" : "\n  }") + "\n}\n";
}

std::optional<StateRecord> ParseRecord(const std::string& text)
{
    const std::optional<JsonValue> json = ParseJson(text);
    if (!json || json->kind != JsonValue::Kind::Object)
        return std::nullopt;
    const JsonValue* version = json->member("schema_version");
    const JsonValue* displays = json->member("displays");
    // The version must match exactly: a file with schema_version 2 is refused whole, not read in
    // part.
    if (!version || version->kind != JsonValue::Kind::Number || version->number != RecordVersion || !displays ||
        displays->kind != JsonValue::Kind::Object)
        return std::nullopt;
    StateRecord record;
    for (const auto& [key, display] : displays->object) {
        const JsonValue* setUps = display.member("set_ups");
        if (!setUps || setUps->kind != JsonValue::Kind::Object)
            return std::nullopt;
        RecordedDisplay& d = record[key];
        d.device = display.text("device");
        for (const auto& [name, entry] : setUps->object) {
            const auto values = NamedValuesFrom(entry.member("values"));
            const auto line = NamedValuesFrom(entry.member("line"));
            if (!values || !line)
                return std::nullopt;
            d.setUps[name] = RecordedSetUp{*values, *line, entry.text("time"), entry.text("version")};
        }
    }
    return record;
}

StateRecord StateFile::read(std::string& warning) const
{
    std::string text;
    if (!settings::profile_file::ReadWhole(path_, text)) {
        if (!settings::profile_file::Missing(path_))
            warning = "the record " + path_ + " cannot be read; it is taken as empty";
        return {};
    }
    std::optional<StateRecord> record = ParseRecord(text);
    if (!record) {
        warning = "the record " + path_ + " is damaged; it is taken as empty";
        return {};
    }
    return *record;
}

bool StateFile::update(const std::string& key, const std::string& device, const std::string& setUp,
                       const std::optional<RecordedSetUp>& entry, std::string& error, std::string& warning) const
{
    std::error_code ec;
    const std::filesystem::path folder = PathOf(path_).parent_path();
    // The lock file lies in this folder, so the folder must exist before StateLock opens it. A
    // failure here is left in ec and shows up as the lock's error.
    if (!folder.empty())
        std::filesystem::create_directories(folder, ec);
    const StateLock lock(path_);
    if (!lock.ok()) {
        error = lock.error();
        return false;
    }
    // Reading before the lock was held could lose an entry another run writes in between. After a
    // damaged file the record starts empty, so setting an entry writes a file with that entry
    // alone.
    StateRecord record = read(warning);
    if (entry) {
        RecordedDisplay& display = record[key];
        display.device = device;
        display.setUps[setUp] = *entry;
    } else {
        const auto found = record.find(key);
        if (found == record.end() || !found->second.setUps.count(setUp))
            return true; // nothing to remove: the file stays as it is
        found->second.setUps.erase(setUp);
        // A display goes with its last set-up, so no key stays behind with an empty set_ups.
        if (found->second.setUps.empty())
            record.erase(found);
    }
    // The lock is still held here and is released when the function returns.
    if (!settings::ReplaceFileAtomically(path_, RecordText(record))) {
        error = "cannot write " + path_;
        return false;
    }
    return true;
}

std::string PosixStatePath(bool root, const char* xdgStateHome, const char* home)
{
    if (root)
        return "/var/lib/vqr-setup/state.json";
    // A relative value such as "state" is passed over, since the record's place would then depend
    // on the working directory; HOME=/home/u gives /home/u/.local/state/vqr-setup/state.json.
    if (xdgStateHome && xdgStateHome[0] == '/')
        return std::string(xdgStateHome) + "/vqr-setup/state.json";
    if (home && home[0] == '/')
        return std::string(home) + "/.local/state/vqr-setup/state.json";
    return {};
}

std::string WindowsStatePath(const char* programData)
{
    // Unset and empty both mean no place; joining an empty text would give a path at the current
    // drive's root.
    if (!programData || !programData[0])
        return {};
    return std::string(programData) + "\\vqr-setup\\state.json";
}

} // namespace cli
