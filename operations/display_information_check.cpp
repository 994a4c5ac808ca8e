#include "operations/display_information_check.h"

#include "display/vqr.h"

namespace operations {

std::string FieldProblem(const std::optional<std::string>& bytes, const std::string& name)
{
    if (!bytes)
        return name + " has a character that VQ-R can't store.";
    // The display takes a control character (ESC above all) as the start of a
    // command of its own, in the middle of the record.
    for (const char ch : *bytes)
        if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) == 0x7F)
            return name + " has a control character, which VQ-R would take as a command.";
    if (bytes->size() > MaxRecordData)
        return name + " is longer than " + std::to_string(MaxRecordData) + " characters.";
    return {};
}

bool BeginsWithSerialNumberPrompt(const std::string& serial)
{
    if (serial.size() < SerialNumberPrompt.size())
        return false;
    for (size_t i = 0; i < SerialNumberPrompt.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(serial[i]) != lower(SerialNumberPrompt[i]))
            return false;
    }
    return true;
}

std::string DisplayInformationProblem(const DisplayInformationChoices& fields)
{
    if (!fields.settingsProblem.empty())
        return fields.settingsProblem;
    // Each display has a serial number of its own: a record without one is
    // never stored.
    if (fields.serialNumber && fields.serialNumber->empty())
        return SerialNumberMissing;
    if (fields.serialNumber && BeginsWithSerialNumberPrompt(*fields.serialNumber))
        return SerialNumberIsPrompt;
    for (std::string problem : {FieldProblem(fields.makerName, "Maker Name"), FieldProblem(fields.modelName, "Model Name"),
                                FieldProblem(fields.serialNumber, "Serial No.")})
        if (!problem.empty())
            return problem;
    return {};
}

} // namespace operations
