/*
 * Turns the record of set-ups per display into JSON text and back, and changes its file one edit
 * at a time. Reading goes from the file's bytes through KindOfRecordText, which tells a usable
 * record from a damaged one and from a file that belongs to something else; the last is refused,
 * never overwritten. Writing goes through StateFile::change, which locks, reads afresh, lets a
 * callback edit the parsed record and replaces the whole file. A set-up is bracketed by begin and
 * end: begin stores a marked entry and hands back the one it displaced, and end needs that same
 * marked entry to find its own again.
 */
#include "cli/state_record.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cli/json_reader.h"
#include "cli/json_writer.h"
#include "settings/private_profile.h"
#include "settings/profile_file.h"

namespace cli {
namespace {

// Written by RecordText and demanded by ParseRecord. Text with another number counts as Foreign,
// so raising this makes existing files refused unless ParseRecord learns to take them.
constexpr int RecordVersion = 1;

// An object of texts, in the order they were written.
std::optional<NamedValues> NamedValuesFrom(const JsonValue* object)
{
    // Null is accepted so that the result of member() can be passed straight in; an absent object
    // and one of the wrong kind both give none.
    if (!object || object->kind != JsonValue::Kind::Object)
        return std::nullopt;
    NamedValues values;
    // Walks names rather than the object itself, since names carries the written order and object
    // only serves the lookup.
    for (const std::string& name : object->names) {
        const JsonValue& value = object->object.at(name);
        if (value.kind != JsonValue::Kind::String)
            return std::nullopt;
        values.emplace_back(name, value.string);
    }
    return values;
}

// The detour over u8string makes the path decode as UTF-8; on Windows a plain narrow string would
// be read in the system's code page.
std::filesystem::path PathOf(const std::string& utf8)
{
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

// Takes copies so that it can sort them: order does not matter, but repeats do. a=1, b=2 equals
// b=2, a=1, while a=1 twice does not equal a=1 once.
bool SameValues(NamedValues a, NamedValues b)
{
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

// The line breaks are laid by hand so that each set-up stands on a line of its own; an empty
// record gives "displays": {}. Whatever is written here must come back equal from ParseRecord,
// because end compares an entry read from the file with the one given to begin.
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
            if (s.begun) {
                // A begun entry has no values of its own at the top: a reader that
                // knows no such mark finds no record it can take, and sends.
                entry.number("pid", s.pid);
                entry = JsonObject().raw("begun", entry.str());
            }
            setUps += (setUps.empty() ? "\n      " : ",\n      ") + JsonString(name) + ": " + entry.str();
        }
        JsonObject entry;
        entry.text("device", display.device).raw("set_ups", "{" + setUps + (setUps.empty() ? "}" : "\n    }"));
        displays += (displays.empty() ? "\n    " : ",\n    ") + JsonString(key) + ": " + entry.str();
    }
    return "{\n  \"schema_version\": " + std::to_string(RecordVersion) + ",\n  \"displays\": {" + displays +
           (displays.empty() ? "}" : "\n  }") + "\n}\n";
}

// All or nothing: one malformed entry turns the whole text down. Skipping it instead would lose it
// for good at the next change, which rewrites the file from what was parsed.
std::optional<StateRecord> ParseRecord(const std::string& text)
{
    const std::optional<JsonValue> json = ParseJson(text);
    if (!json || json->kind != JsonValue::Kind::Object)
        return std::nullopt;
    const JsonValue* version = json->member("schema_version");
    const JsonValue* displays = json->member("displays");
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
        for (const auto& [name, outer] : setUps->object) {
            const JsonValue* begun = outer.member("begun");
            if (begun && begun->kind != JsonValue::Kind::Object)
                return std::nullopt;
            // A begun entry holds its fields one level down, so both forms are read by the same
            // code from here on.
            const JsonValue& entry = begun ? *begun : outer;
            const auto values = NamedValuesFrom(entry.member("values"));
            const auto line = NamedValuesFrom(entry.member("line"));
            if (!values || !line)
                return std::nullopt;
            RecordedSetUp s{*values, *line, entry.text("time"), entry.text("version")};
            if (begun) {
                const JsonValue* pid = begun->member("pid");
                s.begun = true;
                // A missing pid, or one that is no number, becomes 0; the entry still counts as
                // begun.
                s.pid = pid && pid->kind == JsonValue::Kind::Number ? static_cast<std::int64_t>(pid->number) : 0;
            }
            d.setUps[name] = std::move(s);
        }
    }
    return record;
}

