/*
 * Writes JSON text by appending to one string. Each member first goes through name, which adds the
 * comma and the escaped name, then appends its value; the braces are added only by str, so members
 * can still follow after it was called.
 */
#include "cli/json_writer.h"

#include <cstdio>

#include "cli/text_encoding.h"

namespace cli {

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (char ch : ValidUtf8(text)) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

void JsonObject::name(const std::string& n)
{
    if (!body_.empty())
        body_ += ",";
    body_ += JsonString(n) + ":";
}

JsonObject& JsonObject::text(const std::string& n, const std::string& utf8)
{
    name(n);
    body_ += JsonString(utf8);
    return *this;
}

JsonObject& JsonObject::boolean(const std::string& n, bool value)
{
    name(n);
    body_ += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::number(const std::string& n, int64_t value)
{
    name(n);
    body_ += std::to_string(value);
    return *this;
}

// The text goes in unescaped and unchecked, so it must be one complete JSON value.
JsonObject& JsonObject::raw(const std::string& n, const std::string& json)
{
    name(n);
    body_ += json;
    return *this;
}

} // namespace cli
