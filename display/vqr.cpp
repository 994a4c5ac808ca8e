#include "display/vqr.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "display/display_keys.h"
#include "platform/application.h"
#include "platform/pause_clock.h"
#include "serial/port_table.h"

int ReceiveCount = 0;
uint8_t SendBuffer[4096];
int32_t ReceiveBuffer[2048 + 1];

namespace {

// Received bytes the receive buffer holds after entry 0.
constexpr int ReceiveCapacity = 2048;
// Information requests clear this many entries before they are sent.
constexpr int InfoClearedEntries = 101;
// An answer is read up to this entry at most.
constexpr int InfoLastEntry = 80;
// How long a wait for the transmit worker tolerates no byte leaving, on top of the
// port's own write time-out (each packet either leaves or fails within that).
constexpr int StallMarginMs = 2000;
// Step between two pumps while the drain sequence waits for the worker.
constexpr int DrainStepMs = 5;
// The longest answer read: entries 1 to the last entry read, and the 0 that ends it.
constexpr int LongestAnswerBytes = InfoLastEntry + 1;
// On top of the longest answer's time on the line, how much later the rest of
// an answer that has begun may reach the controller. Wine hands the end of an
// answer over 90 to 98 ms after its first bytes, and on a busy till the
// receive worker and the user-interface thread each wait for a core too; 250 ms
// is more than twice Wine's delay, and a display that stops in the middle of
// an answer still costs well under a second.
constexpr int AnswerMarginMs = 250;
// Step between two pumps while the rest of an answer is waited for. Bytes that
// reach the port's input queue end a step at once; bytes that the receive
// worker has not taken up from the driver yet are found when it ends.
constexpr int AnswerStepMs = 10;

// Waits until the transmit worker has written (or given up on) every queued
// packet. With pump, pending messages are run between short waits. A worker that
// makes no progress for a whole write time-out plus margin is given up on, so a
// dead worker cannot hang the tool.
void WaitTransmitted(TCommX& comm, bool pump)
{
    using Clock = std::chrono::steady_clock;
    const auto stall = std::chrono::milliseconds(std::max(comm.TimeOutTrans(), 0) + StallMarginMs);
    int pending = comm.TransmitPending();
    auto lastProgress = Clock::now();
    while (pending > 0) {
        if (pump)
            platform::Application::ProcessMessages();
        const int step = pump ? DrainStepMs : static_cast<int>(stall.count());
        if (comm.WaitTransmitIdle(step))
            return;
        const int now = comm.TransmitPending();
        if (now < pending) {
            pending = now;
            lastProgress = Clock::now();
        } else if (Clock::now() - lastProgress >= stall) {
            return;
        }
    }
}

// A pause of the protocol after a packet. It starts once the transmit worker has
// handed every packet queued so far to the driver, not when the packet was
// queued: a worker or driver that runs late then lengthens the gap the display
// sees, and never shortens it (the display drops a command that comes too early).
void PauseAfterSent(TCommX& comm, int milliseconds)
{
    WaitTransmitted(comm, false);
    platform::Sleep(milliseconds);
}

// How long after the information request's pause the rest of an answer that has
// begun is waited for at most: the longest answer's time on the line, at the
// port's bit rate and frame (start bit, data bits, parity bit, stop bits), plus
// the margin.
std::chrono::milliseconds AnswerGap(const TCommX& comm)
{
    int64_t lineMs = 0;
    if (comm.BitRate() > 0) {
        const int64_t dataBits = std::clamp(comm.CharSize(), 5, 8);
        const int64_t parityBits = comm.ParityBit() == cpbOdd || comm.ParityBit() == cpbEven ? 1 : 0;
        const int64_t stopHalves = comm.StopBit() == csb2 ? 4 : comm.StopBit() == csb1p5 ? 3 : 2;
        const int64_t halfBits = 2 * (1 + dataBits + parityBits) + stopHalves;
        const int64_t rateHalves = 2 * static_cast<int64_t>(comm.BitRate());
        lineMs = (LongestAnswerBytes * halfBits * 1000 + rateHalves - 1) / rateHalves;
    }
    return std::chrono::milliseconds(lineMs + AnswerMarginMs);
}

// Whether receive buffer entries 1 to length are the start of a well-formed
// answer (0x57 0x20, up to two header bytes, the separator 0x1F at entry 3, 4 or
// 5, the information, 0x00) that has not come to its end yet: its closing 0, or
// the last entry that is read. Nothing received is no answer that has begun.
bool AnswerGoesOn(int length)
{
    if (length <= 0 || length >= InfoLastEntry)
        return false;
    if (ReceiveBuffer[1] != 0x57 || (length >= 2 && ReceiveBuffer[2] != 0x20))
        return false;
    int separator = 0;
    for (int k = 3; k <= std::min(length, 5) && separator == 0; ++k)
        if (ReceiveBuffer[k] == 0x1F)
            separator = k;
    if (separator == 0)
        return length < 5;
    for (int k = separator + 1; k <= length; ++k)
        if (ReceiveBuffer[k] == 0)
            return false;
    return true;
}

std::string Hex(int32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02X", static_cast<uint32_t>(value));
    return text;
}

} // namespace

