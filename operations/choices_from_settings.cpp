/*
 * Merges stored settings with a front end's overrides, field by field, into plain choices. Nothing
 * is refused here: a bad index becomes none or -1, and a name's problem travels on as text in the
 * result.
 */
#include "operations/choices_from_settings.h"

#include "operations/lists.h"
#include "settings/stored_settings.h"

namespace operations {

SetUpChoices SetUpChoicesFrom(const settings::StoredSettings& s, const ChoiceOverrides& given)
{
    SetUpChoices c;
    auto& d = c.commandDefault;
    // The range check comes after the merge, so an override of -1 doesn't fall back to the stored
    // index: it gives none here and -1 below.
    d.codeTable = ItemInRange(given.codeTable.value_or(s.codePage), CodeTableItems.size());
    d.international = ItemInRange(given.international.value_or(s.international), InternationalItems.size()).value_or(-1);
    d.initialize = given.initialize;
    // Factory mode preselects "Factory setting".
    const bool factory = given.factorySetting.value_or(s.writeSerial);
    // Both flags come from one value, so exactly one is set.
    d.changeDefaults = !factory;
    d.factorySetting = factory;
    auto& m = c.memorySwitches;
    m.powerOnStatus = given.powerOnStatus.value_or(s.poStatus);
    m.smallBuffer = given.smallBuffer.value_or(s.transBuf);
    m.pass20x2 = given.pass20x2.value_or(s.pass20x2);
    m.pass256x64 = given.pass256x64.value_or(s.pass256x64);
    m.macro = given.macro.value_or(s.poMacro);
    m.emulate41x = given.emulate41x.value_or(s.emulate41x);
    auto& i = c.displayInformation;
    // Tests that a name was given, not that it has bytes: one without a single-byte form stays
    // none, which FieldProblem refuses, instead of yielding the stored name.
    i.makerName = given.makerName ? given.makerName->bytes : s.makerName;
    i.modelName = given.modelName ? given.modelName->bytes : s.modelName;
    i.serialNumber = given.serialNumber;
    // A name given over the file's needs none of the file's.
    i.settingsProblem = !given.makerName && !s.makerNameProblem.empty() ? s.makerNameProblem
                        : !given.modelName                           ? s.modelNameProblem
                                                                     : std::string();
    return c;
}

} // namespace operations
