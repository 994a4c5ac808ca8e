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
#include <cstdint>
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

class StateFile {
public:
    explicit StateFile(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }

    // The record as it stands. A missing file is an empty record; one that
    // cannot be read or is no record is taken as empty too, and warning says so.
    StateRecord read(std::string& warning) const;

    // One set-up's entry of one display set (entry given) or removed (none),
    // on the record as it stands under the lock. False when the file could not
    // be written; error says why.
    bool update(const std::string& key, const std::string& device, const std::string& setUp,
                const std::optional<RecordedSetUp>& entry, std::string& error, std::string& warning) const;

private:
    std::string path_;
};

// Where the record lives without --state, from what the platform says: empty
// when there is no such place.
//   root: /var/lib/vqr-setup/state.json; others: $XDG_STATE_HOME/vqr-setup/state.json,
//   with $HOME/.local/state when XDG_STATE_HOME is unset or not absolute.
std::string PosixStatePath(bool root, const char* xdgStateHome, const char* home);
//   %ProgramData%\vqr-setup\state.json
std::string WindowsStatePath(const char* programData);

// The platform's: one of the above.
std::string DefaultStatePath();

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