// Fills record, which may be null, only when the answer is Record; for Damaged and Foreign it is
// left untouched.
RecordTextKind KindOfRecordText(const std::string& text, StateRecord* record)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t at = 0;
    while (at < text.size() && blank(text[at]))
        ++at;
    // An empty or all-blank file is an empty record, not a damaged one, so a file created
    // beforehand can be used.
    if (at == text.size()) {
        if (record)
            record->clear();
        return RecordTextKind::Record;
    }
    if (const std::optional<StateRecord> parsed = ParseRecord(text)) {
        if (record)
            *record = *parsed;
        return RecordTextKind::Record;
    }
    // A record's own start, as every version writes it: {"schema_version", or a piece of it.
    if (text[at] != '{')
        return RecordTextKind::Foreign;
    ++at;
    while (at < text.size() && blank(text[at]))
        ++at;
    const std::string start = "\"schema_version\"";
    // Compares only as much as the text has, so a record cut short is still recognised: {"sch
    // leaves "sch, which matches the first four characters of start and ends as Damaged. {"name":
    // 1} differs at the second character and is Foreign.
    const std::string rest = text.substr(at, start.size());
    if (rest != start.substr(0, rest.size()))
        return RecordTextKind::Foreign;
    // Whole JSON with another schema_version is another version's record: left to it.
    if (const std::optional<JsonValue> json = ParseJson(text)) {
        const JsonValue* version = json->member("schema_version");
        if (version && version->kind == JsonValue::Kind::Number && version->number != RecordVersion)
            return RecordTextKind::Foreign;
    }
    return RecordTextKind::Damaged;
}

namespace {

// What the bytes at the record's path are; refused names the file and says why
// it is left alone.
struct FileRead {
    // Stays Missing for a refused file too, so refused has to be looked at before state is relied
    // on.
    LoadedRecord::State state = LoadedRecord::State::Missing;
    StateRecord record;
    // Kept as read, even when they do not parse, because change writes them to the copy of a
    // damaged record.
    std::string bytes;
    std::string refused;
};

FileRead ReadRecordFile(const std::string& path)
{
    FileRead r;
    // Cleared first so that a failure that sets no errno can be told from a system error; the
    // value is saved before NothingAt, whose own calls may change it.
    errno = 0;
    if (!settings::ReadRegularFile(path, r.bytes)) {
        const int error = errno;
        if (NothingAt(path))
            return r;
        r.refused = "--state " + path + " " +
                    (error != 0 ? "cannot be read: " + std::string(std::strerror(error))
                                : std::string("is no regular file; it is left as it is"));
        return r;
    }
    switch (KindOfRecordText(r.bytes, &r.record)) {
    case RecordTextKind::Record: r.state = LoadedRecord::State::Ok; break;
    case RecordTextKind::Damaged: r.state = LoadedRecord::State::Damaged; break;
    case RecordTextKind::Foreign:
        r.refused = "--state " + path + " is no record of vqr-setup; it is left as it is";
        break;
    }
    return r;
}

} // namespace

// Takes no lock and writes nothing: a damaged file is only reported here, and is first copied
// aside when change runs.
LoadedRecord StateFile::load() const
{
    FileRead r = ReadRecordFile(path_);
    LoadedRecord loaded;
    loaded.state = r.state;
    loaded.refused = r.refused;
    if (r.state == LoadedRecord::State::Ok)
        loaded.record = std::move(r.record);
    if (r.state == LoadedRecord::State::Damaged)
        loaded.warning = "the record " + path_ + " is damaged; it is taken as empty";
    return loaded;
}

// The stamp is UTC and has no colons, which Windows file names do not allow. For state.json and
// 90061 seconds, one day plus 1:01:01, the name is state.json.damaged-19700102T010101Z.
std::string DamagedCopyName(const std::string& recordFile, std::int64_t unixSeconds)
{
    using namespace std::chrono;
    const sys_seconds at{seconds{unixSeconds}};
    const sys_days day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss time{at - day};
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return recordFile + ".damaged-" + stamp;
}

