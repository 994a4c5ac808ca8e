/*
 * Carries the guest tests' requests to the host over the console and turns the answers into
 * values. The public calls other than fnv1a go through ask, which prints one request on standard
 * output and then reads standard input until a line reports success or refusal. Nothing in an
 * answer says which request it belongs to, so requests must run one at a time. Refusals, time-outs
 * and a closed console come out as std::runtime_error.
 */
#include "far_end.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace lane {
namespace {

using Clock = std::chrono::steady_clock;

// The answer line from the console, read byte by byte so that nothing after it
// is taken away from the next request.
std::string answerLine(Clock::time_point deadline)
{
    std::string line;
    for (;;) {
        // Rounding up keeps a last fraction of a millisecond as a wait of 1 instead of 0. The
        // deadline is fixed, so arriving bytes do not extend it.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
            throw std::runtime_error("the host did not answer");
        char c;
        if (::read(STDIN_FILENO, &c, 1) != 1)
            throw std::runtime_error("the console closed");
        if (c == '\n')
            return line;
        if (c != '\r')
            line += c;
    }
}

// "key=value" from an answer.
std::string field(const std::string& answer, const std::string& key)
{
    std::istringstream in(answer);
    // The key must start the item and be followed by "=", so "n" does not match "near=1". Items
    // end at white space, so a value cannot contain any.
    for (std::string item; in >> item;)
        if (item.rfind(key + "=", 0) == 0)
            return item.substr(key.size() + 1);
    return {};
}

unsigned long number(const std::string& answer, const std::string& key)
{
    const std::string v = field(answer, key);
    // A missing key counts as 0, but a value that does not start with a number makes std::stoul
    // throw.
    return v.empty() ? 0 : std::stoul(v);
}

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // As unsigned char, a byte from 0x80 up cannot become a negative index; 0x1B gives "1b".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace

std::string ask(const std::string& request, std::chrono::milliseconds timeout)
{
    std::fflush(stdout);
    std::printf("@@lane %s\n", request.c_str());
    std::fflush(stdout);
    const auto deadline = Clock::now() + timeout;
    // Other console lines are skipped, all under the one deadline. "@@ok reached" returns
    // "reached" and a bare "@@ok" an empty string.
    for (;;) {
        const std::string line = answerLine(deadline);
        if (line.rfind("@@ok", 0) == 0)
            return line.size() > 5 ? line.substr(5) : std::string();
        if (line.rfind("@@err", 0) == 0)
            throw std::runtime_error("host: " + line.substr(std::min<size_t>(6, line.size())));
    }
}

void drive(const std::string& lines)
{
    ask("far " + lines);
}

void wire(const std::string& lines)
{
    ask("wire " + lines);
}

NearLines nearLines()
{
    const std::string a = ask("near");
    return {number(a, "DTR") != 0, number(a, "RTS") != 0, static_cast<unsigned>(number(a, "changes")),
            number(a, "on"), number(a, "off")};
}

bool nearLinesReach(const std::string& levels, std::chrono::milliseconds timeout)
{
    // The host does the waiting and the console gets 60 s more, so an expired wait arrives as an
    // answer and returns false instead of throwing.
    return ask("waitnear " + std::to_string(timeout.count()) + " " + levels, timeout + std::chrono::seconds(60)) ==
           "reached";
}

LineSettingsSeen settingsSeen()
{
    const std::string a = ask("settings");
    const std::string parity = field(a, "parity");
    return {static_cast<unsigned>(number(a, "count")), static_cast<unsigned>(number(a, "rate")),
            static_cast<unsigned>(number(a, "bits")), parity.empty() ? '?' : parity[0],
            static_cast<unsigned>(number(a, "stop"))};
}

Received receive(size_t n, std::chrono::milliseconds gap)
{
    const std::string a = ask("read " + std::to_string(n) + " " + std::to_string(gap.count()), gap * 2 + std::chrono::seconds(60));
    Received r;
    r.count = number(a, "n");
    r.hash = static_cast<uint32_t>(number(a, "fnv"));
    const std::string h = field(a, "hex");
    // Two digits make one byte; a single digit left at the end is ignored.
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        r.head += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return r;
}

void send(const std::string& bytes)
{
    // In hex, line feeds and other control bytes cannot break up the request line.
    ask("write " + hex(bytes));
}

void hangUp()
{
    ask("hangup");
}

void markSimLog()
{
    ask("simmark");
}

std::string simLogLine(const std::string& pattern, std::chrono::milliseconds timeout)
{
    const std::string a = ask("simlog " + std::to_string(timeout.count()) + " " + pattern, timeout + std::chrono::seconds(60));
    return a.rfind("found ", 0) == 0 ? a.substr(6) : std::string();
}

uint32_t fnv1a(const std::string& bytes)
{
    uint32_t h = 2166136261u;
    // The exclusive or comes before the multiplication, which wraps at 32 bits; both matter for
    // matching the hash in Received.
    for (unsigned char c : bytes)
        h = (h ^ c) * 16777619u;
    return h;
}

} // namespace lane