TVQR::TVQR() = default;

TVQR::~TVQR()
{
    if (Comm)
        close();
}

void TVQR::Step(const std::string& text) const
{
    if (OnStep)
        OnStep(text);
}

void TVQR::SetPortNo(int value) { PortNo = value; }
void TVQR::SetBitRate(int value) { BitRate = value; }
void TVQR::SetCharSize(int value) { CharSize = value; }
void TVQR::SetParityBit(TCommParityBits value) { ParityBit = value; }
void TVQR::SetStopBit(TCommStopBits value) { StopBit = value; }
void TVQR::SetFlowCtrl(TCommFlowCtrls value) { FlowCtrl = value; }

// ---- opening and closing ----

bool TVQR::Open()
{
    Step("Opening COM " + std::to_string(PortNo) + "...");
    LastOpenFailure = {};
    try {
        Comm = std::make_unique<TCommX>();
        Comm->SetPortNo(PortNo);
        Comm->SetBitRate(BitRate);
        Comm->SetBufLenReceive(4096);
        Comm->SetBufLenTrans(4096);
        Comm->SetCharSize(CharSize);
        Comm->SetFlowCtrl(FlowCtrl);
        Comm->SetParityBit(ParityBit);
        Comm->SetStopBit(StopBit);
        Comm->SetTimeOutReceive(1000);
        Comm->SetTimeOutTrans(10000);
        Comm->SetTap(Tap);
        Comm->Open();
        Comm->OnReceive = [this](TCustomCommX* sender, int n) { CommReceive(sender, n); };
        Opened = true;
        return true;
    } catch (const ECommError& e) {
        NoteOpenFailure(e.Path(), e.Errno(), e.what());
        LastOpenFailure.refusedCall = e.RefusedCall();
        LastOpenFailure.refusedError = e.RefusedError();
    } catch (const std::exception& e) {
        NoteOpenFailure({}, 0, e.what());
    } catch (...) {
        NoteOpenFailure({}, 0, {});
    }
    Comm.reset();
    Opened = false;
    return false;
}

void TVQR::NoteOpenFailure(const std::string& path, int error, const std::string& message)
{
    // A failure after the device opened carries no path: it is the device COMn stands for.
    LastOpenFailure.portNo = PortNo;
    LastOpenFailure.error = error;
    LastOpenFailure.refusedCall.clear();
    LastOpenFailure.refusedError = 0;
    try {
        LastOpenFailure.path = path.empty() && error == 0 ? serial::PortTable::devicePath(PortNo) : path;
        LastOpenFailure.message = message;
    } catch (...) {
        // Open reports every failure by its result alone.
    }
}

bool TVQR::close()
{
    bool result = false;
    if (Comm) {
        try {
            Comm->Close();
            result = true;
        } catch (...) {
        }
        Comm.reset();
    }
    Opened = false;
    return result;
}

// ---- sending ----

bool TVQR::SendByte(uint8_t b)
{
    return Comm && Comm->Write(&b, 1);
}

bool TVQR::TransString(const std::string& text)
{
    return Comm && Comm->WriteString(text);
}

