#include "operations/display_information_check.h"

#include "display/vqr.h"

namespace operations {

std::string DisplayInformationProblem(const DisplayInformationChoices& fields)
{
    struct Field {
        const std::optional<std::string>& bytes;
        const char* name;
    };
    for (const Field& f : {Field{fields.makerName, "Maker Name"}, Field{fields.modelName, "Model Name"},
                           Field{fields.serialNumber, "Serial No."}}) {
        if (!f.bytes)
            return std::string(f.name) + " has a character that VQ-R can't store.";
        if (f.bytes->size() > MaxRecordData)
            return std::string(f.name) + " is longer than " + std::to_string(MaxRecordData) + " characters.";
    }
    return {};
}

} // namespace operations