// The edit sees the record as it is under the lock, and returns false to leave it unwritten, which
// still counts as success. warning may be set whether or not the change succeeds.
bool StateFile::change(const std::function<bool(StateRecord&)>& edit, std::string& error,
                       std::string& warning) const
{
    // Resolved before anything else so that folder, lock and replacement all belong to the real
    // file: on POSIX, a link /a/s to /b/s is locked as /b/s.lock.
    const std::string target = RecordTarget(path_);
    const auto fail = [&](const std::string& why) {
        error = "cannot write the record " + path_ + (target != path_ ? " (" + target + ")" : "") + ": " + why;
        return false;
    };
    std::error_code ec;
    const std::filesystem::path folder = PathOf(target).parent_path();
    // Has to come before the lock, whose file is created in this same folder. A bare file name has
    // an empty parent and needs no folder made.
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
        std::filesystem::create_directories(folder, ec);
        if (ec)
            return fail(ec.message());
    }
    const StateLock lock(target);
    if (!lock.ok()) {
        error = "cannot write the record " + path_ + ": " + lock.error();
        return false;
    }
    // Read only once the lock is held, which lasts until return; a record read earlier could miss
    // another run's entry, and writing it back would erase that entry.
    FileRead r = ReadRecordFile(target);
    if (!r.refused.empty()) {
        error = r.refused;
        return false;
    }
    if (r.state == LoadedRecord::State::Damaged) {
        // Kept whole beside it before anything else is written: the other
        // displays' entries may still be read from it by hand.
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        std::string copy = DamagedCopyName(target, std::chrono::duration_cast<std::chrono::seconds>(now).count());
        // A second copy within the same second gets the suffix -2, the next -3, so that an earlier
        // copy is not replaced.
        for (int n = 2; std::filesystem::exists(PathOf(copy), ec) && n < 100; ++n)
            copy = DamagedCopyName(target, std::chrono::duration_cast<std::chrono::seconds>(now).count()) + "-" +
                   std::to_string(n);
        std::string why;
        // If the copy fails, the change ends here with the damaged file still in place.
        if (!settings::ReplaceFileAtomically(copy, r.bytes, &why))
            return fail("the damaged record cannot be kept as " + copy + ": " + why);
        warning = "the record " + path_ + " was damaged; it is kept as " + copy + " and a new one is begun";
    }
    if (!edit(r.record))
        return true; // nothing to change: the file stays as it is
    std::string why;
    if (!settings::ReplaceFileAtomically(target, RecordText(r.record), &why))
        return fail(why.empty() ? std::string("the system refused it") : why);
    return true;
}

// replaced stays empty when the set-up had no entry. Handed on to end as entry, it puts the
// earlier state back. It is filled before the file is written, so it can be set even when false is
// returned.
bool StateFile::begin(const std::string& key, const std::string& device, const std::string& setUp,
                      const RecordedSetUp& begun, std::optional<RecordedSetUp>& replaced, std::string& error,
                      std::string& warning) const
{
    replaced.reset();
    return change(
        [&](StateRecord& record) {
            RecordedDisplay& display = record[key];
            if (const auto found = display.setUps.find(setUp); found != display.setUps.end())
                replaced = found->second;
            display.device = device;
            display.setUps[setUp] = begun;
            return true;
        },
        error, warning);
}

// With entry given, the begun mark is replaced by it; without, the set-up is removed. True does
// not mean that anything was changed: an entry that is gone or differs from begun is left alone
// and is no error.
bool StateFile::end(const std::string& key, const std::string& device, const std::string& setUp,
                    const RecordedSetUp& begun, const std::optional<RecordedSetUp>& entry, std::string& error,
                    std::string& warning) const
{
    return change(
        [&](StateRecord& record) {
            const auto display = record.find(key);
            if (display == record.end())
                return false;
            const auto found = display->second.setUps.find(setUp);
            if (found == display->second.setUps.end() || found->second != begun)
                return false; // no longer ours: whoever began it since ends it
            if (entry) {
                display->second.device = device;
                found->second = *entry;
            } else {
                // A display is dropped along with its last set-up, so no empty ones pile up in the
                // file.
                display->second.setUps.erase(found);
                if (display->second.setUps.empty())
                    record.erase(display);
            }
            return true;
        },
        error, warning);
}

// Root's place ignores the environment. For others a relative or empty XDG_STATE_HOME is passed
// over in favour of HOME, and an empty result means there is no place: "state" with "/home/u"
// gives /home/u/.local/state/vqr-setup/state.json.
std::string PosixStatePath(bool root, const char* xdgStateHome, const char* home)
{
    if (root)
        return "/var/lib/vqr-setup/state.json";
    if (xdgStateHome && xdgStateHome[0] == '/')
        return std::string(xdgStateHome) + "/vqr-setup/state.json";
    if (home && home[0] == '/')
        return std::string(home) + "/.local/state/vqr-setup/state.json";
    return {};
}

// An unset and an empty variable both give an empty path, rather than one starting at the root of
// the current drive.
std::string WindowsStatePath(const char* programData)
{
    if (!programData || !programData[0])
        return {};
    return std::string(programData) + "\\vqr-setup\\state.json";
}

} // namespace cli
