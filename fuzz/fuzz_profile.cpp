// The settings file: any bytes as the file; every key in it is read in every
// form (key by key and from a snapshot), one key is written, and the file is
// read again. The written value reads
// back, every other key reads as before, and the rest of the file is kept byte
// for byte: only the written line (or the lines added for it) differ. A file
// that is no text the format takes is never written; one in UTF-8 or UTF-16 is
// checked by its written value alone, and keeps its first bytes (its mark).
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "settings/private_profile.h"
#include "settings/profile_text.h"

namespace {

// A directory of its own, in memory where there is a memory file system (the
// file is rewritten, and flushed, on every input); removed at exit.
const std::string& Dir()
{
    // Never destroyed: the clean-up at exit still needs it.
    static const std::string* dir = [] {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        auto* pattern = new std::string(std::string(base) + "/vqr-fuzz-profile-XXXXXX");
        if (!mkdtemp(pattern->data()))
            std::abort();
        std::atexit([] {
            std::remove((Dir() + "/R7Custum.ini").c_str());
            rmdir(Dir().c_str());
        });
        return pattern;
    }();
    return *dir;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The reference model's own reading of the file's rules, written apart from the
// settings file's code so that a fault there is not shared here: blanks are
// space, tab, CR and LF; names compare without regard to ASCII case only.
constexpr const char* Blanks = " \t\r\n";

std::string Trim(const std::string& s)
{
    const size_t first = s.find_first_not_of(Blanks);
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(Blanks) - first + 1);
}

bool SameText(const std::string& a, const std::string& b)
{
    // Only the 26 ASCII letters fold; a byte of 0x80 and up, or any other sign,
    // must match exactly.
    static const std::string lower = "abcdefghijklmnopqrstuvwxyz", upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    auto fold = [](char c) {
        const size_t at = lower.find(c);
        return at == std::string::npos ? c : upper[at];
    };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "settings file: %s\n", what);
        std::abort();
    }
}

// The section and key names as a person reading the file sees them: lines end
// at LF or CR, and a line without "=" is a key too.
std::vector<std::pair<std::string, std::string>> Names(const std::string& text)
{
    std::vector<std::pair<std::string, std::string>> names;
    std::string section;
    bool inSection = false;
    std::vector<std::string> lines(1);
    for (char c : text) {
        if (c == '\r' || c == '\n')
            lines.emplace_back();
        else
            lines.back() += c;
    }
    for (const std::string& line : lines) {
        const std::string t = Trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#')
            continue;
        if (t[0] == '[') {
            const size_t close = t.find(']');
            if (close != std::string::npos) {
                section = Trim(t.substr(1, close - 1));
                inSection = true;
            }
            continue;
        }
        const std::string name = Trim(t.substr(0, t.find('=')));
        if (inSection && !name.empty())
            names.emplace_back(section, name);
    }
    return names;
}

// A value the tool could write: one line, no blanks at its ends, not in quotes.
std::string ValueFrom(const uint8_t* data, size_t size)
{
    std::string v;
    for (size_t i = 0; i < size && v.size() < 64; ++i)
        if (data[i] != '\r' && data[i] != '\n' && data[i] != '\0')
            v += static_cast<char>(data[i]);
    v = Trim(v);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v += 'x';
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte picks the key to write, the next up to 16 bytes its value,
    // the rest is the file.
    if (size < 1)
        return 0;
    const uint8_t pick = data[0];
    const size_t valueSize = std::min<size_t>(size - 1, 16);
    const std::string value = ValueFrom(data + 1, valueSize);
    const std::string text(reinterpret_cast<const char*>(data + 1 + valueSize), size - 1 - valueSize);

    const std::string path = Dir() + "/R7Custum.ini";
    WriteAll(path, text);
    settings::PrivateProfile ini(path);

    const auto decoded = settings::profile_text::Decode(text);
    if (!decoded.problem.empty()) {
        Check(!ini.TextProblem().empty(), "a refused file is not said to be");
        Check(!ini.WriteString("LastSetting", "PortNo", value), "a refused file was written");
        Check(ReadAll(path) == text, "a refused file changed");
        return 0;
    }
    if (decoded.encoding != settings::profile_text::Encoding::SingleByte) {
        Check(ini.WriteString("LastSetting", "PortNo", value), "a write failed");
        // Latin-1, the single-byte text here, has every byte: nothing is lost.
        Check(ini.Find("LastSetting", "PortNo") == value, "the written value does not read back");
        Check(ReadAll(path).compare(0, 2, text, 0, 2) == 0, "UTF-8 or UTF-16 lost its first bytes (its mark)");
        return 0;
    }

    const auto names = Names(text);
    std::vector<std::optional<std::string>> before;
    // A whole load reads from one parse of the file: the same answers.
    const settings::PrivateProfile snapshot = ini.Snapshot();
    for (const auto& [section, key] : names) {
        before.push_back(ini.Find(section, key));
        Check(snapshot.Find(section, key) == before.back(), "a snapshot reads another value");
        // Text reads are Find itself; booleans are integers.
        const int number = ini.ReadInteger(section, key, -7);
        Check(ini.ReadBool(section, key, true) == (number != 0), "a boolean is not its integer");
    }

    // One of the file's own keys (one the tool could name: no CR or NUL in it) or
    // one of the tool's.
    std::vector<std::pair<std::string, std::string>> writable;
    for (const auto& n : names)
        if ((n.first + n.second).find_first_of(std::string("\r\0", 2)) == std::string::npos)
            writable.push_back(n);
    static const std::pair<std::string, std::string> toolKeys[] = {
        {"LastSetting", "CodePage"}, {"LastSetting", "PortNo"}, {"FactoryMode", "MakerName"}, {"New Section", "Key"}};
    const auto& [section, key] = !writable.empty() && (pick & 1) ? writable[(pick >> 1) % writable.size()]
                                                              : toolKeys[(pick >> 1) % std::size(toolKeys)];
    Check(ini.WriteString(section, key, value), "a write failed");
    const std::string after = ReadAll(path);

    Check(ini.Find(section, key) == value, "the written value does not read back");
    for (size_t i = 0; i < names.size(); ++i) {
        if (SameText(names[i].first, section) && SameText(names[i].second, key))
            continue;
        Check(ini.Find(names[i].first, names[i].second) == before[i], "another key changed");
    }

    // A value whose bytes made the file UTF-8 beyond ASCII has it written as
    // UTF-8: its characters are kept (every key reads as before, above), not
    // its bytes.
    if (settings::profile_text::Decode(after).encoding != settings::profile_text::Encoding::SingleByte)
        return 0;

    // Outside one stretch the two files are the same bytes; the old stretch is at
    // most part of one line (the old value), the new one the value or the lines
    // added for it (a section line, the key line and a line end for the last line).
    size_t head = 0;
    while (head < text.size() && head < after.size() && text[head] == after[head])
        ++head;
    size_t tail = 0;
    while (tail < text.size() - head && tail < after.size() - head &&
           text[text.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    const std::string oldPart = text.substr(head, text.size() - head - tail);
    const std::string newPart = after.substr(head, after.size() - head - tail);
    Check(oldPart.find_first_of("\r\n") == std::string::npos, "a line of the file was lost");
    Check(newPart.size() <= section.size() + key.size() + value.size() + 10, "more than the key was added");
    return 0;
}