namespace {
// Builds the bytes in the send buffer and hands them over as one packet.
bool SendPacket(TCommX* comm, std::initializer_list<uint8_t> bytes)
{
    std::copy(bytes.begin(), bytes.end(), SendBuffer);
    return comm && comm->Write(SendBuffer, static_cast<int>(bytes.size()));
}
} // namespace

void TVQR::Initialize()
{
    if (!Comm)
        return;
    Step("Resetting the display...");
    SendPacket(Comm.get(), {0x1B, 0x40});
    PauseAfterSent(*Comm, 300);
    SendPacket(Comm.get(), {0x00});
    WaitTransmitted(*Comm, false);
}

void TVQR::CommReceive(TCustomCommX*, int n)
{
    if (!Comm || n <= 0)
        return;
    // Each notification writes from entry 1 again, except while an information
    // request collects its answer: then it goes on after what the ones before
    // brought, so that an answer in pieces is read whole. What does not fit
    // after entry 0 is read and dropped, so it neither overruns the buffer nor
    // stays queued for the next answer.
    const int first = answerLength_ >= 0 ? answerLength_ + 1 : 1;
    const int kept = std::min(n, ReceiveCapacity - first + 1);
    ReceiveCount = kept;
    for (int k = 0; k < kept; ++k)
        ReceiveBuffer[first + k] = Comm->ReadByte();
    if (answerLength_ >= 0)
        answerLength_ = first - 1 + kept;
    if (n > kept) {
        std::vector<uint8_t> excess(static_cast<size_t>(n - kept));
        Comm->Read(excess.data(), n - kept);
    }
}

// ---- byte-by-byte commands ----

namespace {
bool SendEach(TVQR& vqr, std::initializer_list<uint8_t> bytes)
{
    bool result = false;
    for (uint8_t b : bytes)
        result = vqr.SendByte(b);
    return result;
}
uint8_t Flag(bool flag) { return flag ? 0x01 : 0x00; }
uint8_t Low(int n) { return static_cast<uint8_t>(n & 0xFF); }
} // namespace

bool TVQR::BS() { return SendEach(*this, {0x08}); }
bool TVQR::HT() { return SendEach(*this, {0x09}); }
bool TVQR::LF() { return SendEach(*this, {0x0A}); }
bool TVQR::HOM() { return SendEach(*this, {0x0B}); }
bool TVQR::CLR() { return SendEach(*this, {0x0C}); }
bool TVQR::CR() { return SendEach(*this, {0x0D}); }
bool TVQR::CAN() { return SendEach(*this, {0x18}); }
bool TVQR::ESC() { return SendEach(*this, {0x1B}); }
bool TVQR::US() { return SendEach(*this, {0x1F}); }
bool TVQR::CRLF() { return SendEach(*this, {0x0D, 0x0A}); }
bool TVQR::USLF() { return SendEach(*this, {0x1F, 0x0A}); }
bool TVQR::USCR() { return SendEach(*this, {0x1F, 0x0D}); }
bool TVQR::USB() { return SendEach(*this, {0x1F, 0x42}); }
bool TVQR::SelfTest() { return SendEach(*this, {0x1F, 0x40}); }
bool TVQR::USMD1() { return SendEach(*this, {0x1F, 0x01}); }
bool TVQR::USMD2() { return SendEach(*this, {0x1F, 0x02}); }
bool TVQR::USMD3() { return SendEach(*this, {0x1F, 0x03}); }
bool TVQR::USU() { return SendEach(*this, {0x1F, 0x55}); }
bool TVQR::USC(bool flag) { return SendEach(*this, {0x1F, 0x43, Flag(flag)}); }
bool TVQR::USE(bool flag) { return SendEach(*this, {0x1F, 0x45, Flag(flag)}); }
bool TVQR::USX(bool flag) { return SendEach(*this, {0x1F, 0x58, Flag(flag)}); }
bool TVQR::USr(bool flag) { return SendEach(*this, {0x1F, 0x72, Flag(flag)}); }
bool TVQR::UST(int a, int b) { return SendEach(*this, {0x1F, 0x54, Low(a), Low(b)}); }
bool TVQR::USPeriod(int n) { return SendEach(*this, {0x1F, 0x2E, Low(n)}); }
bool TVQR::USComma(int n) { return SendEach(*this, {0x1F, 0x2C, Low(n)}); }
bool TVQR::USSemiColon(int n) { return SendEach(*this, {0x1F, 0x3B, Low(n)}); }
bool TVQR::ESCR(int n) { return SendEach(*this, {0x1B, 0x52, Low(n)}); }
bool TVQR::ESCt(int n) { return SendEach(*this, {0x1B, 0x74, Low(n)}); }
bool TVQR::SystemSelect(int n) { return SendEach(*this, {0x1B, 0x3D, Low(n)}); }
bool TVQR::SetLinePich(int n) { return SendEach(*this, {0x1F, 0x28, 0x48, 0x02, 0x00, 0x20, Low(n)}); }
bool TVQR::SetInitarea(bool flag)
{
    return SendEach(*this, {0x1F, 0x28, 0x4D, 0x02, 0x00, 0x03, static_cast<uint8_t>(flag ? 0x00 : 0x01)});
}

