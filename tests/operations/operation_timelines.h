#pragma once
// Every operation as a timeline against the display simulator, from the port's
// opening to its closing: each packet and each fixed pause in order, with their
// lengths. The window and the command line share this table: for the same
// choices both must send exactly this.
#include <functional>
#include <string>
#include <vector>

#include "sim/in_process_display.h"
#include "tests/display/timeline.h"

namespace timeline {

inline Timeline PortOpen()
{
    return {Pause(100)};
}
inline Timeline PortClose()
{
    return {Pause(100), Pause(100)};
}
// A display that drives its busy line: it is probed, released and asked who it is.
inline Timeline Detection()
{
    return Probe(1) + Probe(0) + InfoRequest(0x32);
}
inline Timeline Greeting()
{
    return Timeline{Text("VQ-R730 customization tool")} + EachByte({0x0D, 0x0A}) +
           Timeline{Text("Succeeded Communication Test")};
}
inline Step Command(std::initializer_list<uint8_t> bytes)
{
    return Packet(bytes);
}
inline Step MakerRecord(char n, const std::string& data)
{
    std::vector<uint8_t> r{0x1F, 0x28, 0x43, static_cast<uint8_t>(data.size() + 5), 0x00, 0x00, 0x01, 0x80, '#',
                           static_cast<uint8_t>(n)};
    r.insert(r.end(), data.begin(), data.end());
    return Packet(r);
}

struct Case {
    const char* name;
    sim::BusyLine line;
    bool silent;     // the display never answers an information request
    const char* ini; // the settings file
    int page;        // -1: the communication test, else the set-up of that page
    // The same choices on vqr-setup's command line, without a settings file
    // (the serial number is the one the window's test types, "SN1").
    std::vector<std::string> cli;
    const char* box;
    std::function<Timeline()> expected;
};

inline void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

inline const Case Cases[] = {
    {"CommunicationTest", sim::BusyLine::Both, false, "", -1, {"test"}, "Succeeded in the communication with VQ-R730.",
     [] { return PortOpen() + Initialize() + Detection() + InfoRequest(0x43) + Greeting() + PortClose(); }},
    {"CommunicationTestWithoutIdentity", sim::BusyLine::Cts, true, "", -1, {"test"},
     "Succeeded in the communication with VQ-R.\rBut, can't get information of VQ-R.",
     [] { return PortOpen() + Initialize() + Detection() + Greeting() + PortClose(); }},
    {"CommandDefaultChanged", sim::BusyLine::Dsr, false, "[LastSetting]\nCommandDefault=1\nCodePage=7\nInternational=2\n",
     1, {"defaults", "--code-table", "PC866 (Cyrillic #2)", "--international", "Germany"},
     "Finished the Command Default setting.",
     [] {
         return PortOpen() + Detection() + Timeline{Command({0x1F, 0x28, 0x4D, 0x02, 0x00, 0x02, 0x00})} + Drain(100) +
                Timeline{Command({0x1B, 0x74, 0x11}), Command({0x1B, 0x52, 0x02}),
                         Command({0x1F, 0x28, 0x4D, 0x02, 0x00, 0x01, 0x01})} +
                Drain(100) + Timeline{Command({0x1F, 0x28, 0x4D, 0x02, 0x00, 0x03, 0x01})} + Drain(100) +
                Timeline{Text("Finished the Command Default setting.")} + PortClose();
     }},
    {"CommandDefaultFactory", sim::BusyLine::Dsr, false, "[FactoryMode]\nWriteSerial=1\n[LastSetting]\nCommandDefault=1\n",
     1, {"defaults", "--factory"}, "Finished the Command Default setting.",
     [] {
         return PortOpen() + Detection() + Timeline{Command({0x1F, 0x28, 0x4D, 0x02, 0x00, 0x02, 0x00})} + Drain(100) +
                Timeline{Command({0x1F, 0x28, 0x4D, 0x02, 0x00, 0x01, 0x01})} + Drain(100) +
                Timeline{Command({0x1F, 0x28, 0x4D, 0x02, 0x00, 0x03, 0x00})} + Drain(100) +
                Timeline{Text("Finished the Command Default setting.")} + PortClose();
     }},
    {"MemorySwitches", sim::BusyLine::Cts, false, "[LastSetting]\nPOStatus=1\nPass256x64=0\nPOMacro=1\nEmurate=0\n", 2,
     {"msw", "--power-on-status", "on", "--pass-256x64", "off", "--macro", "on", "--emulate", "off"},
     "FInished the Memory Switch setting",
     [] {
         return PortOpen() + Detection() +
                Timeline{UserEntry(),
                         Command({0x1F, 0x28, 0x45, 0x0A, 0x00, 0x03, 0x01, '2', '2', '2', '2', '2', '2', '0', '1'}),
                         Pause(2000),
                         Command({0x1F, 0x28, 0x45, 0x0A, 0x00, 0x03, 0x05, '2', '2', '2', '2', '1', '1', '0', '1'}),
                         Pause(2000), UserExit()} +
                Drain(2000) + Timeline{Text("Finished the Memory Switch setting.")} + PortClose();
     }},
    {"DisplayInformation", sim::BusyLine::Dsr, false, "[FactoryMode]\nWriteSerial=1\n", 3, {"maker-area", "--serial", "SN1"},
     "Saves to VQ-R the Serial Number",
     [] {
         return PortOpen() + Detection() +
                Timeline{FactoryGuard(true), MakerRecord('1', "KAVEL"), MakerRecord('2', "VQ-R730"),
                         MakerRecord('3', "SN1"), FactoryGuard(false)} +
                Drain(2000) + Timeline{Text("Finished the Display Information setting.")} + PortClose();
     }},
    // Nothing on the line drives a handshake input and nothing answers: no probe, no setting.
    {"SetUpWithoutDisplay", sim::BusyLine::None, true, "", 2, {"msw"}, "Couldn't find VQ-R.\rPlease check the communication parameter of VQ-R",
     [] { return PortOpen() + Probe(0) + InfoRequest(0x32) + PortClose(); }},
};


} // namespace timeline
