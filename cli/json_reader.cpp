/*
 * Turns a JSON text into a tree of values by recursive descent: one cursor moves forward over the
 * text, and the first character of a value picks the routine that reads it. Objects and arrays
 * call back into the value reader one level deeper. A routine that fails returns false, which
 * passes up unchanged until ParseJson drops the partial tree. The lookups at the end work on the
 * finished tree.
 */
#include "cli/json_reader.h"

#include <cstdint>
#include <cstdlib>

#include "platform/utf8.h"

namespace cli {
namespace {

// Keeps a reference to the text, not a copy, so the text must outlive the parser.
class Parser {
public:
    explicit Parser(const std::string& text) : s_(text) {}

    // Whitespace after the value is skipped before the end check, so a trailing newline is
    // accepted but a second value is not.
    bool document(JsonValue& out)
    {
        return value(out, 0) && (space(), at_ == s_.size());
    }

private:
    // Bounds the recursion, so that deeply nested input fails instead of exhausting the stack; the
    // outermost value has depth 0.
    static constexpr int MaxDepth = 64;

    void space()
    {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
            ++at_;
    }
    // Skips whitespace first, and leaves it skipped even when c does not follow.
    bool take(char c)
    {
        space();
        if (at_ < s_.size() && s_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool word(const char* w)
    {
        const std::string wanted(w);
        if (s_.compare(at_, wanted.size(), wanted) != 0)
            return false;
        at_ += wanted.size();
        return true;
    }

    bool value(JsonValue& out, int depth)
    {
        if (depth > MaxDepth)
            return false;
        space();
        if (at_ >= s_.size())
            return false;
        const char c = s_[at_];
        if (c == '{')
            return object(out, depth);
        if (c == '[')
            return array(out, depth);
        if (c == '"') {
            out.kind = JsonValue::Kind::String;
            return string(out.string);
        }
        if (c == 't' || c == 'f') {
            out.kind = JsonValue::Kind::Boolean;
            out.boolean = c == 't';
            return word(c == 't' ? "true" : "false");
        }
        if (c == 'n') {
            out.kind = JsonValue::Kind::Null;
            return word("null");
        }
        return number(out);
    }

    bool object(JsonValue& out, int depth)
    {
        out.kind = JsonValue::Kind::Object;
        ++at_;
        if (take('}'))
            return true;
        // A comma must be followed by another member: {"a":1,} fails because the next round finds
        // a brace where a name must start.
        do {
            std::string name;
            space();
            if (at_ >= s_.size() || s_[at_] != '"' || !string(name) || !take(':'))
                return false;
            JsonValue member;
            if (!value(member, depth + 1))
                return false;
            // Asked before the assignment below creates the entry: {"a":1,"a":2} leaves one a in
            // names and the value 2 in object.
            if (!out.object.count(name))
                out.names.push_back(name);
            out.object[name] = std::move(member);
        } while (take(','));
        return take('}');
    }

    bool array(JsonValue& out, int depth)
    {
        out.kind = JsonValue::Kind::Array;
        ++at_;
        if (take(']'))
            return true;
        do {
            JsonValue item;
            if (!value(item, depth + 1))
                return false;
            out.array.push_back(std::move(item));
        } while (take(','));
        return take(']');
    }

    // Gathers the longest run of number characters, then lets strtod judge it: 1-2 is gathered
    // whole, but strtod stops before the minus, so end falls short and the text is refused.
    bool number(JsonValue& out)
    {
        const size_t start = at_;
        if (at_ < s_.size() && s_[at_] == '-')
            ++at_;
        size_t digits = 0;
        while (at_ < s_.size() && ((s_[at_] >= '0' && s_[at_] <= '9') || s_[at_] == '.' || s_[at_] == 'e' ||
                                   s_[at_] == 'E' || s_[at_] == '+' || s_[at_] == '-')) {
            ++at_;
            ++digits;
        }
        if (digits == 0)
            return false;
        const std::string text = s_.substr(start, at_ - start);
        char* end = nullptr;
        out.kind = JsonValue::Kind::Number;
        out.number = std::strtod(text.c_str(), &end);
        return end == text.c_str() + text.size();
    }

    bool hex4(unsigned long& cp)
    {
        if (at_ + 4 > s_.size())
            return false;
        const std::string digits = s_.substr(at_, 4);
        char* end = nullptr;
        cp = std::strtoul(digits.c_str(), &end, 16);
        at_ += 4;
        return end == digits.c_str() + 4;
    }

    // Expects the cursor on the opening quote and appends to out, so callers pass an empty string.
    bool string(std::string& out)
    {
        ++at_; // the opening quote
        while (at_ < s_.size()) {
            const char c = s_[at_++];
            if (c == '"')
                return true;
            // Without the cast, a signed char would make the bytes of non-ASCII text negative, and
            // they would be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= s_.size())
                return false;
            const char e = s_[at_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned long cp = 0;
                if (!hex4(cp))
                    return false;
                if (cp >= 0xD800 && cp < 0xDC00 && s_.compare(at_, 2, "\\u") == 0) {
                    at_ += 2;
                    unsigned long low = 0;
                    if (!hex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return false;
                    // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) +
                    // 0x200 = 0x1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                platform::AppendUtf8(out, static_cast<std::uint32_t>(cp));
                break;
            }
            default: return false;
            }
        }
        return false;
    }

    const std::string& s_;
    size_t at_ = 0;
};

} // namespace

// The pointer leads into this value's own map, so it must not be used after the value is gone.
const JsonValue* JsonValue::member(const std::string& name) const
{
    if (kind != Kind::Object)
        return nullptr;
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &found->second;
}

// An empty result does not tell a missing member from an empty string; member does.
std::string JsonValue::text(const std::string& name) const
{
    const JsonValue* m = member(name);
    return m && m->kind == Kind::String ? m->string : std::string();
}

std::optional<JsonValue> ParseJson(const std::string& text)
{
    JsonValue value;
    if (!Parser(text).document(value))
        return std::nullopt;
    return value;
}

} // namespace cli
