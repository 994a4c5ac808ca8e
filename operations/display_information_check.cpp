#include "operations/display_information_check.h"

#include "display/vqr.h"

namespace operations {

std::string FieldProblem(const std::optional<std::string>& bytes, const std::string& name)
{
    if (!bytes)
        return name + " has a character that VQ-R can't store.";
    if (bytes->size() > MaxRecordData)
        return name + " is longer than " + std::to_string(MaxRecordData) + " characters.";
    return {};
}

std::string DisplayInformationProblem(const DisplayInformationChoices& fields)
{
    for (std::string problem : {FieldProblem(fields.makerName, "Maker Name"), FieldProblem(fields.modelName, "Model Name"),
                                FieldProblem(fields.serialNumber, "Serial No.")})
        if (!problem.empty())
            return problem;
    return {};
}

} // namespace operations
