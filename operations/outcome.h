#pragma once
// How an operation ended: the kind of box the window shows, its exact text
// (a line break is a single carriage return) and what it means for a script.
#include <string>

namespace operations {

enum class BoxKind { Error, Information };

enum class Result {
    Succeeded,     // the display answered, or the setting was stored
    NotIdentified, // a handshake line follows the display, but it did not say who it is
    NotFound,      // no display on the line, or another model answered
    OpenFailed,    // the port could not be opened
    Failed,        // a failure once the port was open: commands that never reached the line
    Refused,       // the user's values cannot be sent; nothing was
    Interrupted,   // stopped on request between two commands
};

struct Outcome {
    BoxKind kind = BoxKind::Information;
    std::string text;
    Result result = Result::Succeeded;
    // Why a port could not be opened, for the box's details and standard error
    // (lines ending in '\n'); empty otherwise.
    std::string details;
};

// The text as a box or a terminal shows it: each carriage return (or CR LF) becomes a line feed.
std::string ShownText(const std::string& text);

} // namespace operations
