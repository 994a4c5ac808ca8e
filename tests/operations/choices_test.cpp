// The choices of a set-up from the settings file's values and what a front end
// gives over them: the lists' range check, the mode, the memory switches with
// the emulation's polarity, and the maker-area texts.
#include <gtest/gtest.h>

#include "operations/choices_from_settings.h"
#include "settings/stored_settings.h"
#include "tests/settings/unusual_settings.h"

namespace {

using operations::ChoiceOverrides;
using operations::GivenText;
using operations::SetUpChoicesFrom;

// The settings file keeps any index; only one that names an item is sent.
TEST(SetUpChoicesFromTest, OnlyAnIndexOfTheListIsSent)
{
    struct Case {
        int index;
        std::optional<int> codeTable;
        int international;
    } cases[] = {
        {0, 0, 0}, {11, 11, 11}, {12, std::nullopt, 12}, {13, std::nullopt, 13}, {14, std::nullopt, -1},
        {-1, std::nullopt, -1}, {-7, std::nullopt, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Stored or given, the same check.
        settings::StoredSettings s;
        s.codePage = c.index;
        s.international = c.index;
        const auto stored = SetUpChoicesFrom(s, {}).commandDefault;
        EXPECT_EQ(stored.codeTable, c.codeTable);
        EXPECT_EQ(stored.international, c.international);
        ChoiceOverrides given;
        given.codeTable = c.index;
        given.international = c.index;
        const auto over = SetUpChoicesFrom(settings::StoredSettings(), given).commandDefault;
        EXPECT_EQ(over.codeTable, c.codeTable);
        EXPECT_EQ(over.international, c.international);
    }
}

// What is given counts; what is not comes from the settings.
TEST(SetUpChoicesFromTest, WhatIsGivenIsTakenOverTheSettings)
{
    const settings::StoredSettings s = testsettings::Unusual();
    operations::SetUpChoices c = SetUpChoicesFrom(s, {});
    EXPECT_EQ(c.commandDefault, (operations::CommandDefaultChoices{9, 12, true, false, true}));
    EXPECT_EQ(c.memorySwitches, (operations::MemorySwitchChoices{true, true, false, false, true, false}));
    EXPECT_EQ(c.displayInformation, (operations::DisplayInformationChoices{"ACME", "VQ-R999", std::nullopt, ""}));

    ChoiceOverrides given;
    given.codeTable = 5;
    given.international = 6;
    given.factorySetting = false;
    given.initialize = false;
    given.powerOnStatus = false;
    given.smallBuffer = false;
    given.pass20x2 = true;
    given.pass256x64 = true;
    given.macro = false;
    given.emulate41x = true;
    given.makerName = GivenText{"Other"};
    given.modelName = GivenText{std::nullopt}; // typed with no single-byte form
    given.serialNumber = "0001";
    c = SetUpChoicesFrom(s, given);
    EXPECT_EQ(c.commandDefault, (operations::CommandDefaultChoices{5, 6, false, true, false}));
    EXPECT_EQ(c.memorySwitches, (operations::MemorySwitchChoices{false, false, true, true, false, true}));
    EXPECT_EQ(c.displayInformation, (operations::DisplayInformationChoices{"Other", std::nullopt, "0001", ""}));
}

} // namespace
