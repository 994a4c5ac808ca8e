// Loading a settings file of several megabytes (a file that grew with comments
// and sections of other tools), as both front ends load it: [Ports],
// [DisplayKeys] and every stored setting. Per size:
//   load          the whole load, one parse of the file (median of the rounds)
//   key by key    the same keys, each read from the file as it is now (the cost
//                 a load had when every key read the whole file again)
//
//   bench_settings [--rounds N] [--megabytes M]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "settings/display_keys_section.h"
#include "settings/ports_section.h"
#include "settings/private_profile.h"
#include "settings/stored_settings.h"

namespace {

using Clock = std::chrono::steady_clock;

// Filler sections first, the tool's own sections at the end: every lookup has
// to pass the whole file.
std::string LargeFile(size_t bytes)
{
    std::string text = "; settings of several tools\r\n";
    for (int section = 0; text.size() < bytes; ++section) {
        text += "[Other" + std::to_string(section) + "]\r\n";
        for (int key = 0; key < 20; ++key)
            text += "Key" + std::to_string(key) + "=some value of another tool, " + std::to_string(section) + "\r\n";
    }
    text += "[LastSetting]\r\nCodePage=2\r\nInternational=3\r\nPOStatus=1\r\nBaudRate=4\r\nPortNo=0\r\n";
    text += "[FactoryMode]\r\nWriteSerial=0\r\nMakerName=KAVEL\r\n";
    text += "[Ports]\r\nCOM1=/dev/ttyUSB0\r\n[DisplayKeys]\r\nUserEntry=ZZ\r\n";
    return text;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Load(const std::string& path)
{
    const auto began = Clock::now();
    const settings::PrivateProfile ini = settings::PrivateProfile(path).Snapshot();
    settings::LoadPorts(ini);
    settings::LoadDisplayKeys(ini);
    const settings::StoredSettings s = settings::ReadStoredSettings(ini);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
    if (s.codePage != 2 || s.international != 3)
        std::fprintf(stderr, "the load read the wrong values\n");
    return ms;
}

// The keys a load reads (stored settings, [Ports], [DisplayKeys]).
constexpr int KeysPerLoad = 19 + 9 + 4;

double KeyByKey(const std::string& path, int keys)
{
    const settings::PrivateProfile ini(path);
    const auto began = Clock::now();
    for (int i = 0; i < keys; ++i)
        static_cast<void>(ini.Find("LastSetting", "CodePage"));
    return std::chrono::duration<double, std::milli>(Clock::now() - began).count();
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 9;
    double megabytes = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--megabytes") == 0)
            megabytes = std::max(0.01, std::atof(argv[i + 1]));
    }
    char dir[] = "/tmp/vqr-bench-settings-XXXXXX";
    if (!::mkdtemp(dir)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string path = std::string(dir) + "/R7Custum.ini";
    std::printf("%-10s %14s %14s %16s\n", "size", "load (ms)", "MB/s", "key by key (ms)");
    for (const double mb : {megabytes / 4, megabytes / 2, megabytes}) {
        const std::string text = LargeFile(static_cast<size_t>(mb * 1024 * 1024));
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        std::vector<double> loads, keys;
        for (int r = 0; r < rounds; ++r)
            loads.push_back(Load(path));
        // Key by key is slow by nature: fewer rounds.
        for (int r = 0; r < std::max(1, rounds / 3); ++r)
            keys.push_back(KeyByKey(path, KeysPerLoad));
        const double load = Median(loads);
        std::printf("%7.2f MB %14.1f %14.0f %16.1f\n", text.size() / 1048576.0, load,
                    text.size() / 1048576.0 / (load / 1000), Median(keys));
    }
    ::unlink(path.c_str());
    ::rmdir(dir);
    return 0;
}
