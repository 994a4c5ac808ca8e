#pragma once
// What a vqr-setup run reports, beside the run itself: its exit status and the
// names of its results; the values a set-up sends, as the log, the record and
// --json write them; and the pieces of --json that say how a run ended.
#include <string>

#include "cli/state_record.h"
#include "operations/choices.h"
#include "operations/outcome.h"
#include "serial/failed_open.h"

namespace cli {

// The exit status of an outcome; interrupted is the one of the stop that was asked for.
int ExitStatus(operations::Result result, int interrupted);
// "succeeded", "not-identified", ... for --json and the log.
const char* ResultName(operations::Result result);

// What a set-up sends, by name (the set-up's command name: defaults, msw, maker-area).
NamedValues SetUpValues(const std::string& setUp, const operations::SetUpChoices& c);
// Values as one line of words, as the log has them: "power-on-status=on small-buffer=off ...".
std::string ValuesText(const NamedValues& values);

// --json's outcome: its text as the system has it (a line break is a carriage
// return) and as lines.
std::string OutcomeJson(const operations::Outcome& outcome);
// --json's open_error: why a port did not open, as a report names it.
std::string OpenErrorJson(const serial::OpenFailure& failure);
// --json's before: a set-up's values as the record has them, never read from
// the display; "interrupted" for an entry begun and never ended, whose values
// are what was being sent.
std::string BeforeJson(const RecordedSetUp& r);

} // namespace cli
