// The host side of the real-driver lane: boots one QEMU guest whose line is wired
// to a pseudo-terminal here, serves the guest tests' requests on the guest
// console, and prints the outcome. The line is the guest's /dev/ttyS1 (the
// kernel's 8250 driver on QEMU's 16550), or with --usb-serial its /dev/ttyUSB0:
// QEMU's emulated FTDI adapter on an xHCI controller, on the guest's ftdi_sio
// driver, with that USB serial number. The guest can then ask for the adapter
// to be pulled ("unplug") and plugged back ("plug"), which QEMU's monitor (QMP)
// does.
//
//   lane_host --qemu PROGRAM --kernel FILE --initrd FILE --shim LIBRARY --work DIR
//             [--timeout SECONDS] [--sim PROGRAM [--sim-arg ARG]...] [--usb-serial SERIAL]
//
// Without --sim the far end of the line is this program: the guest asks it to
// drive the far end's modem lines, to read or write bytes and to report what the
// UART did. With --sim the far end is vqr-sim, which drives its busy line through
// the same state file; the guest can then ask for vqr-sim's log.
//
// Requests arrive as lines "@@lane <request>" on the console; each gets one line
// "@@ok <answer>" or "@@err <reason>" back. Everything else the guest prints is
// passed on, and the test programs' result lines are counted.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <linux/futex.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "line_reader.h"
#include "qmp_client.h"
#include "sim/modem_state_file.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using lane::LineReader;
using lane::msLeft;
using lane::readableBy;

struct Options {
    std::string qemu, kernel, initrd, shim, work, sim;
    std::string usbSerial; // the line is the emulated USB adapter, with this serial number
    std::vector<std::string> simArgs;
    int timeoutSeconds = 300;
};

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i], value = argv[i + 1];
        if (arg == "--qemu") o.qemu = value;
        else if (arg == "--kernel") o.kernel = value;
        else if (arg == "--initrd") o.initrd = value;
        else if (arg == "--shim") o.shim = value;
        else if (arg == "--work") o.work = value;
        else if (arg == "--sim") o.sim = value;
        else if (arg == "--sim-arg") o.simArgs.push_back(value);
        else if (arg == "--usb-serial") o.usbSerial = value;
        else if (arg == "--timeout") o.timeoutSeconds = std::atoi(value.c_str());
        else return false;
    }
    return (argc % 2) == 1 && !o.qemu.empty() && !o.kernel.empty() && !o.initrd.empty() && !o.shim.empty() &&
           !o.work.empty() && o.timeoutSeconds > 0;
}

uint32_t fnv1a(const std::string& bytes)
{
    uint32_t h = 2166136261u;
    for (unsigned char c : bytes)
        h = (h ^ c) * 16777619u;
    return h;
}

std::string hexOf(const std::string& bytes, size_t limit)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
        out += digits[static_cast<unsigned char>(bytes[i]) >> 4];
        out += digits[static_cast<unsigned char>(bytes[i]) & 15];
    }
    return out;
}

std::string bytesOfHex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// A child process with its standard output on a pipe.
struct Child {
    pid_t pid = -1;
    int out = -1; // its standard output
    int in = -1;  // its standard input, when asked for

    bool start(const std::vector<std::string>& args, const std::vector<std::string>& env, bool withInput,
               const std::string& errorLog)
    {
        int outPipe[2], inPipe[2] = {-1, -1};
        if (::pipe2(outPipe, O_CLOEXEC) != 0 || (withInput && ::pipe2(inPipe, O_CLOEXEC) != 0))
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
        if (withInput)
            posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
        else
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        std::vector<std::string> envStrings;
        for (char** e = environ; *e; ++e)
            envStrings.emplace_back(*e);
        envStrings.insert(envStrings.end(), env.begin(), env.end());
        std::vector<char*> argv, envp;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const auto& e : envStrings)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(outPipe[1]);
        out = outPipe[0];
        if (withInput) {
            ::close(inPipe[0]);
            in = inPipe[1];
        }
        if (rc != 0)
            pid = -1;
        return rc == 0;
    }

    // Asks it to stop, and kills it when it does not within the grace time.
    void stop(std::chrono::milliseconds grace)
    {
        if (pid <= 0)
            return;
        // A process descriptor becomes readable when the process ends.
        const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        ::kill(pid, SIGTERM);
        if (ended < 0 || !readableBy(ended, Clock::now() + grace))
            ::kill(pid, SIGKILL);
        if (ended >= 0)
            ::close(ended);
        int status;
        ::waitpid(pid, &status, 0);
        pid = -1;
    }
};

