#pragma once
// The display controller: the one object through which the tool talks to the
// display. It holds the line parameters chosen in the window, opens a port object
// with them for the length of one operation, encodes the display's command set,
// enters and leaves its setting modes, finds the handshake line it drives and
// reads identity information back. Everything runs on the user-interface thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "serial/commx.h"
#include "serial/failed_open.h"
#include "serial/line_tap.h"

// Module-level storage, one copy for the whole program.
extern int ReceiveCount;                 // bytes of the latest receive notification held in the buffer (at most 2048)
extern uint8_t SendBuffer[4096];         // one-packet commands are built here from offset 0
extern int32_t ReceiveBuffer[2048 + 1];  // entry 0 is never written; 1.. hold bytes or -1

class TVQR {
public:
    TVQR();
    ~TVQR();
    TVQR(const TVQR&) = delete;
    TVQR& operator=(const TVQR&) = delete;

    // Fields; all zero or false at creation.
    std::unique_ptr<TCommX> Comm;
    int PortNo = 0;
    TCommFlowCtrls FlowCtrl = cfcRtsCts;
    int BitRate = 0;
    int CharSize = 0;
    TCommParityBits ParityBit = cpbNone;
    TCommStopBits StopBit = csb1;
    uint8_t MSW1Record = 0;
    uint8_t MSW5Record = 0;
    bool FactoryModeActive = false;
    bool UserModeActive = false;
    bool DsrLineFound = false;
    bool CtsLineFound = false;
    bool Identified = false;
    bool NoReply = false;
    bool Opened = false;
    // Why the last Open returned false: the port number, the device it stands
    // for, the errno of the failed open (0 when the device opened and setting it
    // up failed) and the port object's message. Cleared by each Open.
    serial::OpenFailure LastOpenFailure;

    // Told, on the user-interface thread, of each step of an operation as it
    // begins ("Finding the display...", "Writing memory switch 1..."), so that the
    // window can name it. It only learns the text: it must not pump messages,
    // wait, or call back into the controller.
    std::function<void(const std::string& step)> OnStep;

    // Told of everything on the line while the port is open (the line trace);
    // taken by each Open. Empty: none.
    std::shared_ptr<serial::LineTap> Tap;

    // Line parameters: stored only; they take effect at the next Open.
    void SetPortNo(int value);
    void SetBitRate(int value);
    void SetCharSize(int value);
    void SetParityBit(TCommParityBits value);
    void SetStopBit(TCommStopBits value);
    void SetFlowCtrl(TCommFlowCtrls value);

    bool Open();
    bool close();
    bool SendByte(uint8_t b);
    bool TransString(const std::string& text);
    void Initialize();
    void CommReceive(TCustomCommX* Sender, int n);

    // Byte-by-byte commands: each byte is its own packet; the result is the last byte's.
    bool BS();
    bool HT();
    bool LF();
    bool HOM();
    bool CLR();
    bool CR();
    bool CAN();
    bool ESC();
    bool US();
    bool CRLF();
    bool USLF();
    bool USCR();
    bool USB();
    bool SelfTest();
    bool USMD1();
    bool USMD2();
    bool USMD3();
    bool USU();
    bool USC(bool flag);
    bool USE(bool flag);
    bool USX(bool flag);
    bool USr(bool flag);
    bool UST(int a, int b);
    bool USPeriod(int n);
    bool USComma(int n);
    bool USSemiColon(int n);
    bool ESCR(int n);
    bool ESCt(int n);
    bool SystemSelect(int n);
    bool SetLinePich(int n);
    bool SetInitarea(bool flag);

    // One-packet commands.
    bool SelectCodePage(int n);
    bool SelectInternatSet(int n);
    void Customize(bool flag);
    void InitLoadArea(bool flag);
    void InitFactoryDefault();

    // Setting modes.
    void UserModeIn();
    void UserModeOut();
    void FactoryModeIn();
    void FactoryModeOut();

    // Records. False when nothing was sent (data longer than a record holds, or no port).
    bool WriteNV(uint8_t area, const std::string& id, const std::string& data);
    bool SetKAVELNV(const std::string& id, const std::string& data);
    bool SetUSERNV(const std::string& id, const std::string& data);

    // Memory switches.
    void WriteMSW(int n, const std::string& pattern);
    uint8_t ReadMSW(int n) const;

    // Line detection and display information.
    void USv(int n);
    void GetConnectionLine();
    std::string DisplayInfo(int code);
    void PrinterDisable();

private:
    void Step(const std::string& text) const;
    void ReadRestOfAnswer();
    void TakePending();
    void NoteOpenFailure(const std::string& path, int error, const std::string& message);

    // While an information request collects its answer: the entries it has so
    // far, which each notification goes on after; -1 otherwise.
    int answerLength_ = -1;
};

// Area codes of WriteNV.
constexpr uint8_t MakerArea = 0x80;
constexpr uint8_t UserArea = 0x00;
// Longest data a record holds.
constexpr size_t MaxRecordData = 91;
