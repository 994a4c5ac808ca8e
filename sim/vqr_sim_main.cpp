// vqr-sim: the display on a pseudo-terminal. Prints the device to connect to on
// its first line, then one line per command it receives, until SIGINT or SIGTERM.
//
//   vqr-sim [--link PATH] [--busy dsr|cts|both|none] [--model NAME] [--instant]
//           [--fault silent|late|garbled|flood|stuck-busy]... [--modem-state FILE]
//           [--device PATH] [--record FILE]
//
// --device serves an existing serial device instead of a new pseudo-terminal: the
// display's end of a line whose other end the tool opens (a USB gadget's serial
// port, whose host side is the tool's /dev/ttyACM0).
//
// --record appends every read from the line to FILE as it arrives, one line a
// read: the time in microseconds on the monotonic clock, then the bytes in hex
// ("5312044211 1B 40"). A test holds what a tool sent, and when, against the
// timeline it should send.
//
// Answers go out as from the display's UART: one byte at a time, a character time
// apart at the bit rate and frame the tool has set on the line, read as each answer
// starts (a pseudo-terminal keeps the bit rate and the stop bits; it always carries
// 8 data bits without parity). --instant writes every answer in one piece.
//
// A pseudo-terminal has no modem lines: the busy signal has nowhere to go, so the
// tool finds no handshake line and knows the display by its answer alone.
// With --modem-state the busy line goes to that state file instead (the real-driver
// lane's emulator serves it to the guest's UART) and answers leave byte by byte.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "serial/termios2_linux.h"
#include "sim/delayed_sender.h"
#include "sim/display_model.h"
#include "sim/modem_state_link.h"

namespace {

int g_stopPipe[2] = {-1, -1};

void onStopSignal(int sig)
{
    const int saved = errno;
    // SIGUSR1 asks for the line's exclusive use to be let go; any other ends the program.
    const char byte = sig == SIGUSR1 ? 2 : 1;
    [[maybe_unused]] ssize_t ignored = write(g_stopPipe[1], &byte, 1);
    errno = saved;
}

struct Options {
    std::string link;
    std::string busy = "both";
    std::string model = sim::DefaultModelName;
    bool instant = false;
    sim::Faults faults;
    std::string modemState;
    std::string device; // serve this device instead of a new pseudo-terminal
    std::string record; // every read with its time
};

void usage(FILE* to)
{
    std::fprintf(to, "usage: vqr-sim [--link PATH] [--busy dsr|cts|both|none] [--model NAME] [--instant]\n"
                     "               [--fault silent|late|garbled|flood|stuck-busy]... [--modem-state FILE]\n"
                     "               [--device PATH] [--record FILE]\n");
}

bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            std::exit(0);
        } else if (arg == "--link") {
            if (!value(options.link) || options.link.empty())
                return false;
        } else if (arg == "--busy") {
            if (!value(v) || (v != "dsr" && v != "cts" && v != "both" && v != "none"))
                return false;
            options.busy = v;
        } else if (arg == "--model") {
            if (!value(options.model))
                return false;
        } else if (arg == "--instant") {
            options.instant = true;
        } else if (arg == "--modem-state") {
            if (!value(options.modemState) || options.modemState.empty())
                return false;
        } else if (arg == "--device") {
            if (!value(options.device) || options.device.empty())
                return false;
        } else if (arg == "--record") {
            if (!value(options.record) || options.record.empty())
                return false;
        } else if (arg == "--fault") {
            if (!value(v))
                return false;
            if (v == "silent")
                options.faults.silent = true;
            else if (v == "late")
                options.faults.late = true;
            else if (v == "garbled")
                options.faults.garbled = true;
            else if (v == "flood")
                options.faults.flood = true;
            else if (v == "stuck-busy")
                options.faults.stuckBusy = true;
            else
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// The main loop and the answer thread both report; a line is never cut by the other.
void say(const std::string& line)
{
    flockfile(stdout);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    funlockfile(stdout);
}

// The master end, written by the main loop (instant answers) and the answer thread.
class Master {
public:
    explicit Master(int fd) : fd_(fd) {}

    // Writes everything, waiting for room at most a second in all: nobody may be
    // reading the other end, and the display does not wait for ever either.
    size_t send(const std::vector<uint8_t>& bytes)
    {
        std::lock_guard lock(mutex_);
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN) {
                pollfd p{fd_, POLLOUT, 0};
                if (poll(&p, 1, 1000) > 0 && (p.revents & POLLOUT))
                    continue;
            }
            break;
        }
        return done;
    }