class Lane {
public:
    explicit Lane(Options o) : o_(std::move(o)) {}
    int run();

private:
    bool openLine();
    bool startSim();
    bool startQemu();
    std::string adapter(bool plugged);
    std::string serve(const std::string& request);
    std::string readLine(size_t n, int gapMs);
    std::string waitSimLog(const std::string& pattern, int ms);
    void pumpSimLog(Clock::time_point deadline);
    void note(const std::string& line);

    Options o_;
    sim::ModemState* state_ = nullptr;
    std::string ttyPath_;
    int master_ = -1, slave_ = -1;
    Child qemu_, sim_;
    lane::QmpClient monitor_;
    std::unique_ptr<LineReader> simLog_;
    std::vector<std::string> simLines_;
    size_t simMark_ = 0;
    std::vector<std::string> passed_, failed_;
    int guestExit = -1;
};

bool Lane::openLine()
{
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0)
        return false;
    ttyPath_ = name;
    // Raw and held open here too, so that nothing is translated and the line stays
    // up whatever the emulator does with its end.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (slave_ < 0 || ::tcgetattr(slave_, &raw) != 0)
        return false;
    ::cfmakeraw(&raw);
    return ::tcsetattr(slave_, TCSANOW, &raw) == 0;
}

bool Lane::startSim()
{
    std::vector<std::string> args{o_.sim, "--modem-state", o_.work + "/modem-state"};
    args.insert(args.end(), o_.simArgs.begin(), o_.simArgs.end());
    if (!sim_.start(args, {}, false, o_.work + "/vqr-sim.err"))
        return false;
    simLog_ = std::make_unique<LineReader>(sim_.out);
    std::string first;
    if (!simLog_->next(first, Clock::now() + 10s))
        return false;
    std::printf("vqr-sim| %s\n", first.c_str());
    const std::string prefix = "VQ-R730 simulator on ";
    if (first.rfind(prefix, 0) != 0)
        return false;
    ttyPath_ = first.substr(prefix.size());
    return true;
}

// The emulated USB adapter on the xHCI controller's bus, its far end the line's
// pseudo-terminal; the monitor pulls and plugs it by its id.
const std::string AdapterDevice = "usb-serial,id=adapter,bus=xhci.0,chardev=s1";

bool Lane::startQemu()
{
    std::vector<std::string> args{
        o_.qemu, "-M", "pc", "-accel", "tcg", "-m", "256", "-smp", "1", "-nic", "none", "-display", "none",
        "-no-reboot", "-kernel", o_.kernel, "-initrd", o_.initrd, "-append",
        "console=ttyS0 quiet loglevel=1 panic=-1 rdinit=/init", "-chardev", "stdio,id=con,signal=off", "-serial",
        "chardev:con", "-chardev", "serial,id=s1,path=" + ttyPath_};
    std::vector<std::string> line{"-device", "isa-serial,chardev=s1"};
    if (!o_.usbSerial.empty())
        line = {"-device", "qemu-xhci,id=xhci", "-device", AdapterDevice + ",serial=" + o_.usbSerial,
                "-qmp", "unix:" + o_.work + "/qmp.sock,server=on,wait=off"};
    args.insert(args.end(), line.begin(), line.end());
    return qemu_.start(args,
                       {"LD_PRELOAD=" + o_.shim, "VQR_MODEM_STATES=" + o_.work + "/modem-state",
                        "VQR_MODEM_TTYS=" + ttyPath_},
                       true, o_.work + "/qemu.err");
}

// Reads up to n bytes from the far end, ending after gapMs without a byte.
std::string Lane::readLine(size_t n, int gapMs)
{
    std::string got;
    while (got.size() < n && readableBy(master_, Clock::now() + std::chrono::milliseconds(gapMs))) {
        char buffer[4096];
        const ssize_t r = ::read(master_, buffer, std::min(sizeof buffer, n - got.size()));
        if (r <= 0)
            break;
        got.append(buffer, static_cast<size_t>(r));
    }
    return got;
}

void Lane::pumpSimLog(Clock::time_point deadline)
{
    std::string line;
    while (simLog_ && simLog_->next(line, deadline)) {
        std::printf("vqr-sim| %s\n", line.c_str());
        simLines_.push_back(line);
        deadline = Clock::now(); // take what is there, then return
    }
}

// The first vqr-sim log line since the mark that contains the pattern.
std::string Lane::waitSimLog(const std::string& pattern, int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    size_t seen = simMark_;
    for (;;) {
        for (; seen < simLines_.size(); ++seen)
            if (simLines_[seen].find(pattern) != std::string::npos)
                return "found " + simLines_[seen];
        if (Clock::now() >= deadline || !simLog_ || simLog_->ended())
            return "none";
        std::string line;
        if (simLog_->next(line, deadline)) {
            std::printf("vqr-sim| %s\n", line.c_str());
            simLines_.push_back(line);
        }
    }
}