// ---- one-packet commands ----

namespace {
// After a command that changes stored settings: give the display time to store,
// send a padding byte, wait (pumping) until everything has left, then pause.
void Drain(TCommX& comm, int firstPauseMs)
{
    PauseAfterSent(comm, firstPauseMs);
    SendPacket(&comm, {0x00});
    WaitTransmitted(comm, true);
    platform::Sleep(300);
}
} // namespace

bool TVQR::SelectCodePage(int n)
{
    Step("Writing the character code table...");
    return SendPacket(Comm.get(), {0x1B, 0x74, Low(n)});
}

bool TVQR::SelectInternatSet(int n)
{
    Step("Writing the international character set...");
    return SendPacket(Comm.get(), {0x1B, 0x52, Low(n)});
}

void TVQR::Customize(bool flag)
{
    if (!Comm)
        return;
    Step("Storing the defaults...");
    SendPacket(Comm.get(), {0x1F, 0x28, 0x4D, 0x02, 0x00, static_cast<uint8_t>(flag ? 0x02 : 0x01), 0x01});
    Drain(*Comm, 100);
}

void TVQR::InitLoadArea(bool flag)
{
    if (!Comm)
        return;
    Step("Choosing the defaults loaded at start...");
    SendPacket(Comm.get(), {0x1F, 0x28, 0x4D, 0x02, 0x00, 0x03, Flag(flag)});
    Drain(*Comm, 100);
}

void TVQR::InitFactoryDefault()
{
    if (!Comm)
        return;
    Step("Loading the factory defaults...");
    SendPacket(Comm.get(), {0x1F, 0x28, 0x4D, 0x02, 0x00, 0x02, 0x00});
    Drain(*Comm, 100);
}

// ---- setting modes ----
// The flags follow what was commanded; without a port nothing is commanded.

void TVQR::UserModeIn()
{
    if (UserModeActive || !Comm)
        return;
    Step("Entering user setting mode...");
    const auto keys = display::currentDisplayKeys();
    SendPacket(Comm.get(), {0x1F, 0x28, 0x45, 0x03, 0x00, 0x01, keys.userEntryWord[0], keys.userEntryWord[1]});
    UserModeActive = true;
}

void TVQR::UserModeOut()
{
    if (!UserModeActive || !Comm)
        return;
    Step("Leaving user setting mode...");
    const auto keys = display::currentDisplayKeys();
    SendPacket(Comm.get(), {0x1F, 0x28, 0x45, 0x04, 0x00, 0x02, keys.userExitWord[0], keys.userExitWord[1],
                            keys.userExitWord[2]});
    Drain(*Comm, 2000);
    UserModeActive = false;
}

void TVQR::FactoryModeIn()
{
    if (FactoryModeActive || !Comm)
        return;
    Step("Entering factory setting mode...");
    const auto& g = display::currentDisplayKeys().factoryEntryGuard;
    SendPacket(Comm.get(), {0x1C, 0x7C, g[0], g[1], g[2], g[3], g[4], 0x00, 0x00});
    FactoryModeActive = true;
}

void TVQR::FactoryModeOut()
{
    if (!FactoryModeActive || !Comm)
        return;
    Step("Leaving factory setting mode...");
    const auto& g = display::currentDisplayKeys().factoryExitGuard;
    SendPacket(Comm.get(), {0x1C, 0x7C, g[0], g[1], g[2], g[3], g[4], 0x00, 0x00});
    Drain(*Comm, 2000);
    FactoryModeActive = false;
}

