#pragma once
// A small JSON reader for the files vqr-setup keeps: a whole text into a tree
// of values, or nothing when the text is no JSON. Numbers are kept as doubles.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cli {

struct JsonValue {
    enum class Kind { Null, Boolean, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string string; // UTF-8
    std::vector<JsonValue> array;
    std::map<std::string, JsonValue> object; // a name given twice: the last counts
    std::vector<std::string> names;          // the object's names in the order read, each once

    // The member of an object, or none (also when this is no object).
    const JsonValue* member(const std::string& name) const;
    // A member's text, or empty when it is missing or no string.
    std::string text(const std::string& name) const;
};

std::optional<JsonValue> ParseJson(const std::string& text);

} // namespace cli