std::string Lane::serve(const std::string& request)
{
    std::istringstream in(request);
    std::string verb;
    in >> verb;
    if (verb == "far") {
        // far CTS=1 DSR=0 DCD=1 RI=0
        static const std::map<std::string, uint32_t> names{
            {"CTS", TIOCM_CTS}, {"DSR", TIOCM_DSR}, {"DCD", TIOCM_CAR}, {"RI", TIOCM_RNG}};
        uint32_t bits = state_->farLines.load();
        for (std::string item; in >> item;) {
            const auto eq = item.find('=');
            const auto it = names.find(item.substr(0, eq));
            if (eq == std::string::npos || it == names.end())
                return "@@err unknown line " + item;
            bits = item.substr(eq + 1) == "1" ? (bits | it->second) : (bits & ~it->second);
        }
        state_->farLines = bits;
        return "@@ok";
    }
    if (verb == "wire") {
        // wire DSR=0 CTS=1: which of the far end's lines the cable carries
        uint32_t unwired = 0;
        for (std::string item; in >> item;) {
            const uint32_t bit = item.rfind("DSR=", 0) == 0 ? TIOCM_DSR : item.rfind("CTS=", 0) == 0 ? TIOCM_CTS : 0;
            if (!bit || item.size() != 5)
                return "@@err unknown line " + item;
            if (item[4] == '0')
                unwired |= bit;
        }
        state_->farUnwired = unwired;
        return "@@ok";
    }
    if (verb == "near") {
        const uint32_t bits = state_->nearLines.load();
        return "@@ok DTR=" + std::to_string((bits & TIOCM_DTR) ? 1 : 0) +
               " RTS=" + std::to_string((bits & TIOCM_RTS) ? 1 : 0) +
               " changes=" + std::to_string(state_->rtsChanges.load()) +
               " on=" + std::to_string(state_->bytesRtsOn.load()) + " off=" + std::to_string(state_->bytesRtsOff.load());
    }
    if (verb == "waitnear") {
        // waitnear MS DTR=x RTS=y: until the UART drives those levels (woken by the
        // emulator's library through a futex on the shared word)
        int ms = 0;
        in >> ms;
        uint32_t mask = 0, want = 0;
        for (std::string item; in >> item;) {
            const uint32_t bit = item.rfind("DTR=", 0) == 0 ? TIOCM_DTR : item.rfind("RTS=", 0) == 0 ? TIOCM_RTS : 0;
            if (!bit || item.size() != 5)
                return "@@err unknown line " + item;
            mask |= bit;
            if (item[4] == '1')
                want |= bit;
        }
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const uint32_t now = state_->nearLines.load();
            if ((now & mask) == want)
                return "@@ok reached";
            const int left = msLeft(deadline);
            if (left <= 0)
                return "@@ok timeout";
            timespec wait{left / 1000, (left % 1000) * 1000000L};
            ::syscall(SYS_futex, &state_->nearLines, FUTEX_WAIT, now, &wait, nullptr, 0);
        }
    }
    if (verb == "settings")
        return "@@ok count=" + std::to_string(state_->settingsCount.load()) +
               " rate=" + std::to_string(state_->bitRate.load()) + " bits=" + std::to_string(state_->dataBits.load()) +
               " parity=" + std::string(1, static_cast<char>(state_->parity.load())) +
               " stop=" + std::to_string(state_->stopBits.load());
    if (verb == "read") {
        // read N GAP_MS: what came, as count, hash and the first bytes in hex
        size_t n = 0;
        int gap = 0;
        in >> n >> gap;
        const std::string got = master_ >= 0 ? readLine(n, gap) : std::string();
        return "@@ok n=" + std::to_string(got.size()) + " fnv=" + std::to_string(fnv1a(got)) + " hex=" + hexOf(got, 64);
    }
    if (verb == "write" && master_ >= 0) {
        std::string hex;
        in >> hex;
        const std::string bytes = bytesOfHex(hex);
        return ::write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) ? "@@ok"
                                                                                                  : "@@err write failed";
    }
    if (verb == "hangup" && master_ >= 0) {
        state_->farLines = 0;
        ::close(master_);
        ::close(slave_);
        master_ = slave_ = -1;
        return "@@ok";
    }
    if (verb == "unplug" && !o_.usbSerial.empty())
        return adapter(false);
    if (verb == "plug" && !o_.usbSerial.empty())
        return adapter(true);
    if (verb == "simmark") {
        pumpSimLog(Clock::now());
        simMark_ = simLines_.size();
        return "@@ok";
    }
    if (verb == "simlog") {
        // simlog MS PATTERN...: the first log line since the mark with the pattern
        int ms = 0;
        in >> ms;
        std::string pattern;
        std::getline(in >> std::ws, pattern);
        return "@@ok " + waitSimLog(pattern, ms);
    }
    return "@@err cannot " + request;
}

