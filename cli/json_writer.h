#pragma once
// A small JSON object writer for --json: members in the order given.
#include <cstdint>
#include <string>

namespace cli {

class JsonObject {
public:
    JsonObject& text(const std::string& name, const std::string& utf8);
    JsonObject& boolean(const std::string& name, bool value);
    JsonObject& number(const std::string& name, int64_t value);
    JsonObject& raw(const std::string& name, const std::string& json); // an object or array already written
    std::string str() const { return "{" + body_ + "}"; }

private:
    void name(const std::string& n);
    std::string body_;
};

// A JSON string; bytes that are no valid UTF-8 become U+FFFD.
std::string JsonString(const std::string& text);

} // namespace cli
