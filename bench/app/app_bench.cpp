// The window's benchmark.
//
// Operations: each button operation runs against the display simulator in process.
// Its wall time is set against the sum of the pauses the protocol asks for on the
// user-interface thread (every platform::Sleep there), and its processor time
// (all threads of the process, the simulator's included) against its wall time.
// Targets: wall time within 2% of the pauses; processor time under 2% of the wall time.
//
// Start-up: from starting a process to its window shown, for the tool and for a
// bare Qt Widgets window of the same size, alternately in the same run. Target:
// the tool takes at most 1.2 times as long as the bare window.
//
//   app_bench [--runs N] [--starts N]
//   xvfb-run -a -s "-screen 0 1024x768x24" app_bench     (without a display server)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QWidget>

#include "app/font_warmup.h"
#include "app/message_box.h"
#include "app/qt_dispatcher.h"
#include "app/unit1.h"
#include "platform/application.h"
#include "platform/worker_thread.h"
#include "serial/port_table.h"
#include "sim/in_process_display.h"

namespace {

using Clock = std::chrono::steady_clock;

std::thread::id g_uiThread;
std::atomic<long long> g_pausesMs{0};

void CountPause(int milliseconds)
{
    if (std::this_thread::get_id() == g_uiThread && milliseconds > 0)
        g_pausesMs += milliseconds;
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Sample {
    double wallMs, pausesMs, cpuMs;
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// ---- start-up, in child processes ----

// Child: start the window, show it, report on the pipe, and leave.
int StartupChild(const std::string& kind, int argc, char** argv)
{
    if (kind == "tool") {
        // As the tool's own entry does it.
        app::FontWarmUp fonts;
        QApplication application(argc, argv);
        fonts.wait();
        QApplication::setApplicationName(QStringLiteral("VQ-R Customization Tool"));
        auto dispatcher = std::make_shared<app::QtDispatcher>();
        platform::Application::setDispatcher(dispatcher);
        auto* window = new TVQCustomize;
        window->show();
        QApplication::processEvents();
        std::fputs("shown\n", stdout);
        std::fflush(stdout);
        delete window; // no close: the settings file stays as it was
        dispatcher->shutdown();
        platform::Application::setDispatcher(nullptr);
    } else {
        QApplication application(argc, argv);
        QWidget window;
        window.setFixedSize(335, 271);
        window.show();
        QApplication::processEvents();
        std::fputs("shown\n", stdout);
        std::fflush(stdout);
    }
    return 0;
}

// Parent: milliseconds from fork to the child's report.
double TimeStart(const char* self, const char* kind)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execl(self, self, "--startup-child", kind, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char buffer[16] = {};
    const ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
    const auto shown = Clock::now();
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (n <= 0 || std::strncmp(buffer, "shown", 5) != 0)
        return -1;
    return std::chrono::duration<double, std::milli>(shown - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--startup-child") == 0)
        return StartupChild(argv[2], argc, argv);

    int runs = 3, starts = 30;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--starts") == 0)
            starts = std::max(1, std::atoi(argv[++i]));
    }
    // The display server when there is one (start-up is measured as a technician
    // sees it); the offscreen platform otherwise.
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);

    // Every process works in a directory of its own.
    std::string dir = (std::filesystem::temp_directory_path() / "vqr-bench-XXXXXX").string();
    if (!mkdtemp(dir.data()) || chdir(dir.c_str()) != 0) {
        std::perror("temporary directory");
        return 1;
    }
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();

    // Start-up first, before this process has its own window.
    std::vector<double> tool, bare;
    TimeStart(self.c_str(), "bare"); // warms the disk cache for both
    TimeStart(self.c_str(), "tool");
    for (int i = 0; i < starts; ++i) {
        bare.push_back(TimeStart(self.c_str(), "bare"));
        tool.push_back(TimeStart(self.c_str(), "tool"));
    }

    QApplication application(argc, argv);
    auto dispatcher = std::make_shared<app::QtDispatcher>();
    platform::Application::setDispatcher(dispatcher);
    g_uiThread = std::this_thread::get_id();
    platform::SetSleepObserver(&CountPause);
    app::SetMessageBoxHook([](app::BoxKind, const std::string&) { return true; }); // answered at once

    {
        std::FILE* ini = std::fopen("R7Custum.ini", "w");
        std::fputs("[FactoryMode]\nWriteSerial=1\n[LastSetting]\nCommandDefault=1\n", ini);
        std::fclose(ini);
    }
    sim::InProcessDisplay display(1, sim::BusyLine::Both);
    auto* window = new TVQCustomize;
    window->Edit6->setText(QStringLiteral("SN-0001"));

    struct Operation {
        const char* name;
        int page; // -1: the communication test
        std::vector<Sample> samples;
    };
    std::vector<Operation> operations{
        {"communication test", -1, {}},
        {"command default", 1, {}},
        {"memory switches", 2, {}},
        {"display information", 3, {}},
    };
    for (int run = 0; run < runs; ++run) {
        for (Operation& op : operations) {
            if (op.page >= 0)
                window->SetActivePage(op.page);
            g_pausesMs = 0;
            const double cpu0 = CpuSeconds();
            const auto t0 = Clock::now();
            if (op.page < 0)
                window->Button2Click();
            else
                window->Button1Click();
            const auto t1 = Clock::now();
            const double cpu1 = CpuSeconds();
            op.samples.push_back({std::chrono::duration<double, std::milli>(t1 - t0).count(),
                                  static_cast<double>(g_pausesMs.load()), (cpu1 - cpu0) * 1000.0});
        }
    }
    window->close();
    delete window;

    bool ok = true;
    std::printf("%-22s %10s %10s %10s %9s %9s %9s\n", "operation", "wall ms", "pauses ms", "cpu ms", "over %",
                "cpu %", "targets");
    for (const Operation& op : operations) {
        std::vector<double> wall, pauses, cpu;
        for (const Sample& s : op.samples) {
            wall.push_back(s.wallMs);
            pauses.push_back(s.pausesMs);
            cpu.push_back(s.cpuMs);
        }
        const double w = Median(wall), p = Median(pauses), c = Median(cpu);
        const double over = p > 0 ? (w - p) / p * 100.0 : 0;
        const double cpuShare = w > 0 ? c / w * 100.0 : 0;
        const bool met = over <= 2.0 && cpuShare < 2.0;
        ok = ok && met;
        std::printf("%-22s %10.1f %10.0f %10.1f %9.2f %9.2f %9s\n", op.name, w, p, c, over, cpuShare,
                    met ? "met" : "MISSED");
    }
    // Start-up times on a shared machine only ever gain from noise: the fastest of
    // many starts is the window's own cost, and the target is judged on it.
    const double toolMin = *std::min_element(tool.begin(), tool.end());
    const double bareMin = *std::min_element(bare.begin(), bare.end());
    const double toolMed = Median(tool), bareMed = Median(bare);
    const double ratio = bareMin > 0 ? toolMin / bareMin : 0;
    const bool startMet = bareMin > 0 && toolMin > 0 && ratio <= 1.2;
    ok = ok && startMet;
    std::printf("\n%-22s %10s %10s %9s %9s\n", "start-up", "tool ms", "bare ms", "ratio", "target");
    std::printf("%-22s %10.1f %10.1f %9.2f %9s\n", "fastest start", toolMin, bareMin, ratio, startMet ? "met" : "MISSED");
    std::printf("%-22s %10.1f %10.1f %9.2f\n", "median start", toolMed, bareMed, bareMed > 0 ? toolMed / bareMed : 0);
    std::printf("(operations: medians of %d runs; start-up: %d starts of each window, alternating; platform %s)\n",
                runs, starts, QGuiApplication::platformName().toLatin1().constData());

    app::SetMessageBoxHook(nullptr);
    platform::SetSleepObserver(nullptr);
    dispatcher->shutdown();
    platform::Application::setDispatcher(nullptr);
    platform::WaitWorkersEnded(std::chrono::seconds(5));
    // Out of the folder before it goes; where that fails, it stays.
    if (chdir("/") == 0)
        std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
