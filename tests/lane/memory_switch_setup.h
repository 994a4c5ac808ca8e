#pragma once
// The memory-switch set-up and the communication test as both front ends run
// them, through the operations layer, with the outcome kept.
#include <string>
#include <vector>

#include "display/vqr.h"
#include "operations/setup_operations.h"

namespace lane {

inline constexpr const char* Msw1Pattern = "10222222";
inline constexpr const char* Msw5Pattern = "01102222";

// The choices that send those two patterns.
inline operations::SetUpChoices MemorySwitchChoices()
{
    operations::SetUpChoices c;
    auto& m = c.memorySwitches;
    m.powerOnStatus = true;
    m.smallBuffer = false;
    m.pass20x2 = false;
    m.pass256x64 = true;
    m.macro = true;
    m.emulate41x = true;
    return c;
}

class Outcomes : public operations::OperationObserver {
public:
    void OnStep(const std::string&) override {}
    void OnOutcome(const operations::Outcome& outcome) override { seen.push_back(outcome); }
    std::vector<operations::Outcome> seen;
};

// Runs one operation on vqr's own port; the one outcome it reported.
template <class Operation>
operations::Outcome runOperation(TVQR& vqr, operations::RunFacts* facts, Operation operation)
{
    operations::TSetupOperations ops(vqr);
    Outcomes outcomes;
    operation(ops, outcomes);
    if (facts)
        *facts = ops.Facts();
    return outcomes.seen.size() == 1 ? outcomes.seen.front() : operations::Outcome{};
}

inline operations::Outcome memorySwitchSetUp(TVQR& vqr, operations::RunFacts* facts = nullptr)
{
    return runOperation(vqr, facts, [](operations::TSetupOperations& ops, Outcomes& outcomes) {
        ops.RunSetUp(operations::PageMemorySwitches, MemorySwitchChoices(), outcomes);
    });
}

inline operations::Outcome communicationTest(TVQR& vqr, operations::RunFacts* facts = nullptr)
{
    return runOperation(vqr, facts, [](operations::TSetupOperations& ops, Outcomes& outcomes) {
        ops.RunCommunicationTest(outcomes);
    });
}

} // namespace lane
