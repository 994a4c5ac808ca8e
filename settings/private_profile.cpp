#include "settings/private_profile.h"

#include <charconv>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "settings/profile_file.h"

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

// One line of the file, its terminator included ("\n", "\r\n" or none at the end).
struct Line {
    std::string body;
    std::string eol;
};

std::vector<Line> SplitLines(const std::string& text)
{
    std::vector<Line> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        Line line;
        if (nl == std::string::npos) {
            line.body = text.substr(start);
            start = text.size();
        } else {
            size_t end = nl;
            if (end > start && text[end - 1] == '\r') {
                --end;
                line.eol = "\r\n";
            } else {
                line.eol = "\n";
            }
            line.body = text.substr(start, end - start);
            start = nl + 1;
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
    size_t eq = body.find('=', i);
    if (eq == std::string::npos)
        return p;
    p.kind = Kind::Key;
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

const std::string ByteOrderMark = "\xEF\xBB\xBF";

bool StartsWithMark(const std::string& text)
{
    return text.compare(0, ByteOrderMark.size(), ByteOrderMark) == 0;
}

// The file's text with a byte-order mark left out.
bool ReadWholeFile(const std::string& path, std::string& out)
{
    if (!ReadRegularFile(path, out))
        return false;
    if (StartsWithMark(out))
        out.erase(0, ByteOrderMark.size());
    return true;
}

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
    auto parsed = std::make_shared<Index>();
    const std::string text = StartsWithMark(bytes) ? bytes.substr(ByteOrderMark.size()) : bytes;
    std::map<std::string, std::string>* current = nullptr;
    for (const Line& line : SplitLines(text)) {
        const Parsed p = ParseLine(line.body);
        if (p.kind == Kind::Section) {
            // Only the first section of a name counts.
            const auto [at, added] = parsed->try_emplace(Upper(p.name));
            current = added ? &at->second : nullptr;
        } else if (p.kind == Kind::Key && current) {
            current->try_emplace(Upper(p.name), Unquote(Trim(line.body.substr(p.valueAt))));
        }
    }
    snapshot.snapshot_ = std::move(parsed);
    return snapshot;
}

std::optional<std::string> PrivateProfile::Find(const std::string& section, const std::string& key) const
{
    if (snapshot_) {
        const auto s = snapshot_->find(Upper(section));
        if (s == snapshot_->end())
            return std::nullopt;
        const auto k = s->second.find(Upper(key));
        if (k == s->second.end())
            return std::nullopt;
        return k->second;
    }
    std::string text;
    if (!ReadWholeFile(path_, text))
        return std::nullopt;
    // Only the first section of that name counts, as for a write.
    bool inSection = false;
    for (const Line& line : SplitLines(text)) {
        Parsed p = ParseLine(line.body);
        if (p.kind == Kind::Section) {
            if (inSection)
                break;
            inSection = SameText(p.name, section);
        } else if (p.kind == Kind::Key && inSection && SameText(p.name, key)) {
            return Unquote(Trim(line.body.substr(p.valueAt)));
        }
    }
    return std::nullopt;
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
        key.find('=') != std::string::npos || section.find(']') != std::string::npos)
        return false;
    std::string text;
    if (!ReadRegularFile(path_, text)) {
        // Only a missing file starts empty: one that cannot be read (no read
        // permission, not a regular file) would lose every other line if rewritten.
        if (!profile_file::Missing(path_))
            return false;
    }
    snapshot_.reset();
    return ReplaceFileAtomically(path_, ProfileWithValue(text, section, key, value));
}

bool PrivateProfile::WriteInteger(const std::string& section, const std::string& key, int value)
{
    return WriteString(section, key, std::to_string(value));
}

bool PrivateProfile::WriteBool(const std::string& section, const std::string& key, bool value)
{
    return WriteString(section, key, value ? "1" : "0");
}

std::string ProfileWithValue(const std::string& file, const std::string& section, const std::string& key,
                             const std::string& value)
{
    // A byte-order mark stays where it is, in front of the first line.
    const bool marked = StartsWithMark(file);
    const std::string text = marked ? file.substr(ByteOrderMark.size()) : file;
    std::vector<Line> lines = SplitLines(text);
    const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";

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
        line.body = line.body.substr(0, ParseLine(line.body).valueAt) + value;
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

} // namespace settings
