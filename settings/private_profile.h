#pragma once
// A private-profile (INI) file: "[Section]" lines and "Key=Value" lines below them,
// read as Windows' own profile calls read them: a "Key" line without "=" is that
// key with no value (it reads as missing and hides a later line of the key), and
// a CR alone ends a line as LF and CR LF do.
// Sections and keys are found case-insensitively; the first match counts. Every
// read looks at the file as it is now (a snapshot, below, reads it once for a
// whole load); every write changes only its own key,
// keeps every other line (comments, unknown sections, order, line endings) and
// replaces the file atomically, so a crash or a full disk leaves either the old
// file or the new one, never a damaged or empty one. Text is single-byte and
// passes through byte for byte. A file in UTF-8 (with its byte-order mark, or
// without one where its bytes are UTF-8 beyond ASCII) or in UTF-16 with its
// byte-order mark (either byte order) reads as the program's single-byte text
// and is written back in the encoding it had, its mark kept (profile_text.h
// tells them apart). A UTF-8 mark before bytes that are no UTF-8 is read as if
// it were not there, and a write keeps it. A file that is no text the format
// takes reads as no file, and a write leaves it as it is: TextProblem says why.
// A file made by a write has the platform's line ends (CR LF on Windows).
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace settings {

class PrivateProfile {
public:
    explicit PrivateProfile(std::string path);

    const std::string& path() const { return path_; }

    // The file as it is now, read and parsed once: its reads cost no more
    // reading of the file, so that loading every key takes time linear in the
    // file's size. A snapshot of a snapshot shares its parse. A write through a
    // snapshot goes to the file and ends the snapshot (later reads look again).
    PrivateProfile Snapshot() const;
    // A snapshot of the file at path with these bytes, already read.
    static PrivateProfile SnapshotOf(std::string path, const std::string& bytes);
    bool IsSnapshot() const { return snapshot_ != nullptr; }

    // Why the file is no text this format takes (NUL bytes without a UTF-16
    // byte-order mark, UTF-16 that is not whole); empty when it is, or when there
    // is no file. A snapshot says it of the bytes it read.
    std::string TextProblem() const;

    // The value of Section/Key with surrounding blanks removed (and one pair of
    // matching quotes around it), or nothing when the file, section or key is missing.
    std::optional<std::string> Find(const std::string& section, const std::string& key) const;
    // The same value in UTF-8: every character of a file in UTF-8 or UTF-16,
    // also those that have no single byte (which Find gives as '?').
    std::optional<std::string> FindUtf8(const std::string& section, const std::string& key) const;
    // A path as the file names it: from a file in UTF-8 or UTF-16 its UTF-8
    // (the program's paths are UTF-8), from single-byte text its bytes.
    std::optional<std::string> FindPath(const std::string& section, const std::string& key) const;

    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    // Decimal text with an optional sign; anything else (or out of range) gives def.
    int ReadInteger(const std::string& section, const std::string& key, int def) const;
    // An integer; any value other than 0 is true.
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;

    // False when the file could not be written; the file on disk is then
    // unchanged, and WriteError says why.
    bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    bool WriteInteger(const std::string& section, const std::string& key, int value);
    bool WriteBool(const std::string& section, const std::string& key, bool value);
    // Why the last write that failed did not reach the file; empty before one fails.
    const std::string& WriteError() const { return writeError_; }

private:
    // The first section of each name (its name in capitals), and in it the
    // first value of each key.
    using Index = std::map<std::string, std::map<std::string, std::optional<std::string>>>;
    struct Parse {
        Index index; // values as the file's text has them (UTF-8 where unicode)
        std::string problem;
        bool unicode = false; // the file is in UTF-8 or UTF-16
    };
    // The value as the file's text has it, and whether that text is UTF-8.
    std::optional<std::string> FindInText(const std::string& section, const std::string& key, bool& unicode) const;

    std::string path_;
    std::string writeError_;
    std::shared_ptr<const Parse> snapshot_;
};

// The file's bytes with one section/key set, every other byte kept and the
// encoding the same (exposed for tests); none for bytes that are no text the
// format takes.
std::optional<std::string> ProfileWithValue(const std::string& bytes, const std::string& section,
                                            const std::string& key, const std::string& value);
// Why these bytes are no text the format takes; empty when they are.
std::string ProfileTextProblem(const std::string& bytes);
// The file's bytes, read without blocking: false when it cannot be opened or is
// no regular file (a FIFO, a device, a folder).
bool ReadRegularFile(const std::string& path, std::string& out);
// True when nothing is at the path: a write would make the file.
bool ProfileFileMissing(const std::string& path);
// Replaces the file at path with the given bytes: a temporary file in the same
// directory, flushed to disk, then renamed over the old one. On failure the old
// file is as it was, and why (where given) says what the system refused.
bool ReplaceFileAtomically(const std::string& path, const std::string& bytes, std::string* why = nullptr);

} // namespace settings
