/*
 * Parses the schema file once per process, on the first call of Schema(), and checks JSON values
 * against it by recursion. Each step takes a value, the part of the schema that applies to it and
 * a path such as $.outcome.lines[0], which grows on the way down and opens the message on failure.
 * The first mismatch ends the walk, except inside oneOf, where every alternative is tried. The
 * parsed schema is not changed after construction, so all callers share one validator.
 */
#pragma once
// The JSON Schema of vqr-setup --json (cli/vqr-setup-output.schema.json) and
// a small validator of the keywords it uses, for the tests that hold every
// object to it.
#include <algorithm>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

namespace testsupport {

using nlohmann::json;

// The keywords the schema uses: $ref (within the file), oneOf, type, const,
// enum, required, properties, additionalProperties, items. Empty when the
// value fits; else where and why it does not.
class Validator {
public:
    explicit Validator(json schema) : root_(std::move(schema)) {}

    std::string check(const json& value) const { return check(value, root_, "$"); }

private:
    static bool hasType(const json& v, const std::string& type)
    {
        if (type == "object")
            return v.is_object();
        if (type == "array")
            return v.is_array();
        if (type == "string")
            return v.is_string();
        if (type == "boolean")
            return v.is_boolean();
        // A number written 1.0 is parsed as floating point and is no integer here, while "number"
        // below takes both kinds.
        if (type == "integer")
            return v.is_number_integer();
        if (type == "number")
            return v.is_number();
        if (type == "null")
            return v.is_null();
        // An unknown type name matches nothing, so a misspelt type in the schema fails the check
        // instead of passing unnoticed.
        return false;
    }

    std::string check(const json& v, const json& schema, const std::string& at) const
    {
        // What follows the prefix is looked up as a single key: "#/$defs/port" gives "port".
        // Keywords beside the $ref are still checked afterwards.
        if (schema.contains("$ref")) {
            const std::string ref = schema["$ref"];
            const std::string prefix = "#/$defs/";
            if (ref.rfind(prefix, 0) != 0 || !root_["$defs"].contains(ref.substr(prefix.size())))
                return at + ": unknown $ref " + ref;
            if (std::string why = check(v, root_["$defs"][ref.substr(prefix.size())], at); !why.empty())
                return why;
        }
        if (schema.contains("oneOf")) {
            int fits = 0;
            std::string whys;
            for (const json& alternative : schema["oneOf"]) {
                const std::string why = check(v, alternative, at);
                fits += why.empty();
                whys += "\n  " + why;
            }
            // Exactly one alternative must fit. With none, the reason from each is appended; with
            // two or more there is only the count, as the alternatives overlap.
            if (fits != 1)
                return at + ": fits " + std::to_string(fits) + " of oneOf's alternatives" + (fits ? "" : whys);
        }
        if (schema.contains("type") && !hasType(v, schema["type"]))
            return at + ": not of type " + schema["type"].get<std::string>() + ": " + v.dump();
        if (schema.contains("const") && v != schema["const"])
            return at + ": not " + schema["const"].dump() + ": " + v.dump();
        if (schema.contains("enum") &&
            std::find(schema["enum"].begin(), schema["enum"].end(), v) == schema["enum"].end())
            return at + ": not one of " + schema["enum"].dump() + ": " + v.dump();
        if (v.is_object()) {
            for (const json& name : schema.value("required", json::array()))
                if (!v.contains(name.get<std::string>()))
                    return at + ": has no " + name.get<std::string>();
            // The empty default lets a schema without properties treat every member as an
            // additional one.
            const json properties = schema.value("properties", json::object());
            for (const auto& [name, member] : v.items()) {
                if (properties.contains(name)) {
                    if (std::string why = check(member, properties[name], at + "." + name); !why.empty())
                        return why;
                } else if (schema.contains("additionalProperties")) {
                    // Without additionalProperties, unnamed members pass; false refuses them, and
                    // a schema there is applied to each.
                    const json& more = schema["additionalProperties"];
                    if (more.is_boolean() && !more.get<bool>())
                        return at + ": has " + name + ", which the schema does not name";
                    if (more.is_object())
                        if (std::string why = check(member, more, at + "." + name); !why.empty())
                            return why;
                }
            }
        }
        if (v.is_array() && schema.contains("items"))
            for (size_t i = 0; i < v.size(); ++i)
                if (std::string why = check(v[i], schema["items"], at + "[" + std::to_string(i) + "]"); !why.empty())
                    return why;
        return {};
    }

    json root_;
};

inline const Validator& Schema()
{
    static const Validator validator = [] {
        // A file that can't be opened or parsed makes json::parse throw; the static then stays
        // unset and the next call tries again.
        std::ifstream in(VQR_OUTPUT_SCHEMA);
        return Validator(json::parse(in));
    }();
    return validator;
}

} // namespace testsupport
