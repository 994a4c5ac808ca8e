#pragma once
// The record of what each display was last set to. The display's protocol
// stores settings but cannot read them back, so vqr-setup keeps, per display
// and per set-up, the values it last stored there: apply leaves out a set-up
// whose values the record already has.
//
// The record is one JSON file. A display is keyed by what names it across
// runs: on Linux its /dev/serial/by-id/ link when it has one, else the device's
// resolved path; on Windows the COM name with the adapter's device instance id
// when SetupAPI knows it. Every change is made under a lock, on the file as it
// stands then, and the file is replaced whole in one step, so runs on several
// ports at once keep each other's entries. The lock, the default place and the
// key are per platform: state_file_posix.cpp, state_file_win32.cpp.
//
// A set-up is written ahead: before its first byte its entry is marked begun
// (the values being sent, the time, the run's process id), and only its end
// turns that into the values (or takes it out). A run that is killed, loses
// its power or cannot write its end leaves the mark, which every later run
// takes as "not known": the display may hold the old values, the new ones or a
// mix. A file at the record's place that is no record is never replaced.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cli {

// Named values in their order: "power-on-status" = "on", "baud" = "9600".
using NamedValues = std::vector<std::pair<std::string, std::string>>;

// A JSON object of the values, in their order.
std::string NamedValuesJson(const NamedValues& values);

// The same names with the same values, in any order.
bool SameValues(NamedValues a, NamedValues b);

struct RecordedSetUp {
    NamedValues values; // what was sent
    NamedValues line;   // the line settings it was sent with
    std::string time;   // local time with its zone
    std::string version; // of the tool that sent it
    // Begun and never ended: values are what was being sent, time when it began.
    bool begun = false;
    std::int64_t pid = 0; // of the run that began it, which alone ends it
    bool operator==(const RecordedSetUp&) const = default;
};

struct RecordedDisplay {
    std::string device; // the device as it was last opened
    std::map<std::string, RecordedSetUp> setUps; // by the set-up's command name
    bool operator==(const RecordedDisplay&) const = default;
};

using StateRecord = std::map<std::string, RecordedDisplay>; // by the display's key

// The file's text, and the record in a text; none for a text that is no record.
std::string RecordText(const StateRecord& record);
std::optional<StateRecord> ParseRecord(const std::string& text);

// What a file's text is to the record.
//   Record   a record (an empty file is an empty one: nothing is lost by writing it)
//   Damaged  it has a record's start ({"schema_version" or a piece of it) but
//            cannot be read whole: a record cut short or spoilt
//   Foreign  anything else (a log, a settings file, another program's JSON, a
//            record of another schema_version): never written over
enum class RecordTextKind { Record, Damaged, Foreign };
RecordTextKind KindOfRecordText(const std::string& text, StateRecord* record = nullptr);

// The record as a run finds it before anything is sent.
struct LoadedRecord {
    enum class State { Missing, Ok, Damaged } state = State::Missing;
    StateRecord record;  // empty unless Ok
    std::string refused; // not empty: the path holds no record (or none that can be read), which says why
    std::string warning; // Damaged: says so
};

class StateFile {
public:
    explicit StateFile(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }

    // The record as it stands, without the lock. A missing file is an empty
    // record, and so is a damaged one (warning says so); a file that is no
    // record, or no regular file, or cannot be read, is refused.
    LoadedRecord load() const;

    // Marks one set-up's entry of one display begun, on the record as it
    // stands under the lock; replaced is the entry it took the place of. A
    // damaged record is first kept beside it (warning names the copy). False
    // when the file could not be written; error names it and says why.
    bool begin(const std::string& key, const std::string& device, const std::string& setUp,
               const RecordedSetUp& begun, std::optional<RecordedSetUp>& replaced, std::string& error,
               std::string& warning) const;

    // Ends the entry begin marked: sets it to entry, or takes it out (none).
    // An entry that is no longer this one begun (another run began the
    // set-up since) is left as it is. False when the file could not be written.
    bool end(const std::string& key, const std::string& device, const std::string& setUp,
             const RecordedSetUp& begun, const std::optional<RecordedSetUp>& entry, std::string& error,
             std::string& warning) const;

private:
    bool change(const std::function<bool(StateRecord&)>& edit, std::string& error, std::string& warning) const;
    std::string path_;
};

// The name a damaged record is kept under beside it: state.json.damaged-20270105T023322Z.
std::string DamagedCopyName(const std::string& recordFile, std::int64_t unixSeconds);

// The file the record's path stands for: a symbolic link's target, followed
// link by link (also when the target does not exist yet); the path itself on
// Windows.
std::string RecordTarget(const std::string& path);

// True when nothing is at the path, not even a folder above it: the record
// begins there (its folders are made first).
bool NothingAt(const std::string& path);

// This process's id, for a begun entry.
std::int64_t ProcessId();

// Where the record lives without --state, from what the platform says: empty
// when there is no such place.
//   root: /var/lib/vqr-setup/state.json; others: $XDG_STATE_HOME/vqr-setup/state.json,
//   with $HOME/.local/state when XDG_STATE_HOME is unset or not absolute.
std::string PosixStatePath(bool root, const char* xdgStateHome, const char* home);
//   %ProgramData%\vqr-setup\state.json
std::string WindowsStatePath(const char* programData);

// The platform's: one of the above.
std::string DefaultStatePath();
// Why the platform gives no such place ("HOME is not set"), for when it is empty.
std::string NoStatePlaceReason();

// The device a path leads to (a link's target); the path itself where it
// leads nowhere, and on Windows.
std::string ResolvedDevice(const std::string& device);

// The key the record knows a display by, for COMn standing for device.
std::string DisplayKey(int portNo, const std::string& device);

// A lock held on the record (on a file beside it, since the record itself is
// replaced) for as long as this lives.
class StateLock {
public:
    explicit StateLock(const std::string& recordPath);
    ~StateLock();
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }

private:
    std::intptr_t handle_ = -1;
    bool ok_ = false;
    std::string error_;
};

} // namespace cli