// Pulls the USB adapter out (device_del, done once QEMU reports it deleted) or
// plugs it back in with the same serial number (device_add).
std::string Lane::adapter(bool plugged)
{
    const auto deadline = Clock::now() + 10s;
    std::string error;
    if (!monitor_.connected() && !monitor_.connect(o_.work + "/qmp.sock", deadline, error))
        return "@@err monitor: " + error;
    if (!plugged) {
        if (!monitor_.command(R"({"execute": "device_del", "arguments": {"id": "adapter"}})", deadline, error))
            return "@@err device_del: " + error;
        if (!monitor_.waitEvent("DEVICE_DELETED", "\"adapter\"", deadline))
            return "@@err the adapter was not deleted";
        return "@@ok";
    }
    // The device's options as QMP arguments: "usb-serial,id=adapter,..." becomes
    // {"driver": "usb-serial", "id": "adapter", ...}.
    std::string arguments = "{";
    std::istringstream options(AdapterDevice + ",serial=" + o_.usbSerial);
    bool first = true;
    for (std::string option; std::getline(options, option, ',');) {
        const auto eq = option.find('=');
        const std::string key = eq == std::string::npos ? "driver" : option.substr(0, eq);
        const std::string value = eq == std::string::npos ? option : option.substr(eq + 1);
        arguments += (first ? "\"" : ", \"") + key + "\": \"" + value + "\"";
        first = false;
    }
    arguments += "}";
    if (!monitor_.command(R"({"execute": "device_add", "arguments": )" + arguments + "}", deadline, error))
        return "@@err device_add: " + error;
    return "@@ok";
}

void Lane::note(const std::string& line)
{
    // GoogleTest's result lines: "[       OK ] Suite.Name (12 ms)", "[  FAILED  ] Suite.Name (12 ms)".
    auto name = [&](size_t from) {
        const std::string rest = line.substr(from);
        return rest.substr(0, rest.find(' '));
    };
    if (line.rfind("[       OK ] ", 0) == 0)
        passed_.push_back(name(13));
    else if (line.rfind("[  FAILED  ] ", 0) == 0 && line.find(" ms)") != std::string::npos)
        failed_.push_back(name(13));
}

int Lane::run()
{
    std::string error;
    state_ = sim::mapModemState(o_.work + "/modem-state", true, error);
    if (!state_) {
        std::fprintf(stderr, "lane host: %s\n", error.c_str());
        return 1;
    }
    const bool lineReady = o_.sim.empty() ? openLine() : startSim();
    if (!lineReady || !startQemu()) {
        std::fprintf(stderr, "lane host: cannot set up the line or start the emulator\n");
        sim_.stop(2s);
        return 1;
    }
    const auto started = Clock::now();
    const auto deadline = started + std::chrono::seconds(o_.timeoutSeconds);
    LineReader console(qemu_.out);
    bool timedOut = false;
    for (std::string line;;) {
        if (!console.next(line, deadline)) {
            timedOut = !console.ended();
            break;
        }
        if (line.rfind("@@lane ", 0) == 0) {
            const std::string reply = serve(line.substr(7)) + "\n";
            if (::write(qemu_.in, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size()))
                break;
            continue;
        }
        if (line.rfind("@@exit ", 0) == 0) {
            guestExit = std::atoi(line.c_str() + 7);
            std::printf("guest| test program ended with %d after %.1f s from start\n", guestExit,
                        std::chrono::duration<double>(Clock::now() - started).count());
            continue;
        }
        if (line == "@@poweroff")
            break;
        std::printf("guest| %s\n", line.c_str());
        std::fflush(stdout);
        note(line);
    }
    if (timedOut)
        std::printf("lane host: the guest did not finish within %d s; stopped\n", o_.timeoutSeconds);
    qemu_.stop(10s);
    pumpSimLog(Clock::now());
    sim_.stop(5s);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::ofstream results(o_.work + "/results");
    for (const auto& n : passed_)
        results << "passed " << n << "\n";
    for (const auto& n : failed_)
        results << "failed " << n << "\n";
    if (guestExit != 0 && failed_.empty()) {
        results << "failed guest-run\n"; // the guest ended before its tests reported
        failed_.push_back("guest-run");
    }
    std::printf("lane boot: %zu passed, %zu failed, %.1f s\n", passed_.size(), failed_.size(), seconds);
    return failed_.empty() && guestExit == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: lane_host --qemu PROGRAM --kernel FILE --initrd FILE --shim LIBRARY --work DIR\n"
                             "                 [--timeout SECONDS] [--sim PROGRAM [--sim-arg ARG]...]\n"
                             "                 [--usb-serial SERIAL]\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    signal(SIGPIPE, SIG_IGN);
    return Lane(std::move(options)).run();
}