private:
    const int fd_;
    std::mutex mutex_;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        usage(stderr);
        return 2;
    }

    FILE* record = nullptr;
    if (!options.record.empty() && !(record = std::fopen(options.record.c_str(), "a"))) {
        std::fprintf(stderr, "vqr-sim: cannot open %s: %s\n", options.record.c_str(), std::strerror(errno));
        return 1;
    }

    std::unique_ptr<sim::ModemStateLink> modem;
    if (!options.modemState.empty()) {
        std::string error;
        if (!(modem = sim::ModemStateLink::open(options.modemState, options.busy, error))) {
            std::fprintf(stderr, "vqr-sim: %s\n", error.c_str());
            return 1;
        }
    }

    // The end this program reads and writes, and the descriptor whose settings are
    // the line's: a pseudo-terminal's master and its slave, or the device alone.
    int master = -1, slave = -1;
    std::string path;
    if (!options.device.empty()) {
        path = options.device;
        master = slave = open(path.c_str(), O_RDWR | O_NOCTTY);
        if (master < 0 || !isatty(master)) {
            std::fprintf(stderr, "vqr-sim: cannot open the serial device %s: %s\n", path.c_str(),
                         master < 0 ? std::strerror(errno) : "not a terminal");
            return 1;
        }
    } else {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            std::fprintf(stderr, "vqr-sim: no pseudo-terminal: %s\n", std::strerror(errno));
            return 1;
        }
        const char* name = ptsname(master);
        if (!name) {
            std::fprintf(stderr, "vqr-sim: no pseudo-terminal name: %s\n", std::strerror(errno));
            return 1;
        }
        path = name;
        // Our own slave descriptor keeps the line up between the tool's opens
        // (without it the master reports a hang-up whenever the tool has closed the
        // port).
        slave = open(path.c_str(), O_RDWR | O_NOCTTY);
        if (slave < 0) {
            std::fprintf(stderr, "vqr-sim: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
            return 1;
        }
    }
    // Raw, so the line discipline neither echoes the answers nor translates bytes.
    termios raw{};
    if (tcgetattr(slave, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    if (pipe(g_stopPipe) != 0) {
        std::fprintf(stderr, "vqr-sim: %s\n", std::strerror(errno));
        return 1;
    }
    fcntl(g_stopPipe[1], F_SETFL, fcntl(g_stopPipe[1], F_GETFL) | O_NONBLOCK);
    struct sigaction action{};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGUSR1, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    bool linked = false;
    if (!options.link.empty()) {
        struct stat st{};
        if (lstat(options.link.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            unlink(options.link.c_str());
        if (symlink(path.c_str(), options.link.c_str()) != 0) {
            std::fprintf(stderr, "vqr-sim: cannot link %s: %s\n", options.link.c_str(), std::strerror(errno));
            return 1;
        }
        linked = true;
    }

    say("VQ-R730 simulator on " + path);
    if (linked)
        say("linked as " + options.link);
    say("model " + options.model + ", busy line " + options.busy +
        (modem ? " (through " + options.modemState + ")"
               : options.device.empty() ? " (a pseudo-terminal has no modem lines: the busy signal goes nowhere)"
                                        : " (the busy signal goes nowhere)"));

    Master out(master);
    sim::DisplayModel model;
    model.setModelName(options.model);
    model.setFaults(options.faults);
    model.setLogSink(say);
    // The slave's settings are the line's: the tool sets them on its own descriptor
    // of the same slave, and may change them while the port is open.
    // On a line whose modem lines live in a state file, the UART's own settings
    // are recorded there (the pseudo-terminal behind it always carries 8N1).
    sim::DelayedSender::CharacterTime characterTime;
    if (!options.instant && modem)
        characterTime = [&modem] { return std::chrono::nanoseconds(modem->characterTime()); };
    else if (!options.instant)
        characterTime = [slave] {
            serial::LineSettings settings;
            if (serial::kernel_line::read(slave, settings) != 0)
                return std::chrono::nanoseconds(0);
            return sim::characterTime(settings);
        };
    sim::DelayedSender answers(
        [&out](const std::vector<uint8_t>& bytes) {
            if (out.send(bytes) == bytes.size())
                return true;
            say("(answer cut short: nobody reads the line)");
            return false;
        },
        characterTime);

    int status = 0;
    std::vector<uint8_t> buffer(4096);
    std::vector<sim::Reaction> reactions;
    pollfd fds[2] = {{master, POLLIN, 0}, {g_stopPipe[0], POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "vqr-sim: poll: %s\n", std::strerror(errno));
            status = 1;
            break;
        }
        if (fds[1].revents) {
            char byte = 1;
            if (read(g_stopPipe[0], &byte, 1) == 1 && byte == 2) {
                // A tool killed while it held the line leaves its exclusive use
                // set, since our own slave descriptor keeps the line from its
                // last close: let it go, as that close does on a serial port.
                say(ioctl(slave, TIOCNXCL) == 0 ? "line let go from exclusive use"
                                                 : std::string("line not let go: ") + std::strerror(errno));
                continue;
            }
            break;
        }
        if (fds[0].revents & POLLIN) {
            const ssize_t n = read(master, buffer.data(), buffer.size());
            if (n > 0) {
                if (record) {
                    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch());
                    std::fprintf(record, "%lld", static_cast<long long>(now.count()));
                    for (ssize_t i = 0; i < n; ++i)
                        std::fprintf(record, " %02X", buffer[static_cast<size_t>(i)]);
                    std::fputc('\n', record);
                    std::fflush(record);
                }
                reactions.clear();
                model.feed(buffer.data(), static_cast<size_t>(n), reactions);
                for (const auto& reaction : reactions) {
                    if (reaction.kind == sim::Reaction::Busy && modem)
                        modem->setBusy(reaction.busy);
                    if (reaction.kind != sim::Reaction::Answer)
                        continue;
                    if (reaction.delay.count() > 0 || !options.instant)
                        answers.schedule(reaction.delay, reaction.bytes);
                    else if (out.send(reaction.bytes) < reaction.bytes.size())
                        say("(answer cut short: nobody reads the line)");
                }
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
        }
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL | POLLIN)) {
            // Our own slave descriptor is open, so this is not the tool closing.
            std::fprintf(stderr, "vqr-sim: the line failed (%s)\n", path.c_str());
            status = 1;
            break;
        }
    }

    answers.stop();
    if (linked)
        unlink(options.link.c_str());
    if (slave != master)
        close(slave);
    close(master);
    if (record)
        std::fclose(record);
    say("stopped");
    return status;
}
