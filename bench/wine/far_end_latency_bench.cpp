// How late the far end of a pseudo-terminal reads what was written to it: the
// bound on how much shorter than a pause the gap that vqr-sim records can be
// (tests/wine/sim_record.h). One process writes its monotonic time to the
// slave side at irregular intervals; another, a second process as vqr-sim is,
// waits in poll() on the master, reads and takes the time as vqr-sim does, on
// the reading thread right after read() returns. The difference is the far
// end's lateness for that packet; the worst of them is what a gap may lose.
// Run it beside the load the tests run under, pinned as they are:
//
//   taskset -c 2,3 stress-ng --cpu 2 --timeout 0 &
//   taskset -c 2,3 far_end_latency_bench [--samples N]
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int64_t NowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// The far end: reads each stamp as it comes and writes its lateness, in
// microseconds, to out.
int FarEnd(int master, int samples, int out)
{
    std::vector<int64_t> late;
    late.reserve(static_cast<size_t>(samples));
    int64_t stamp = 0;
    size_t have = 0;
    while (static_cast<int>(late.size()) < samples) {
        pollfd fd{master, POLLIN, 0};
        if (::poll(&fd, 1, 10000) <= 0)
            return 1;
        const ssize_t n = ::read(master, reinterpret_cast<char*>(&stamp) + have, sizeof stamp - have);
        const int64_t now = NowUs();
        if (n <= 0)
            return 1;
        have += static_cast<size_t>(n);
        if (have == sizeof stamp) {
            late.push_back(now - stamp);
            have = 0;
        }
    }
    const ssize_t bytes = static_cast<ssize_t>(late.size() * sizeof(int64_t));
    return ::write(out, late.data(), static_cast<size_t>(bytes)) == bytes ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    int samples = 2000;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "--samples") == 0)
            samples = std::max(1, std::atoi(argv[i + 1]));

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return std::perror("pseudo-terminal"), 1;
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    termios raw{};
    if (slave < 0 || ::tcgetattr(slave, &raw) != 0)
        return std::perror("slave"), 1;
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    int results[2];
    if (::pipe(results) != 0)
        return std::perror("pipe"), 1;

    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(FarEnd(master, samples, results[1]));

    // Stamps at 2 to 40 ms apart, as the protocol's packets come.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> gapUs(2000, 40000);
    for (int i = 0; i < samples; ++i) {
        ::usleep(static_cast<useconds_t>(gapUs(random)));
        const int64_t stamp = NowUs();
        if (::write(slave, &stamp, sizeof stamp) != sizeof stamp)
            return std::perror("write"), 1;
    }
    std::vector<int64_t> late(static_cast<size_t>(samples));
    size_t got = 0;
    const size_t want = late.size() * sizeof(int64_t);
    while (got < want) {
        const ssize_t n = ::read(results[0], reinterpret_cast<char*>(late.data()) + got, want - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (got < want || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::fprintf(stderr, "far end failed\n"), 1;

    std::sort(late.begin(), late.end());
    auto at = [&](double q) { return late[std::min(late.size() - 1, static_cast<size_t>(q * late.size()))]; };
    std::printf("far end's read lateness over %d packets: median %.3f ms, 99%% %.3f ms, 99.9%% %.3f ms, worst %.3f ms\n",
                samples, at(0.5) / 1000.0, at(0.99) / 1000.0, at(0.999) / 1000.0, late.back() / 1000.0);
    return 0;
}