// ---- records ----

bool TVQR::WriteNV(uint8_t area, const std::string& id, const std::string& data)
{
    // A record longer than the display takes is not cut: nothing is sent, and the
    // modes are neither entered nor left.
    if (data.size() > MaxRecordData || !Comm)
        return false;
    uint8_t record[101] = {};
    const size_t length = data.size() + 5;
    record[0] = 0x1F;
    record[1] = 0x28;
    record[2] = 0x43;
    record[3] = static_cast<uint8_t>(length & 0xFF);
    record[4] = static_cast<uint8_t>(length >> 8);
    record[5] = 0x00;
    record[6] = 0x01;
    record[7] = area;
    record[8] = id.size() > 0 ? static_cast<uint8_t>(id[0]) : 0x00;
    record[9] = id.size() > 1 ? static_cast<uint8_t>(id[1]) : 0x00;
    std::copy(data.begin(), data.end(), record + 10);
    const int size = static_cast<int>(data.size() + 10);

    bool result;
    if (area == MakerArea) {
        const bool wasActive = FactoryModeActive;
        if (!wasActive)
            FactoryModeIn();
        result = Comm && Comm->Write(record, size);
        if (!wasActive)
            FactoryModeOut();
    } else {
        const bool wasActive = UserModeActive;
        if (!wasActive)
            UserModeIn();
        result = Comm && Comm->Write(record, size);
        if (!wasActive)
            UserModeOut();
    }
    return result;
}

bool TVQR::SetKAVELNV(const std::string& id, const std::string& data)
{
    Step("Writing maker record " + id + "...");
    return WriteNV(MakerArea, id, data);
}

bool TVQR::SetUSERNV(const std::string& id, const std::string& data)
{
    return WriteNV(UserArea, id, data);
}

// ---- memory switches ----

void TVQR::WriteMSW(int n, const std::string& pattern)
{
    if (!Comm || (n != 1 && n != 5))
        return;
    Step("Writing memory switch " + std::to_string(n) + "...");
    // Positions missing from a short pattern leave their bits as they are.
    auto at = [&](size_t k) { return k < pattern.size() ? static_cast<uint8_t>(pattern[k]) : uint8_t('2'); };
    const bool wasActive = UserModeActive;
    UserModeIn();
    SendPacket(Comm.get(), {0x1F, 0x28, 0x45, 0x0A, 0x00, 0x03, Low(n), at(7), at(6), at(5), at(4), at(3), at(2),
                            at(1), at(0)});
    PauseAfterSent(*Comm, 2000);
    if (!wasActive)
        UserModeOut();

    if (Identified)
        return;
    uint8_t& record = n == 1 ? MSW1Record : MSW5Record;
    for (size_t k = 0; k < 8; ++k) {
        if (at(k) == '0')
            record = static_cast<uint8_t>(record & ~(1u << k));
        else if (at(k) == '1')
            record = static_cast<uint8_t>(record | (1u << k));
    }
}

uint8_t TVQR::ReadMSW(int n) const
{
    return n == 1 ? MSW1Record : MSW5Record;
}

// ---- line detection and display information ----

void TVQR::USv(int n)
{
    if (!Comm)
        return;
    const TCommFlowCtrls saved = Comm->FlowCtrl();
    Comm->SetFlowCtrl(cfcNone);
    Initialize();
    SystemSelect(2);
    SendPacket(Comm.get(), {0x1F, 0x76, Low(n)});
    PauseAfterSent(*Comm, 300);
    Comm->SetFlowCtrl(saved);
}

