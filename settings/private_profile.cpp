#include "settings/private_profile.h"

#include <charconv>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "settings/profile_file.h"
#include "settings/profile_text.h"

namespace settings {
namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

bool SameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z')
            x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

// One line of the file, its terminator included ("\n", "\r\n", "\r" or none at
// the end): a CR alone ends a line, as Windows' own profile calls read it.
struct Line {
    std::string body;
    std::string eol;
};

std::vector<Line> SplitLines(const std::string& text)
{
    std::vector<Line> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find_first_of("\r\n", start);
        Line line;
        if (end == std::string::npos) {
            line.body = text.substr(start);
            start = text.size();
        } else {
            line.body = text.substr(start, end - start);
            line.eol = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? "\r\n"
                                                                                         : text.substr(end, 1);
            start = end + line.eol.size();
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

enum class Kind { Other, Section, Key };

struct Parsed {
    Kind kind = Kind::Other;
    std::string name;   // section or key name
    size_t valueAt = 0; // Key: offset of the value in the body (after '=' and blanks)
    bool bare = false;  // Key: a line without '=', the key with no value (valueAt: the name's end)
};

Parsed ParseLine(const std::string& body)
{
    Parsed p;
    size_t i = 0;
    while (i < body.size() && IsBlank(body[i]))
        ++i;
    if (i == body.size() || body[i] == ';' || body[i] == '#')
        return p;
    if (body[i] == '[') {
        size_t close = body.find(']', i + 1);
        if (close == std::string::npos)
            return p;
        p.kind = Kind::Section;
        p.name = Trim(body.substr(i + 1, close - i - 1));
        return p;
    }
    p.kind = Kind::Key;
    size_t eq = body.find('=', i);
    if (eq == std::string::npos) {
        // "Key" alone is that key with no value, as Windows reads it: it reads as
        // missing, a later "Key=..." of the same section is not seen, and a write
        // gives this line its value.
        size_t end = body.size();
        while (end > i && IsBlank(body[end - 1]))
            --end;
        p.name = body.substr(i, end - i);
        p.valueAt = end;
        p.bare = true;
        return p;
    }
    p.name = Trim(body.substr(i, eq - i));
    size_t v = eq + 1;
    while (v < body.size() && (body[v] == ' ' || body[v] == '\t'))
        ++v;
    p.valueAt = v;
    return p;
}

std::string Unquote(std::string value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// The value of a key line, as read: none for a key without one, which reads as
// missing (and, being found first, hides a later line of the same key).
std::optional<std::string> ValueOf(const std::string& body, const Parsed& p)
{
    if (p.bare)
        return std::nullopt;
    return Unquote(Trim(body.substr(p.valueAt)));
}

const std::string ByteOrderMark = "\xEF\xBB\xBF";

bool StartsWithMark(const std::string& text)
{
    return text.compare(0, ByteOrderMark.size(), ByteOrderMark) == 0;
}

// The text that is parsed: UTF-8 for a file in UTF-8 or UTF-16 (unicode),
// else the single-byte bytes with a byte-order mark left out; nothing of a
// refused file.
struct FileText {
    std::string text;
    bool unicode = false;
};

FileText TextToParse(const std::string& bytes)
{
    const profile_text::Decoded decoded = profile_text::Decode(bytes);
    if (!decoded.problem.empty())
        return {};
    if (decoded.encoding != profile_text::Encoding::SingleByte)
        return {decoded.text, true};
    return {StartsWithMark(bytes) ? bytes.substr(ByteOrderMark.size()) : bytes, false};
}

// A value as read, in the program's single-byte text.
std::optional<std::string> SingleByteValue(const std::optional<std::string>& value, bool unicode)
{
    if (!value || !unicode)
        return value;
    return profile_file::SingleByteFromUtf8(*value);
}

// A value in UTF-8, whatever the file's encoding.
std::optional<std::string> Utf8Value(const std::optional<std::string>& value, bool unicode)
{
    if (!value || unicode)
        return value;
    return profile_file::Utf8FromSingleByte(*value);
}

// The single-byte text with one section/key set, every other byte kept.
std::string SingleByteWithValue(const std::string& file, const std::string& section, const std::string& key,
                                const std::string& value);

std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool Writable(const std::string& s)
{
    for (char c : s)
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    return true;
}

} // namespace

bool ReadRegularFile(const std::string& path, std::string& out)
{
    return profile_file::ReadWhole(path, out);
}

bool ProfileFileMissing(const std::string& path)
{
    return profile_file::Missing(path);
}

PrivateProfile::PrivateProfile(std::string path) : path_(std::move(path)) {}

PrivateProfile PrivateProfile::Snapshot() const
{
    if (snapshot_) {
        PrivateProfile snapshot(path_);
        snapshot.snapshot_ = snapshot_;
        return snapshot;
    }
    std::string bytes;
    if (!ReadRegularFile(path_, bytes))
        bytes.clear();
    return SnapshotOf(path_, bytes);
}

PrivateProfile PrivateProfile::SnapshotOf(std::string path, const std::string& bytes)
{
    PrivateProfile snapshot(std::move(path));
    auto parsed = std::make_shared<Parse>();
    parsed->problem = ProfileTextProblem(bytes);
    const FileText text = TextToParse(bytes);
    parsed->unicode = text.unicode;
    std::map<std::string, std::optional<std::string>>* current = nullptr;
    for (const Line& line : SplitLines(text.text)) {
        const Parsed p = ParseLine(line.body);
        if (p.kind == Kind::Section) {
            // Only the first section of a name counts.
            const auto [at, added] = parsed->index.try_emplace(Upper(p.name));
            current = added ? &at->second : nullptr;
        } else if (p.kind == Kind::Key && current) {
            current->try_emplace(Upper(p.name), ValueOf(line.body, p));
        }
    }
    snapshot.snapshot_ = std::move(parsed);
    return snapshot;
}

std::string PrivateProfile::TextProblem() const
{
    if (snapshot_)
        return snapshot_->problem;
    std::string bytes;
    return ReadRegularFile(path_, bytes) ? ProfileTextProblem(bytes) : std::string();
}

std::optional<std::string> PrivateProfile::FindInText(const std::string& section, const std::string& key,
                                                      bool& unicode) const
{
    if (snapshot_) {
        unicode = snapshot_->unicode;
        const auto s = snapshot_->index.find(Upper(section));
        if (s == snapshot_->index.end())
            return std::nullopt;
        const auto k = s->second.find(Upper(key));
        if (k == s->second.end())
            return std::nullopt;
        return k->second;
    }
    std::string bytes;
    if (!ReadRegularFile(path_, bytes))
        return std::nullopt;
    const FileText text = TextToParse(bytes);
    unicode = text.unicode;
    // Only the first section of that name counts, as for a write.
    bool inSection = false;
    for (const Line& line : SplitLines(text.text)) {
        Parsed p = ParseLine(line.body);
        if (p.kind == Kind::Section) {
            if (inSection)
                break;
            inSection = SameText(p.name, section);
        } else if (p.kind == Kind::Key && inSection && SameText(p.name, key)) {
            return ValueOf(line.body, p);
        }
    }
    return std::nullopt;
}

std::optional<std::string> PrivateProfile::Find(const std::string& section, const std::string& key) const
{
    bool unicode = false;
    const std::optional<std::string> value = FindInText(section, key, unicode);
    return SingleByteValue(value, unicode);
}

std::optional<std::string> PrivateProfile::FindPath(const std::string& section, const std::string& key) const
{
    bool unicode = false;
    return FindInText(section, key, unicode);
}

std::optional<std::string> PrivateProfile::FindUtf8(const std::string& section, const std::string& key) const
{
    bool unicode = false;
    const std::optional<std::string> value = FindInText(section, key, unicode);
    return Utf8Value(value, unicode);
}

std::string PrivateProfile::ReadString(const std::string& section, const std::string& key,
                                       const std::string& def) const
{
    auto value = Find(section, key);
    return value ? *value : def;
}

int PrivateProfile::ReadInteger(const std::string& section, const std::string& key, int def) const
{
    auto value = Find(section, key);
    if (!value || value->empty())
        return def;
    const char* first = value->data();
    const char* last = first + value->size();
    if (*first == '+')
        ++first;
    int result = 0;
    auto [end, ec] = std::from_chars(first, last, result);
    if (ec != std::errc() || end != last || first == last)
        return def;
    return result;
}

bool PrivateProfile::ReadBool(const std::string& section, const std::string& key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool PrivateProfile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    if (!Writable(section) || !Writable(key) || !Writable(value) || Trim(key).empty() ||
        key.find('=') != std::string::npos || section.find(']') != std::string::npos) {
        writeError_ = "the file's format cannot hold " + section + "/" + key;
        return false;
    }
    std::string text;
    if (!ReadRegularFile(path_, text)) {
        // Only a missing file starts empty: one that cannot be read (no read
        // permission, not a regular file) would lose every other line if rewritten.
        if (!profile_file::Missing(path_)) {
            writeError_ = "it is no regular file, or it cannot be read";
            return false;
        }
    }
    // A file that is no text the format takes is left as it is.
    const std::optional<std::string> changed = ProfileWithValue(text, section, key, value);
    if (!changed) {
        writeError_ = ProfileTextProblem(text);
        return false;
    }
    snapshot_.reset();
    return ReplaceFileAtomically(path_, *changed, &writeError_);
}

bool PrivateProfile::WriteInteger(const std::string& section, const std::string& key, int value)
{
    return WriteString(section, key, std::to_string(value));
}

bool PrivateProfile::WriteBool(const std::string& section, const std::string& key, bool value)
{
    return WriteString(section, key, value ? "1" : "0");
}

std::string ProfileTextProblem(const std::string& bytes)
{
    const std::string problem = profile_text::Decode(bytes).problem;
    return problem.empty() ? problem : problem + ": neither single-byte text nor UTF-16 with a byte-order mark";
}

std::optional<std::string> ProfileWithValue(const std::string& file, const std::string& section,
                                            const std::string& key, const std::string& value)
{
    const profile_text::Decoded decoded = profile_text::Decode(file);
    if (!decoded.problem.empty())
        return std::nullopt;
    using profile_file::Utf8FromSingleByte;
    if (decoded.encoding == profile_text::Encoding::SingleByte) {
        std::string changed = SingleByteWithValue(file, section, key, value);
        if (profile_text::Decode(changed).encoding == profile_text::Encoding::SingleByte)
            return changed;
        // The value's bytes would make the file read as UTF-8 (valid UTF-8
        // beyond ASCII, as Notepad tells it): it is written as UTF-8 then,
        // every character as it read before, the value too.
        const bool marked = StartsWithMark(file);
        const std::string text = Utf8FromSingleByte(marked ? file.substr(ByteOrderMark.size()) : file);
        return profile_text::Encode(marked ? profile_text::Encoding::Utf8WithMark : profile_text::Encoding::Utf8,
                                    SingleByteWithValue(text, Utf8FromSingleByte(section), Utf8FromSingleByte(key),
                                                        Utf8FromSingleByte(value)));
    }
    // UTF-8 and UTF-16 are changed as UTF-8, which keeps every character, and
    // written back as they were: UTF-16 in its byte order, a mark where there was one.
    return profile_text::Encode(decoded.encoding,
                                SingleByteWithValue(decoded.text, Utf8FromSingleByte(section),
                                                    Utf8FromSingleByte(key), Utf8FromSingleByte(value)));
}

namespace {

std::string SingleByteWithValue(const std::string& file, const std::string& section, const std::string& key,
                                const std::string& value)
{
    // A byte-order mark stays where it is, in front of the first line.
    const bool marked = StartsWithMark(file);
    const std::string text = marked ? file.substr(ByteOrderMark.size()) : file;
    std::vector<Line> lines = SplitLines(text);
    // New lines end as the file's first line does; in a file without a line
    // end yet, as the platform's own files do.
    std::string eol = profile_file::NewLineEnd();
    for (const Line& line : lines)
        if (!line.eol.empty()) {
            eol = line.eol;
            break;
        }

    // The first matching section; within it the first matching key, and the last
    // line that is not blank (where a new key goes).
    size_t sectionAt = lines.size(), lastContent = lines.size(), keyAt = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        Parsed p = ParseLine(lines[i].body);
        if (sectionAt == lines.size()) {
            if (p.kind == Kind::Section && SameText(p.name, section)) {
                sectionAt = i;
                lastContent = i;
            }
            continue;
        }
        if (p.kind == Kind::Section)
            break;
        if (!Trim(lines[i].body).empty())
            lastContent = i;
        if (p.kind == Kind::Key && SameText(p.name, key)) {
            keyAt = i;
            break;
        }
    }

    if (keyAt != lines.size()) {
        Line& line = lines[keyAt];
        const Parsed p = ParseLine(line.body);
        line.body = line.body.substr(0, p.valueAt) + (p.bare ? "=" : "") + value;
    } else if (sectionAt != lines.size()) {
        if (lines[lastContent].eol.empty())
            lines[lastContent].eol = eol;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastContent) + 1, Line{key + "=" + value, eol});
    } else {
        if (!lines.empty() && lines.back().eol.empty())
            lines.back().eol = eol;
        lines.push_back(Line{"[" + section + "]", eol});
        lines.push_back(Line{key + "=" + value, eol});
    }

    std::string out = marked ? ByteOrderMark : std::string();
    out.reserve(file.size() + key.size() + value.size() + section.size() + 8);
    for (const Line& line : lines)
        out += line.body + line.eol;
    return out;
}

} // namespace

} // namespace settings