void TVQR::GetConnectionLine()
{
    Step("Finding the display...");
    Identified = false;
    CtsLineFound = false;
    DsrLineFound = false;
    if (!Comm)
        return;
    if (Comm->DsrOn() && Comm->CtsOn()) {
        USv(1);
        if (!Comm->DsrOn())
            DsrLineFound = true;
        if (!Comm->CtsOn())
            CtsLineFound = true;
    } else if (Comm->DsrOn() && !Comm->CtsOn()) {
        USv(1);
        if (!Comm->DsrOn())
            DsrLineFound = true;
    } else if (!Comm->DsrOn() && Comm->CtsOn()) {
        USv(1);
        if (!Comm->CtsOn())
            CtsLineFound = true;
    }
    USv(0);
    if (CtsLineFound) {
        Comm->SetFlowCtrl(cfcRtsCts);
        FlowCtrl = cfcRtsCts;
    }
    if (DsrLineFound) {
        Comm->SetFlowCtrl(cfcDtrDsr);
        FlowCtrl = cfcDtrDsr;
    }
    if (DisplayInfo(0x32) == "40")
        Identified = true;
}

std::string TVQR::DisplayInfo(int code)
{
    // Bytes already on their way (a late answer to an earlier request) are taken
    // up first and cleared away, so that they are not read as this answer: those
    // announced, and those the receive worker has not announced yet.
    if (Comm) {
        platform::Application::ProcessMessages();
        TakePending();
    }
    std::fill(ReceiveBuffer + 1, ReceiveBuffer + 1 + InfoClearedEntries, 0);
    if (Comm) {
        const uint8_t request[] = {0x1F, 0x28, 0x42, 0x02, 0x00, 0x30, Low(code)};
        std::copy(std::begin(request), std::end(request), SendBuffer);
        ReceiveCount = 0;
        answerLength_ = 0;
        Comm->Write(SendBuffer, 7);
        PauseAfterSent(*Comm, 100);
        platform::Application::ProcessMessages();
        ReadRestOfAnswer();
        answerLength_ = -1;
    }

    int start = 1;
    if (ReceiveBuffer[1] == 0x57 && ReceiveBuffer[2] == 0x20) {
        NoReply = false;
        if (ReceiveBuffer[3] == 0x1F)
            start = 4;
        else if (ReceiveBuffer[4] == 0x1F)
            start = 5;
        else if (ReceiveBuffer[5] == 0x1F)
            start = 6;
    } else {
        NoReply = true;
    }
    std::string text;
    int k = start;
    for (; k <= InfoLastEntry && ReceiveBuffer[k] != 0; ++k)
        text += static_cast<char>(ReceiveBuffer[k] & 0xFF);
    if (code == 0x31 || code == 0x32)
        return Hex(ReceiveBuffer[k - 1]);
    return text;
}

// After the request's pause: every byte that has reached the port by now counts,
// whether or not the receive worker has announced it. An answer that has begun
// is then read to its end, for at most one longest answer's time on the line
// plus a margin; when nothing has come, nothing is waited for, so a display
// that stays silent fails as soon as the pause is over.
void TVQR::ReadRestOfAnswer()
{
    TakePending();
    if (!Comm || !AnswerGoesOn(answerLength_))
        return;
    // Taken on the pause clock, which the protocol's pauses and a line trace's
    // times are taken on too.
    const auto deadline = platform::PauseClockNow() + AnswerGap(*Comm);
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - platform::PauseClockNow());
        if (left.count() <= 0)
            return;
        Comm->WaitReceived(static_cast<int>(std::min<int64_t>(left.count(), AnswerStepMs)));
        platform::Application::ProcessMessages();
        TakePending();
        if (!Comm || !AnswerGoesOn(answerLength_))
            return;
    }
}

// Reads what the port holds as the receive handler does, whether or not the
// receive worker has announced it yet.
void TVQR::TakePending()
{
    if (!Comm)
        return;
    const int waiting = Comm->InQueueCount();
    if (waiting > 0)
        CommReceive(Comm.get(), waiting);
}

void TVQR::PrinterDisable()
{
    const bool wasOpen = Comm != nullptr;
    if (!wasOpen && !Open())
        return;
    try {
        int rate = 230400;
        for (int pass = 0; pass < 7; ++pass) {
            // The previous select leaves before the port closes (closing discards it).
            WaitTransmitted(*Comm, false);
            Comm->Close();
            rate /= 2;
            Comm->SetBitRate(rate);
            Comm->Open();
            SystemSelect(2);
        }
        WaitTransmitted(*Comm, false);
        Comm->SetBitRate(BitRate);
    } catch (...) {
        if (!wasOpen)
            close();
        throw;
    }
    if (!wasOpen)
        close();
}
