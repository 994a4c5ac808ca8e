// The Win32 window driven from outside, as a person would: the test starts
// vqr-customize.exe in a folder of its own under the same wineserver, finds its
// window and controls, clicks with BM_CLICK, chooses list items with
// CB_SETCURSEL and CBN_SELCHANGE, turns pages with the tab control's arrow keys,
// reads the message boxes (their text, title and the icon on the screen) and
// answers them, and closes with WM_CLOSE. The port is COM2, where
// scripts/test-windows puts vqr-sim with its busy line on DSR; what vqr-sim
// received, with the time of each read, is in its record (VQR_WINE_SIM_RECORD),
// which holds the operations to the timeline table. Windows are seen across
// processes only by looking again, so each wait looks every 20 ms until its
// deadline.
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <commctrl.h>
#include <shlobj.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "display/command_decoder.h"
#include "serial/port_discovery_win32.h"
#include "tests/operations/operation_timelines.h"
#include "tests/wine/sim_record.h"
#include "window/controls.h"
#include "window/form_logic.h"

namespace {

using window::Id;
using namespace std::chrono_literals;

constexpr const wchar_t* WindowClass = L"VQRCustomizeWindow";
constexpr const wchar_t* PageClass = L"VQRCustomizePage";

std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out += static_cast<unsigned>(c) < 0x100 ? static_cast<char>(c) : '?';
    return out;
}

std::string TextOf(HWND hwnd)
{
    wchar_t buffer[1024] = {};
    GetWindowTextW(hwnd, buffer, 1024);
    return Narrow(buffer);
}

// The text of a control that keeps its own (an edit field), which GetWindowText
// does not read across processes: asked of the control, so its thread must be
// taking messages, as a box's is.
std::string ControlText(HWND hwnd)
{
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
        return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                             5000, &copied))
        return {};
    text.resize(std::min(static_cast<size_t>(copied), text.size()));
    return Narrow(text);
}

// Looks until the condition holds or the deadline passes.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline = 20s)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        Sleep(20);
    }
    return true;
}

std::string Slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The cursor the X server shows, as a person sees it: asked of
// wine_x_cursor_server over the loopback (VQR_X_CURSOR_PORT), which asks the
// server by XFixes. Cursors are named as in the X cursor theme: "left_ptr"
// for the arrow, "watch" or "wait" for the hourglass (told by its picture
// when animated).
class XCursor {
public:
    XCursor()
    {
        const char* port = std::getenv("VQR_X_CURSOR_PORT");
        if (!port || !*port)
            return;
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
            return;
        started_ = true;
        socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<u_short>(std::atoi(port)));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (socket_ != INVALID_SOCKET &&
            ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            closesocket(socket_);
            socket_ = INVALID_SOCKET;
        }
    }
    ~XCursor()
    {
        if (socket_ != INVALID_SOCKET)
            closesocket(socket_);
        if (started_)
            WSACleanup();
    }
    XCursor(const XCursor&) = delete;
    XCursor& operator=(const XCursor&) = delete;

    bool ok() const { return socket_ != INVALID_SOCKET; }
    std::string Name() { return Ask("name"); }
    // Until one of the names (comma-separated) shows: "yes NAME", or at the
    // deadline "no NAME" with the one shown.
    std::string WaitFor(const std::string& names, std::chrono::milliseconds deadline)
    {
        return Ask("wait " + names + " " + std::to_string(deadline.count()));
    }
    void Move(int x, int y) { Ask("move " + std::to_string(x) + " " + std::to_string(y)); }

private:
    std::string Ask(const std::string& request)
    {
        const std::string line = request + "\n";
        if (::send(socket_, line.data(), static_cast<int>(line.size()), 0) != static_cast<int>(line.size()))
            return "(no answer)";
        std::string reply;
        char c = 0;
        while (::recv(socket_, &c, 1, 0) == 1 && c != '\n')
            reply += c;
        return reply;
    }
    bool started_ = false;
    SOCKET socket_ = INVALID_SOCKET;
};

// A 32-bit bitmap's header, top row first.
BITMAPINFO TopDown32(int width, int height)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    return info;
}

// A screen rectangle's pixels, 32-bit, top row first.
std::vector<uint32_t> Grab(HDC from, int x, int y, int width, int height)
{
    BITMAPINFO info = TopDown32(width, height);
    void* bits = nullptr;
    HDC memory = CreateCompatibleDC(from);
    HBITMAP bitmap = CreateDIBSection(from, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, from, x, y, SRCCOPY);
    GdiFlush();
    const auto* pixels = static_cast<const uint32_t*>(bits);
    std::vector<uint32_t> out(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height));
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    return out;
}

// The pixels of an icon drawn over a background of the same size.
std::vector<uint32_t> DrawnOver(const std::vector<uint32_t>& background, int width, int height, HICON icon)
{
    BITMAPINFO info = TopDown32(width, height);
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    std::copy(background.begin(), background.end(), static_cast<uint32_t*>(bits));
    DrawIconEx(memory, 0, 0, icon, width, height, 0, nullptr, DI_NORMAL);
    GdiFlush();
    const auto* pixels = static_cast<const uint32_t*>(bits);
    std::vector<uint32_t> out(pixels, pixels + background.size());
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return out;
}

// Which of the system's box icons a box shows, told from the screen: the
// system's icon drawn on the box's background gives what its icon control
// shows. "none" without an icon control, "" while
// the screen shows none of them (not drawn yet).
std::string IconOf(HWND box)
{
    HWND control = nullptr;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t cls[16] = {};
        GetClassNameW(child, cls, 16);
        if (lstrcmpiW(cls, L"Static") == 0 && (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
            IsWindowVisible(child))
            control = child;
    }
    if (!control)
        return "none";
    RECT rect;
    GetClientRect(control, &rect);
    POINT at{0, 0};
    ClientToScreen(control, &at);
    const int width = rect.right, height = rect.bottom;
    if (width <= 0 || height <= 0)
        return "";
    HDC screen = GetDC(nullptr);
    const std::vector<uint32_t> shown = Grab(screen, at.x, at.y, width, height);
    // The box's own background, beside the icon.
    const std::vector<uint32_t> beside = Grab(screen, at.x - 2, at.y, 1, 1);
    ReleaseDC(nullptr, screen);
    const std::vector<uint32_t> background(shown.size(), beside[0]);
    const struct {
        const wchar_t* id;
        const char* name;
    } icons[] = {{IDI_ERROR, "error"}, {IDI_INFORMATION, "information"}, {IDI_WARNING, "warning"},
                 {IDI_QUESTION, "question"}};
    for (const auto& icon : icons) {
        const std::vector<uint32_t> drawn = DrawnOver(background, width, height, LoadIconW(nullptr, icon.id));
        size_t differ = 0;
        for (size_t i = 0; i < shown.size(); ++i) {
            for (int shift = 0; shift < 24; shift += 8) {
                const int a = static_cast<int>((shown[i] >> shift) & 0xFF);
                const int b = static_cast<int>((drawn[i] >> shift) & 0xFF);
                if (std::abs(a - b) > 16) {
                    ++differ;
                    break;
                }
            }
        }
        if (differ * 50 <= shown.size())
            return icon.name;
    }
    return "";
}

// A message box as a person reads it.
struct Box {
    std::string text;
    std::string title;
    std::string icon; // as IconOf tells it
};

std::ostream& operator<<(std::ostream& os, const Box& box)
{
    return os << box.icon << " box \"" << box.title << "\": " << box.text;
}

// A message's line breaks as the operations write them: single carriage returns.
std::string AsMessage(std::string text)
{
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;)
        text.erase(at + 1, 1);
    return text;
}

// The window's process in a fresh folder, with a settings file.
class WindowProcess {
public:
    // args: the program's arguments, as one command line.
    // fromOwnFolder: a copy of the program in that folder is started, as a
    // double-click on the .exe where it is installed starts it.
    WindowProcess(const std::string& name, const std::string& ini, const std::wstring& args = L"",
                  bool fromOwnFolder = false)
    {
        dir_ = std::filesystem::temp_directory_path() / ("vqr-window-" + name);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        if (!ini.empty())
            std::ofstream(dir_ / "R7Custum.ini", std::ios::binary) << ini;
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::filesystem::path exe = std::filesystem::path(self).parent_path().parent_path().parent_path() /
                                    "app-win32" / "vqr-customize.exe";
        if (const char* given = std::getenv("VQR_WINDOW_EXE"))
            exe = given;
        if (fromOwnFolder) {
            std::filesystem::copy_file(exe, dir_ / exe.filename());
            exe = dir_ / exe.filename();
        }
        std::wstring command = L"\"" + exe.wstring() + L"\"" + (args.empty() ? L"" : L" " + args);
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        started_ = CreateProcessW(exe.wstring().c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  dir_.wstring().c_str(), &si, &pi_);
        // The window, or a box that refuses the start, or the end.
        if (started_)
            WaitFor([this] {
                return (window_ = FindOwn(WindowClass, nullptr)) != nullptr || FindOwn(L"#32770", nullptr) ||
                       Ended(0ms);
            });
    }
    ~WindowProcess()
    {
        if (started_) {
            if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) {
                PostMessageW(window_, WM_CLOSE, 0, 0);
                if (WaitForSingleObject(pi_.hProcess, 5000) == WAIT_TIMEOUT)
                    TerminateProcess(pi_.hProcess, 1);
            }
            CloseHandle(pi_.hThread);
            CloseHandle(pi_.hProcess);
        }
    }

    HWND window() const { return window_; }
    const std::filesystem::path& dir() const { return dir_; }
    bool Ended(std::chrono::milliseconds deadline = 10s) const
    {
        return WaitForSingleObject(pi_.hProcess, static_cast<DWORD>(deadline.count())) == WAIT_OBJECT_0;
    }
    // The exit status once ended, else -1.
    int ExitCode() const
    {
        DWORD code = 0;
        return Ended(0ms) && GetExitCodeProcess(pi_.hProcess, &code) ? static_cast<int>(code) : -1;
    }

    // A top-level window of the process by class.
    HWND FindOwn(const wchar_t* cls, const wchar_t* title) const
    {
        HWND at = nullptr;
        while ((at = FindWindowExW(nullptr, at, cls, title)) != nullptr) {
            DWORD pid = 0;
            GetWindowThreadProcessId(at, &pid);
            if (pid == pi_.dwProcessId && IsWindowVisible(at))
                return at;
        }
        return nullptr;
    }

    HWND Control(Id id) const
    {
        struct Search {
            int want;
            HWND found;
        } search{static_cast<int>(id) + 100, nullptr};
        EnumChildWindows(
            window_,
            [](HWND hwnd, LPARAM lp) -> BOOL {
                auto* s = reinterpret_cast<Search*>(lp);
                if (GetDlgCtrlID(hwnd) == s->want) {
                    s->found = hwnd;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    void Click(Id id) const { PostMessageW(Control(id), BM_CLICK, 0, 0); }
    bool Checked(Id id) const { return SendMessageW(Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    void Choose(Id id, int item) const
    {
        HWND list = Control(id);
        SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
        SendMessageW(GetParent(list), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(list));
    }
    // The text of a control's tool tip, as the window's tool tip control holds
    // it: the message takes a pointer to the tool and to the buffer, so both are
    // written into the window's own process and read from there.
    std::string TipOf(Id id) const
    {
        HWND tip = nullptr;
        while ((tip = FindWindowExW(nullptr, tip, TOOLTIPS_CLASSW, nullptr)) != nullptr) {
            DWORD pid = 0;
            GetWindowThreadProcessId(tip, &pid);
            if (pid == pi_.dwProcessId && GetWindow(tip, GW_OWNER) == window_)
                break;
        }
        if (!tip)
            return "(no tool tip control)";
        struct Block {
            TTTOOLINFOW tool;
            wchar_t text[1024];
        };
        auto* remote = static_cast<Block*>(VirtualAllocEx(pi_.hProcess, nullptr, sizeof(Block), MEM_COMMIT,
                                                          PAGE_READWRITE));
        if (!remote)
            return "(no memory in the window's process)";
        Block local{};
        local.tool.cbSize = sizeof(local.tool);
        local.tool.hwnd = window_;
        local.tool.uId = reinterpret_cast<UINT_PTR>(Control(id));
        local.tool.lpszText = remote->text;
        std::string text = "(unread)";
        if (WriteProcessMemory(pi_.hProcess, remote, &local, sizeof(local), nullptr)) {
            SendMessageW(tip, TTM_GETTEXTW, 1024, reinterpret_cast<LPARAM>(&remote->tool));
            if (ReadProcessMemory(pi_.hProcess, remote, &local, sizeof(local), nullptr)) {
                local.text[1023] = L'\0';
                text = Narrow(local.text);
            }
        }
        VirtualFreeEx(pi_.hProcess, remote, 0, MEM_RELEASE);
        return text;
    }
    // An edit's cue as the control keeps it: asked with a buffer in the
    // window's own process, read from there.
    std::string CueOf(Id id) const
    {
        constexpr int TextMax = 256;
        void* remote = VirtualAllocEx(pi_.hProcess, nullptr, TextMax * sizeof(wchar_t), MEM_COMMIT, PAGE_READWRITE);
        if (!remote)
            return "(no memory in the window's process)";
        wchar_t text[TextMax] = {};
        const bool got = SendMessageW(Control(id), EM_GETCUEBANNER, reinterpret_cast<WPARAM>(remote), TextMax) &&
                         ReadProcessMemory(pi_.hProcess, remote, text, sizeof text, nullptr);
        VirtualFreeEx(pi_.hProcess, remote, 0, MEM_RELEASE);
        text[TextMax - 1] = L'\0';
        return got ? Narrow(text) : "(none)";
    }
    // A tab's place in the tab row, and whether it shows: the message takes a
    // pointer, so the place is written into the window's own process and read
    // from there.
    bool TabRect(int tab, RECT& rect) const
    {
        void* remote = VirtualAllocEx(pi_.hProcess, nullptr, sizeof(RECT), MEM_COMMIT, PAGE_READWRITE);
        if (!remote)
            return false;
        // The answer is whether the tab shows; the place comes either way.
        const LRESULT shown = SendMessageW(Control(Id::PageControl1), TCM_GETITEMRECT, static_cast<WPARAM>(tab),
                                           reinterpret_cast<LPARAM>(remote));
        const bool got = ReadProcessMemory(pi_.hProcess, remote, &rect, sizeof(RECT), nullptr) && shown;
        VirtualFreeEx(pi_.hProcess, remote, 0, MEM_RELEASE);
        return got;
    }
    // The page whose window shows, -1 unless exactly one shows.
    int ShownPage() const
    {
        int shown = -1;
        for (int page = 0; page < window::PageCount; ++page) {
            HWND w = Control(window::PageId(page));
            if (w && IsWindowVisible(w)) {
                if (shown >= 0)
                    return -1;
                shown = page;
            }
        }
        return shown;
    }
    // The tab the tab control has selected, -1 for none (the message takes no
    // pointer, so it is asked across processes as it is).
    int SelectedTab() const
    {
        return static_cast<int>(SendMessageW(Control(Id::PageControl1), TCM_GETCURSEL, 0, 0));
    }
    // The page a tab stands for, told by its caption, -1 for none: the item is
    // asked for in the window's own process and its text read from there.
    int PageOfTab(int tab) const
    {
        constexpr int TextMax = 64;
        void* remote = VirtualAllocEx(pi_.hProcess, nullptr, sizeof(TCITEMW) + TextMax * sizeof(wchar_t), MEM_COMMIT,
                                      PAGE_READWRITE);
        if (!remote)
            return -1;
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = reinterpret_cast<wchar_t*>(static_cast<char*>(remote) + sizeof(TCITEMW));
        item.cchTextMax = TextMax;
        wchar_t text[TextMax + 1] = {};
        // The control copies the caption into the buffer or points at its own.
        const bool got = WriteProcessMemory(pi_.hProcess, remote, &item, sizeof item, nullptr) &&
                         SendMessageW(Control(Id::PageControl1), TCM_GETITEMW, static_cast<WPARAM>(tab),
                                      reinterpret_cast<LPARAM>(remote)) &&
                         ReadProcessMemory(pi_.hProcess, remote, &item, sizeof item, nullptr) &&
                         ReadProcessMemory(pi_.hProcess, item.pszText, text, TextMax * sizeof(wchar_t), nullptr);
        VirtualFreeEx(pi_.hProcess, remote, 0, MEM_RELEASE);
        if (!got)
            return -1;
        for (int page = 0; page < window::PageCount; ++page)
            if (Narrow(text) == window::ControlOf(window::PageId(page)).caption)
                return page;
        return -1;
    }
    // Turns pages with the arrow keys, as a person on the tab row does, one key
    // at a time: the next goes only once the last has been handled, when the
    // selection has moved on by one tab and that tab's page is the only one
    // shown (the key's release, which may still wait in the queue, changes
    // nothing on the tab row). A moment with no page or two pages shown is no
    // turn. False when the page cannot be reached.
    bool TurnTo(int page) const
    {
        HWND tabs = Control(Id::PageControl1);
        int tab = -1, shown = -1;
        auto settledAt = [&](int wanted) {
            tab = SelectedTab();
            shown = ShownPage();
            return tab >= 0 && (wanted < 0 || tab == wanted) && shown >= 0 && PageOfTab(tab) == shown;
        };
        if (!WaitFor([&] { return settledAt(-1); }, 10s))
            return false;
        const int count = static_cast<int>(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0));
        for (int turns = 0; shown != page; ++turns) {
            if (turns >= count)
                return false; // the page has no tab
            const bool right = shown < page;
            const int next = tab + (right ? 1 : -1);
            if (next < 0 || next >= count)
                return false;
            const WPARAM key = right ? VK_RIGHT : VK_LEFT;
            PostMessageW(tabs, WM_KEYDOWN, key, 1);
            PostMessageW(tabs, WM_KEYUP, key, 0xC0000001);
            if (!WaitFor([&] { return settledAt(next); }, 10s))
                return false;
        }
        return true;
    }

    // The next message box: its text, answered with OK.
    std::string AnswerBox(std::chrono::milliseconds deadline = 30s) const { return ReadAndAnswerBox(deadline).text; }
    // The same, with its title and icon.
    Box ReadAndAnswerBox(std::chrono::milliseconds deadline = 30s) const
    {
        HWND box = nullptr;
        if (!WaitFor([&] { return (box = FindOwn(L"#32770", nullptr)) != nullptr; }, deadline))
            return {"(no box)", "", ""};
        Box seen;
        WaitFor([&] { return !(seen.text = ControlText(GetDlgItem(box, 0xFFFF))).empty(); }, 2s);
        seen.text = AsMessage(seen.text);
        seen.title = TextOf(box);
        WaitFor([&] { return !(seen.icon = IconOf(box)).empty(); }, 5s);
        PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
        WaitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); }, 5s);
        return seen;
    }

private:
    std::filesystem::path dir_;
    PROCESS_INFORMATION pi_{};
    bool started_ = false;
    HWND window_ = nullptr;
};

int SimPort()
{
    const char* value = std::getenv("VQR_WINE_SIM_PORT");
    return value ? std::atoi(value) : 0;
}

// vqr-sim's record of what it received, as a Windows path; empty when not given.
std::string SimRecord()
{
    const char* value = std::getenv("VQR_WINE_SIM_RECORD");
    return value ? value : "";
}

// What the window's process wrote to the simulator's line and when (the
// modem-line library's record), as a Windows path; empty when not given. The
// gaps vqr-sim records are held to the pauses with its read latency measured
// from it (tests/wine/sim_record.h).
std::string SimSent()
{
    const char* value = std::getenv("VQR_WINE_SIM_SENT");
    return value ? value : "";
}

// A settings file with the simulator's port chosen in it.
std::string WithSimPort(std::string ini)
{
    const std::string line = "PortNo=" + std::to_string(SimPort() - 1) + "\n";
    const std::string section = "[LastSetting]\n";
    const size_t at = ini.find(section);
    if (at == std::string::npos)
        return ini + section + line;
    return ini.insert(at + section.size(), line);
}

// The window's client area as a 24-bit BMP, for a person to look at.
void SaveShot(HWND hwnd, const std::filesystem::path& path)
{
    RECT rect;
    GetWindowRect(hwnd, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    GdiFlush();
    const DWORD stride = static_cast<DWORD>((width * 3 + 3) & ~3);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info.bmiHeader);
    file.bfSize = file.bfOffBits + stride * static_cast<DWORD>(height);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof(file));
    out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof(info.bmiHeader));
    out.write(static_cast<const char*>(bits), static_cast<std::streamsize>(stride * static_cast<DWORD>(height)));
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

// The DPI the window is expected to run at: 96 unless the script that starts
// Wine set its screen to another (VQR_WINDOW_DPI).
int ExpectedDpi()
{
    const char* dpi = std::getenv("VQR_WINDOW_DPI");
    return dpi && std::atoi(dpi) > 0 ? std::atoi(dpi) : 96;
}

int Scaled(int value) { return MulDiv(value, ExpectedDpi(), 96); }

// A control's rectangle in its parent's client area.
RECT PlaceOnParent(HWND control)
{
    RECT at;
    GetWindowRect(control, &at);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&at), 2);
    return at;
}

const std::string FactoryIni = "[FactoryMode]\r\nWriteSerial=1\r\n[LastSetting]\r\nCommandDefault=1\r\nEnableMACEO=1\r\n";

TEST(Win32Window, StartsCentredOnCommunicationAndShowsItsFourPages)
{
    WindowProcess w("pages", FactoryIni);
    ASSERT_TRUE(w.window()) << "no window";
    RECT rect;
    GetWindowRect(w.window(), &rect);
    EXPECT_EQ(rect.left, (GetSystemMetrics(SM_CXSCREEN) - (rect.right - rect.left)) / 2);
    EXPECT_EQ(rect.top, (GetSystemMetrics(SM_CYSCREEN) - (rect.bottom - rect.top)) / 2);
    RECT client;
    GetClientRect(w.window(), &client);
    EXPECT_EQ(client.right, Scaled(335));
    EXPECT_EQ(client.bottom, Scaled(271));
    EXPECT_EQ(TextOf(w.window()), "VQ-R730 Command default value setting tool");
    EXPECT_EQ(w.ShownPage(), 0);
    // All four tabs in the row, the last one whole; no scroll arrows.
    HWND tabs = w.Control(Id::PageControl1);
    ASSERT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 4);
    RECT row, last{};
    GetClientRect(tabs, &row);
    EXPECT_TRUE(w.TabRect(3, last)) << "the last tab is scrolled out of the row";
    EXPECT_GT(last.left, 0);
    EXPECT_LE(last.right, row.right) << "the last tab ends " << last.right - row.right << " px beyond the row";
    HWND arrows = FindWindowExW(tabs, nullptr, UPDOWN_CLASSW, nullptr);
    EXPECT_FALSE(arrows && IsWindowVisible(arrows)) << "the tab row scrolls";
    EXPECT_EQ(TextOf(w.Control(Id::Button2)), "Communication Test");
    EXPECT_FALSE(IsWindowEnabled(w.Control(Id::Button1)));
    const char* shots = std::getenv("VQR_WINDOW_SHOTS");
    const char* captions[] = {"VQ-R730 setting tool", "VQ-R730 Command default setting tool",
                              "VQ-R730 MSW setting tool", "VQ-R730 Display Information setting tool"};
    for (int page = 0; page < window::PageCount; ++page) {
        ASSERT_TRUE(w.TurnTo(page)) << "page " << page << ": shown " << w.ShownPage() << ", tab "
                                    << w.SelectedTab();
        // The page shows before the window's logic retitles the window and then
        // sets Set-Up's enablement: a turn is over once both are in place (the
        // first page is shown as the window starts, with its start caption).
        const bool setUp = page > 0;
        EXPECT_TRUE(WaitFor([&] {
            return (page == 0 || TextOf(w.window()) == captions[page]) &&
                   (IsWindowEnabled(w.Control(Id::Button1)) != FALSE) == setUp;
        }, 5s)) << "page " << page << " titled \"" << TextOf(w.window()) << "\", Set-Up "
                << (IsWindowEnabled(w.Control(Id::Button1)) ? "enabled" : "disabled");
        if (shots) {
            UpdateWindow(w.window());
            Sleep(300); // the X server has drawn what the window painted
            SaveShot(w.window(), std::filesystem::path(shots) / ("window-page" + std::to_string(page + 1) + ".bmp"));
        }
    }
    // Shown on its page or not, whichever page is active.
    auto shown = [&](Id id) { return (GetWindowLongW(w.Control(id), GWL_STYLE) & WS_VISIBLE) != 0; };
    EXPECT_TRUE(shown(Id::CheckBox5)); // EnableMACEO=1
    EXPECT_FALSE(shown(Id::CheckBox2));
}

// The port box's tip names the device the chosen COM port stands for and what
// Windows tells of it, as the Linux window's port items do; choosing another
// port changes it.
TEST(Win32Window, ThePortBoxTipDescribesTheChosenPort)
{
    WindowProcess w("port-hint", "[LastSetting]\r\nPortNo=" + std::to_string(SimPort() - 1) + "\r\n");
    ASSERT_TRUE(w.window()) << "no window";
    const std::vector<std::string> hints = window::PortItemHints();
    ASSERT_GE(hints.size(), 3u);
    const size_t sim = static_cast<size_t>(SimPort() - 1);
    auto tipNames = [&](int portNo) {
        return w.TipOf(Id::ComboBox3).rfind("\\\\.\\COM" + std::to_string(portNo) + ": ", 0) == 0;
    };
    EXPECT_TRUE(WaitFor([&] { return tipNames(SimPort()); }, 5s)) << w.TipOf(Id::ComboBox3);
    EXPECT_EQ(w.TipOf(Id::ComboBox3), hints[sim]);
    const int other = SimPort() == 3 ? 4 : 3;
    w.Choose(Id::ComboBox3, other - 1);
    EXPECT_TRUE(WaitFor([&] { return tipNames(other); }, 5s)) << w.TipOf(Id::ComboBox3);
    EXPECT_EQ(w.TipOf(Id::ComboBox3), hints[static_cast<size_t>(other - 1)]);
}

TEST(Win32Window, EveryControlLiesAtItsPlaceForTheDpi)
{
    using window::Kind;
    WindowProcess w("places", FactoryIni);
    ASSERT_TRUE(w.window()) << "no window";
    int checked = 0;
    for (const window::Control& row : window::Controls()) {
        if (row.kind == Kind::Window || row.kind == Kind::Page || row.kind == Kind::PageControl)
            continue;
        HWND control = w.Control(row.id);
        ASSERT_TRUE(control) << row.name;
        // A group box's controls are placed in the box: see the next test.
        if (window::ControlOf(row.parent).kind == Kind::GroupBox)
            continue;
        const RECT at = PlaceOnParent(control);
        EXPECT_EQ(at.left, Scaled(row.place.x)) << row.name;
        EXPECT_EQ(at.top, Scaled(row.place.y)) << row.name;
        // A label without a size takes its caption's; a drop-down list's height holds its list.
        if (row.place.width == 0 && row.place.height == 0)
            continue;
        EXPECT_EQ(at.right - at.left, Scaled(row.place.width)) << row.name;
        if (row.kind != Kind::DropDown) {
            EXPECT_EQ(at.bottom - at.top, Scaled(row.place.height)) << row.name;
        }
        ++checked;
    }
    EXPECT_GT(checked, 10);
}

// The group box's radio buttons are windows of the MSW page, as the box is, and
// lie inside the box: where they are on the page, at each DPI the tests run at.
TEST(Win32Window, TheGroupBoxRadioButtonsLieInsideTheBox)
{
    struct Place {
        Id id;
        RECT at96, at144;
    };
    const Place places[] = {
        {Id::GroupBox1, {32, 128, 305, 169}, {48, 192, 458, 254}},
        {Id::RadioButton3, {72, 144, 153, 161}, {108, 216, 230, 242}},
        {Id::RadioButton4, {200, 144, 281, 161}, {300, 216, 422, 242}},
    };
    const int dpi = ExpectedDpi();
    if (dpi != 96 && dpi != 144)
        GTEST_SKIP() << "no places written down for " << dpi << " DPI";
    WindowProcess w("group-box", FactoryIni);
    ASSERT_TRUE(w.window()) << "no window";
    for (const Place& place : places) {
        const RECT want = dpi == 96 ? place.at96 : place.at144;
        const RECT at = PlaceOnParent(w.Control(place.id));
        EXPECT_EQ(GetParent(w.Control(place.id)), GetParent(w.Control(Id::GroupBox1)));
        EXPECT_TRUE(EqualRect(&at, &want)) << window::ControlOf(place.id).name << " at " << at.left << "," << at.top
                                           << " to " << at.right << "," << at.bottom;
    }
}

TEST(Win32Window, TheCommunicationTestOnTheSimulatorAndTheSettingsFileAfterClosing)
{
    if (!SimPort())
        GTEST_SKIP() << "needs vqr-sim as started by scripts/test-windows (VQR_WINE_SIM_PORT)";
    WindowProcess w("comm", "");
    ASSERT_TRUE(w.window());
    w.Choose(Id::ComboBox3, SimPort() - 1);
    w.Click(Id::Button2);
    const Box box = w.ReadAndAnswerBox();
    EXPECT_EQ(box.text, "Succeeded in the communication with VQ-R730.");
    EXPECT_EQ(box.title, "VQ-R Customization Tool");
    EXPECT_EQ(box.icon, "information");
    EXPECT_EQ(TextOf(w.Control(Id::StepLabel)), "");
    w.Choose(Id::ComboBox5, 0);
    const std::string bitRate = TextOf(w.Control(Id::ComboBox5));
    PostMessageW(w.window(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(w.Ended());
    const std::string ini = Slurp(w.dir() / "R7Custum.ini");
    EXPECT_NE(ini.find("PortNo=" + std::to_string(SimPort() - 1)), std::string::npos) << ini;
    EXPECT_NE(ini.find("BaudRate=0"), std::string::npos) << ini << " (" << bitRate << ")";
}

TEST(Win32Window, TheMswSetUpOnTheSimulator)
{
    if (!SimPort())
        GTEST_SKIP() << "needs vqr-sim as started by scripts/test-windows (VQR_WINE_SIM_PORT)";
    WindowProcess w("msw", "[LastSetting]\r\nPortNo=" + std::to_string(SimPort() - 1) +
                               "\r\nPOStatus=1\r\nPass256x64=0\r\nPOMacro=1\r\nEmurate=0\r\n");
    ASSERT_TRUE(w.window());
    ASSERT_TRUE(w.TurnTo(2)) << "shown " << w.ShownPage() << ", tab " << w.SelectedTab() << " of "
                             << SendMessageW(w.Control(Id::PageControl1), TCM_GETITEMCOUNT, 0, 0);
    EXPECT_TRUE(w.Checked(Id::CheckBox1));
    EXPECT_FALSE(w.Checked(Id::CheckBox4));
    w.Click(Id::Button1);
    EXPECT_EQ(w.AnswerBox(), "FInished the Memory Switch setting");
}

TEST(Win32Window, ACloseAskedForDuringAnOperationComesWhenItEnds)
{
    if (!SimPort())
        GTEST_SKIP() << "needs vqr-sim as started by scripts/test-windows (VQR_WINE_SIM_PORT)";
    WindowProcess w("close", "[LastSetting]\r\nPortNo=" + std::to_string(SimPort() - 1) + "\r\n");
    ASSERT_TRUE(w.window());
    w.Click(Id::Button2);
    // The operation has begun once the step line names its step.
    ASSERT_TRUE(WaitFor([&] { return !TextOf(w.Control(Id::StepLabel)).empty(); }));
    PostMessageW(w.window(), WM_CLOSE, 0, 0);
    w.Click(Id::Button2); // refused: one operation at a time
    EXPECT_TRUE(IsWindow(w.window()));
    EXPECT_EQ(w.AnswerBox(), "Succeeded in the communication with VQ-R730.");
    EXPECT_TRUE(w.Ended()) << "the close asked for during the operation was lost";
    EXPECT_FALSE(w.FindOwn(L"#32770", nullptr)) << "a second operation ran";
    EXPECT_NE(Slurp(w.dir() / "R7Custum.ini").find("[LastSetting]"), std::string::npos);
}

// Started from its own folder, the window keeps its settings in the user's
// folder, as --user-settings does, and leaves its own folder as it was.
TEST(Win32Window, StartedFromItsOwnFolderItKeepsTheSettingsInTheUsersFolder)
{
    wchar_t* roaming = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &roaming)));
    const std::filesystem::path userIni = std::filesystem::path(roaming) / "vqr-customize" / "R7Custum.ini";
    CoTaskMemFree(roaming);
    // The user's own file is put back as it was, whatever the test finds.
    std::optional<std::string> before;
    if (std::filesystem::exists(userIni))
        before = Slurp(userIni);
    std::filesystem::remove(userIni);
    {
        WindowProcess w("own-folder", "", L"", true);
        ASSERT_TRUE(w.window());
        w.Choose(Id::ComboBox5, 2);
        PostMessageW(w.window(), WM_CLOSE, 0, 0);
        ASSERT_TRUE(w.Ended());
        EXPECT_FALSE(std::filesystem::exists(w.dir() / "R7Custum.ini"));
        ASSERT_TRUE(std::filesystem::exists(userIni));
        EXPECT_NE(Slurp(userIni).find("BaudRate=2"), std::string::npos) << Slurp(userIni);
    }
    std::filesystem::remove(userIni);
    if (before)
        std::ofstream(userIni, std::ios::binary) << *before;
}

// A close that cannot save says so once, with the file and the reason, and
// the window still closes.
TEST(Win32Window, ACloseThatCannotSaveSaysSoAndCloses)
{
    WindowProcess w("cannot-save", "");
    ASSERT_TRUE(w.window());
    std::filesystem::create_directory(w.dir() / "R7Custum.ini"); // a folder where the file should be
    PostMessageW(w.window(), WM_CLOSE, 0, 0);
    const Box box = w.ReadAndAnswerBox();
    EXPECT_EQ(box.icon, "error") << box;
    const std::string path = (w.dir() / "R7Custum.ini").string();
    EXPECT_EQ(box.text, "Couldn't save the settings to " + path + ".\rit is no regular file, or it cannot be read")
        << box;
    EXPECT_TRUE(w.Ended());
    EXPECT_EQ(w.ExitCode(), 0);
    EXPECT_FALSE(w.FindOwn(L"#32770", nullptr)) << "a second box";
}

// A settings file that is no text the format takes refuses the start, and is
// left as it was.
TEST(Win32Window, ASettingsFileThatIsNoTextRefusesTheStart)
{
    const std::string bytes("[LastSetting]\0PortNo=1\r\n", 24);
    WindowProcess w("no-text", bytes);
    EXPECT_FALSE(w.window());
    const Box box = w.ReadAndAnswerBox(10s);
    EXPECT_EQ(box.icon, "error") << box;
    EXPECT_EQ(box.text.rfind("Couldn't read the settings file " + (w.dir() / "R7Custum.ini").string() + ": ", 0),
              0u)
        << box;
    EXPECT_TRUE(w.Ended());
    EXPECT_EQ(w.ExitCode(), 1);
    EXPECT_EQ(Slurp(w.dir() / "R7Custum.ini"), bytes);
}

std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Over the window, the pointer shows the hourglass while an operation runs,
// and the arrow again once it has ended.
TEST(Win32Window, TheHourglassShowsWhileAnOperationRuns)
{
    if (!SimPort())
        GTEST_SKIP() << "needs vqr-sim as started by scripts/test-windows (VQR_WINE_SIM_PORT)";
    XCursor cursor;
    if (!cursor.ok())
        GTEST_SKIP() << "needs the X server's cursor as scripts/test-windows tells it (VQR_X_CURSOR_PORT)";
    WindowProcess w("cursor", "[LastSetting]\r\nPortNo=" + std::to_string(SimPort() - 1) + "\r\n");
    ASSERT_TRUE(w.window());
    // The pointer moved over the Communication page, away from where the box
    // comes, as a person moves the mouse (the X server's own pointer motion).
    RECT page;
    GetWindowRect(w.Control(window::PageId(0)), &page);
    cursor.Move(page.left + 12, page.top + 12);
    EXPECT_EQ(cursor.WaitFor("left_ptr", 5s), "yes left_ptr");
    w.Click(Id::Button2);
    // At the first step, and still at a later one.
    std::string step;
    ASSERT_TRUE(WaitFor([&] { return !(step = TextOf(w.Control(Id::StepLabel))).empty(); }));
    const std::string first = cursor.WaitFor("watch,wait", 5s);
    EXPECT_EQ(first.rfind("yes ", 0), 0u) << "at \"" << step << "\": " << first;
    // A later step, not the empty line its outcome leaves.
    ASSERT_TRUE(WaitFor([&, first = step] {
        step = TextOf(w.Control(Id::StepLabel));
        return !step.empty() && step != first;
    }));
    const std::string later = cursor.WaitFor("watch,wait", 5s);
    EXPECT_EQ(later.rfind("yes ", 0), 0u) << "at \"" << step << "\": " << later;
    EXPECT_EQ(w.AnswerBox(), "Succeeded in the communication with VQ-R730.");
    EXPECT_EQ(cursor.WaitFor("left_ptr", 5s), "yes left_ptr") << "after the operation";
    // The step line is cleared as the operation ends: the arrow stays.
    ASSERT_TRUE(WaitFor([&] { return TextOf(w.Control(Id::StepLabel)).empty(); }));
    EXPECT_EQ(cursor.Name(), "left_ptr");
}

// --trace FILE: the decoded line of every operation, appended to the file.
TEST(Win32Window, TracesTheLineToTheFileGivenWithTrace)
{
    if (!SimPort())
        GTEST_SKIP() << "needs vqr-sim as started by scripts/test-windows (VQR_WINE_SIM_PORT)";
    const auto trace = std::filesystem::temp_directory_path() / "vqr-window-trace.txt";
    std::filesystem::remove(trace);
    {
        WindowProcess w("trace", "[LastSetting]\r\nPortNo=" + std::to_string(SimPort() - 1) + "\r\n",
                        L"--trace \"" + trace.wstring() + L"\"");
        ASSERT_TRUE(w.window());
        w.Click(Id::Button2);
        EXPECT_EQ(w.AnswerBox(), "Succeeded in the communication with VQ-R730.");
        PostMessageW(w.window(), WM_CLOSE, 0, 0);
        ASSERT_TRUE(w.Ended());
        EXPECT_EQ(w.ExitCode(), 0);
    }
    const std::vector<std::string> lines = LinesOf(Slurp(trace));
    ASSERT_GE(lines.size(), 4u) << Slurp(trace);
    const std::string com = "COM" + std::to_string(SimPort());
    EXPECT_NE(lines.front().find("open  " + com + " \\\\.\\" + com + ", 9600 bit/s 8N1"), std::string::npos)
        << lines.front();
    EXPECT_NE(lines.back().find("close"), std::string::npos) << lines.back();
    auto has = [&](const std::string& direction, const std::string& what) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find("  " + direction + "  ") != std::string::npos && l.find(what) != std::string::npos;
        });
    };
    EXPECT_TRUE(has("tx", "1F 28 42 02 00 30 32  US ( B information request 0x32")) << Slurp(trace);
    EXPECT_TRUE(has("rx", "identity")) << Slurp(trace);
    EXPECT_TRUE(has("tx", "\"Succeeded Communication Test\"")) << Slurp(trace);
}

// A trace file that cannot be written refuses the start, before any window.
TEST(Win32Window, ATraceFileThatCannotBeWrittenRefusesTheStart)
{
    const auto missing = std::filesystem::temp_directory_path() / "vqr-no-such-folder" / "trace.txt";
    WindowProcess w("trace-refused", "", L"--trace \"" + missing.wstring() + L"\"");
    EXPECT_FALSE(w.window());
    const Box box = w.ReadAndAnswerBox(10s);
    EXPECT_EQ(box.text.rfind("--trace ", 0), 0u) << box;
    EXPECT_EQ(box.icon, "error") << box;
    ASSERT_TRUE(w.Ended());
    EXPECT_EQ(w.ExitCode(), 64);
}

// --help and Windows' own /? answer with the usage in a box, laid out for one:
// a line to each paragraph and option, none broken mid-sentence. An unknown
// argument refuses the start with its reason above the usage.
TEST(Win32Window, HelpAndUnknownArgumentsAnswerInABox)
{
    struct Case {
        std::string args;
        std::string before; // what comes before the usage
        const char* icon;
        int status;
    };
    const Case cases[] = {
        {"--help", "", "information", 0},
        {"/?", "", "information", 0},
        {"--user-settings --no-such", "unknown argument '--no-such' (see --help)\r\r", "error", 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        WindowProcess w("usage", "", std::wstring(c.args.begin(), c.args.end()));
        EXPECT_FALSE(w.window());
        const Box box = w.ReadAndAnswerBox(10s);
        EXPECT_EQ(box.icon, c.icon) << box;
        ASSERT_EQ(box.text.rfind(c.before + "Usage: vqr-customize [--user-settings] [--trace FILE]\r\r", 0), 0u)
            << box;
        std::istringstream lines(box.text.substr(c.before.size()));
        std::string synopsis;
        std::getline(lines, synopsis, '\r');
        int options = 0;
        for (std::string line; std::getline(lines, line, '\r');) {
            if (line.empty())
                continue;
            EXPECT_EQ(line.back(), '.') << line;
            options += line.rfind("-", 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(options, 3) << box;
        EXPECT_NE(box.text.find("\r--user-settings: use %APPDATA%\\vqr-customize for the settings file"),
                  std::string::npos)
            << box;
        ASSERT_TRUE(w.Ended());
        EXPECT_EQ(w.ExitCode(), c.status);
    }
}

// A port that does not open: the error box, then the explanation in a box of
// its own, and nothing else.
TEST(Win32Window, APortThatDoesNotOpenGivesTheErrorBoxAndItsExplanation)
{
    const char* port = std::getenv("VQR_WINE_NO_SETTINGS_PORT");
    if (!port)
        GTEST_SKIP() << "needs the ports of scripts/test-windows (VQR_WINE_NO_SETTINGS_PORT)";
    WindowProcess w("no-port", std::string("[LastSetting]\r\nPortNo=") + std::to_string(std::atoi(port) - 1) + "\r\n");
    ASSERT_TRUE(w.window());
    w.Click(Id::Button2);
    const Box box = w.ReadAndAnswerBox();
    EXPECT_EQ(box.text, std::string("Couldn't open COM Port #") + port + "\rPlease check connected COM Port No. with VQ-R.")
        << box;
    EXPECT_EQ(box.icon, "error") << box;
    const Box details = w.ReadAndAnswerBox(5s);
    EXPECT_EQ(details.title, "Details");
    EXPECT_NE(details.text.find("takes no serial settings"), std::string::npos) << details;
    EXPECT_EQ(details.icon, "information") << details;
    EXPECT_FALSE(WaitFor([&] { return w.FindOwn(L"#32770", nullptr) != nullptr; }, 1s)) << "a third box";
}

// The operations the simulator's line can give (a display that answers, its
// busy line on DSR), clicked in the window: what vqr-sim received is the
// table's timeline, bytes and pauses, and the box is the table's.
class Win32WindowTimeline : public ::testing::TestWithParam<timeline::Case> {};

TEST_P(Win32WindowTimeline, SendsTheTimelinesBytesAndPauses)
{
    const timeline::Case& c = GetParam();
    if (!SimPort() || SimRecord().empty())
        GTEST_SKIP() << "needs vqr-sim as started by scripts/test-windows (VQR_WINE_SIM_PORT, VQR_WINE_SIM_RECORD)";
    WindowProcess w(std::string("timeline-") + c.name, WithSimPort(c.ini));
    ASSERT_TRUE(w.window());
    SendMessageW(w.Control(Id::Edit6), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"SN1"));
    if (c.page >= 0) {
        ASSERT_TRUE(w.TurnTo(c.page)) << "shown " << w.ShownPage() << ", tab " << w.SelectedTab();
    }
    const std::streamoff from = wine::RecordSize(SimRecord());
    const std::streamoff sentFrom = SimSent().empty() ? 0 : wine::RecordSize(SimSent());
    w.Click(c.page >= 0 ? Id::Button1 : Id::Button2);
    const Box box = w.ReadAndAnswerBox();
    EXPECT_EQ(box.text, c.box) << box;
    EXPECT_EQ(box.title, "VQ-R Customization Tool");
    EXPECT_EQ(box.icon, "information") << box;
    // The box comes once the last packet is written; it may still be on its way.
    const auto expected = wine::Flatten(c.expected());
    std::vector<wine::Received> got;
    WaitFor([&] { return (got = wine::ReadRecord(SimRecord(), from)).size() >= expected.size(); }, 5s);
    const std::vector<wine::Received> sent =
        SimSent().empty() ? std::vector<wine::Received>{} : wine::ReadRecord(SimSent(), sentFrom);
    const std::string mismatch = wine::Mismatch(got, expected, sent);
    EXPECT_TRUE(mismatch.empty()) << mismatch;
}

std::vector<timeline::Case> OnTheSimulatorsLine()
{
    std::vector<timeline::Case> cases;
    for (const timeline::Case& c : timeline::Cases)
        if (!c.silent && c.line != sim::BusyLine::None)
            cases.push_back(c);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Operations, Win32WindowTimeline, ::testing::ValuesIn(OnTheSimulatorsLine()),
                         [](const ::testing::TestParamInfo<timeline::Case>& info) {
                             return std::string(info.param.name);
                         });

// The window the keyboard's input goes to in the window's process, and the
// one active there: asked of the window's thread (the focus is a thread's).
GUITHREADINFO InputOf(HWND window)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
    return info;
}

// Keys pressed as a person presses them, the modifiers held around the key:
// input as the keyboard gives it, which goes to the window in front and sets
// the key state the window reads (a posted key message sets none).
void Press(const std::vector<WORD>& modifiers, WORD key)
{
    std::vector<INPUT> input;
    auto add = [&](WORD vk, bool up) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        in.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) |
                        (vk == VK_NEXT || vk == VK_PRIOR || vk == VK_RIGHT || vk == VK_LEFT ? KEYEVENTF_EXTENDEDKEY : 0);
        input.push_back(in);
    };
    for (WORD m : modifiers)
        add(m, false);
    add(key, false);
    add(key, true);
    for (auto m = std::rbegin(modifiers); m != std::rend(modifiers); ++m)
        add(*m, true);
    SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT));
}

// The window in front, as the keyboard needs it.
bool BringToFront(HWND window)
{
    SetForegroundWindow(window);
    return WaitFor([&] { return GetForegroundWindow() == window && InputOf(window).hwndActive == window; }, 5s);
}

// Where the focus is, by the control's name ("(none)", "(the window)"); a drop-down
// list's edit field is the list's.
std::string FocusName(const WindowProcess& w)
{
    HWND focus = InputOf(w.window()).hwndFocus;
    if (!focus)
        return "(none)";
    if (focus == w.window())
        return "(the window)";
    for (const window::Control& row : window::Controls()) {
        if (row.kind == window::Kind::Window || row.kind == window::Kind::Page)
            continue;
        HWND control = w.Control(row.id);
        // The tab row holds the pages: it is the focus only itself.
        if (control && (control == focus || (row.kind != window::Kind::PageControl && IsChild(control, focus))))
            return row.name;
    }
    return "(another window)";
}

// The caption a change of page by the user gives, and whether Set-Up is then enabled.
const char* CaptionOfPage(int page)
{
    const char* captions[] = {"VQ-R730 setting tool", "VQ-R730 Command default setting tool",
                              "VQ-R730 MSW setting tool", "VQ-R730 Display Information setting tool"};
    return captions[page];
}

// Pressed keys and what they lead to: the page shown (its tab selected) and the
// control with the focus. After a turn by the user, the caption and Set-Up are
// the page's.
struct KeyStep {
    std::vector<WORD> modifiers;
    WORD key;
    int page;
    const char* focus;
};

std::string KeyName(const KeyStep& step)
{
    std::string name;
    for (WORD m : step.modifiers)
        name += m == VK_CONTROL ? "Ctrl+" : m == VK_SHIFT ? "Shift+" : "?+";
    switch (step.key) {
    case VK_TAB:
        return name + "Tab";
    case VK_NEXT:
        return name + "PgDn";
    case VK_PRIOR:
        return name + "PgUp";
    case VK_RIGHT:
        return name + "Right";
    default:
        return name + std::to_string(step.key);
    }
}

// Presses each step's keys once the last step's end state is there, and waits
// for this one's. The window starts on Communication.
void PressThrough(const WindowProcess& w, const std::vector<KeyStep>& steps)
{
    ASSERT_TRUE(BringToFront(w.window())) << "the window is not in front";
    bool userTurned = false;
    int page = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        const KeyStep& step = steps[i];
        Press(step.modifiers, step.key);
        userTurned = userTurned || step.page != page;
        page = step.page;
        const bool reached = WaitFor([&] {
            const int tab = w.SelectedTab();
            return w.ShownPage() == step.page && tab >= 0 && w.PageOfTab(tab) == step.page &&
                   FocusName(w) == step.focus &&
                   (!userTurned || (TextOf(w.window()) == CaptionOfPage(step.page) &&
                                    (IsWindowEnabled(w.Control(Id::Button1)) != FALSE) == (step.page > 0)));
        }, 5s);
        EXPECT_TRUE(reached) << "step " << i + 1 << ", " << KeyName(step) << ": page " << w.ShownPage()
                             << " shown (wanted " << step.page << "), the focus on " << FocusName(w) << " (wanted "
                             << step.focus << "), titled \"" << TextOf(w.window()) << "\"";
        if (!reached)
            return;
    }
}

// ---- the serial number's prompt ----

// The pixels inside a control as the screen shows them, told apart from the
// field's background: dark ones (text) and grey ones (the cue, drawn in the
// grey of disabled text).
struct Ink {
    int dark = 0;
    int grey = 0;
};

Ink InkOf(HWND control)
{
    RECT r;
    GetWindowRect(control, &r);
    InflateRect(&r, -4, -4);
    HDC screen = GetDC(nullptr);
    const std::vector<uint32_t> pixels = Grab(screen, r.left, r.top, r.right - r.left, r.bottom - r.top);
    ReleaseDC(nullptr, screen);
    Ink ink;
    for (uint32_t p : pixels) {
        const int v = (static_cast<int>((p >> 16) & 0xFF) * 30 + static_cast<int>((p >> 8) & 0xFF) * 59 +
                       static_cast<int>(p & 0xFF) * 11) / 100;
        if (v < 60)
            ++ink.dark;
        else if (v >= 100 && v <= 200)
            ++ink.grey;
    }
    return ink;
}

// A mouse click at a point of the screen, as the mouse gives it.
void ClickAt(POINT at)
{
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    INPUT input[3] = {};
    for (INPUT& in : input) {
        in.type = INPUT_MOUSE;
        in.mi.dx = MulDiv(at.x, 65535, width - 1);
        in.mi.dy = MulDiv(at.y, 65535, height - 1);
    }
    input[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    input[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
    input[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
    SendInput(3, input, sizeof(INPUT));
}

// What vqr-sim received since the offset, as its log names the commands.
std::vector<std::string> CommandsReceived(std::streamoff from)
{
    std::vector<uint8_t> bytes;
    for (const wine::Received& r : wine::ReadRecord(SimRecord(), from))
        bytes.push_back(r.byte);
    display::CommandDecoder decoder;
    std::vector<std::string> names;
    for (const auto& piece : decoder.feed(bytes.data(), bytes.size()).pieces)
        names.push_back(piece.name);
    return names;
}

std::string MakerRecord3(const std::vector<std::string>& names)
{
    for (const std::string& name : names)
        if (name.find("maker record \"#3\"") != std::string::npos)
            return name;
    return "(none)";
}

// The prompt is the field's cue, drawn in grey, not its text: reached by a
// click (at the end of where the prompt shows) or by Tab, the field is empty,
// and what is typed is the whole serial number the display stores, the cue
// gone. Untouched, Set-Up says that there is no serial number and sends nothing.
TEST(Win32Window, TheSerialNumbersPromptIsACueThatTypingReplaces)
{
    if (!SimPort() || SimRecord().empty())
        GTEST_SKIP() << "needs vqr-sim as started by scripts/test-windows (VQR_WINE_SIM_PORT, VQR_WINE_SIM_RECORD)";
    struct Case {
        const char* name;
        bool click; // else Tab from the tab row
        const char* typed;
    } cases[] = {
        {"click, type, Set-Up", true, "A1234"},
        {"Tab, type, Set-Up", false, "B5678"},
        {"untouched, Set-Up", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowProcess w(std::string("cue-") + (c.typed ? c.typed : "none"),
                        WithSimPort("[FactoryMode]\nWriteSerial=1\n[LastSetting]\nCommandDefault=1\n"));
        ASSERT_TRUE(w.window());
        ASSERT_TRUE(BringToFront(w.window()));
        ASSERT_TRUE(w.TurnTo(3)) << "shown " << w.ShownPage() << ", tab " << w.SelectedTab();
        HWND edit = w.Control(Id::Edit6);
        EXPECT_EQ(ControlText(edit), "");
        EXPECT_EQ(w.CueOf(Id::Edit6), "Input Serial Number");
        Ink cue;
        EXPECT_TRUE(WaitFor([&] { return (cue = InkOf(edit)).grey > 20; }, 5s)) << "no grey cue drawn";
        EXPECT_EQ(cue.dark, 0) << "the cue is drawn as text";
        const char* shots = std::getenv("VQR_WINDOW_SHOTS");
        if (shots && c.click)
            SaveShot(w.window(), std::filesystem::path(shots) / "serial-cue.bmp");
        if (c.typed) {
            if (c.click) {
                RECT r;
                GetWindowRect(edit, &r);
                ClickAt({r.right - 6, (r.top + r.bottom) / 2});
            } else {
                Press({}, VK_TAB);
            }
            ASSERT_TRUE(WaitFor([&] { return FocusName(w) == "Edit6"; }, 5s)) << "the focus is on " << FocusName(w);
            EXPECT_EQ(ControlText(edit), ""); // reaching the field adds nothing to it
            std::string typed;
            for (const char* at = c.typed; *at; ++at) {
                const char ch = *at;
                if (ch >= 'A' && ch <= 'Z')
                    Press({VK_SHIFT}, static_cast<WORD>(ch));
                else
                    Press({}, static_cast<WORD>(ch));
                typed += ch;
                // The next key once this one has reached the field.
                ASSERT_TRUE(WaitFor([&] { return ControlText(edit) == typed; }, 5s))
                    << "typed " << typed << ", the field holds " << ControlText(edit);
            }
            Ink text;
            EXPECT_TRUE(WaitFor([&] { return (text = InkOf(edit)).dark > 20 && text.grey < cue.grey / 2; }, 5s))
                << "dark " << text.dark << ", grey " << text.grey << " (the cue had " << cue.grey << ")";
            if (shots && c.click)
                SaveShot(w.window(), std::filesystem::path(shots) / "serial-typed.bmp");
        }
        const std::streamoff from = wine::RecordSize(SimRecord());
        w.Click(Id::Button1);
        const Box box = w.ReadAndAnswerBox();
        if (c.typed) {
            EXPECT_EQ(box.text, "Saves to VQ-R the Serial Number") << box;
            std::vector<std::string> got;
            // The display's own text of the end comes before the box; its bytes may still be on their way.
            WaitFor([&] {
                got = CommandsReceived(from);
                return std::find_if(got.begin(), got.end(), [](const std::string& n) {
                           return n.find("Finished the Display Information setting.") != std::string::npos;
                       }) != got.end();
            }, 5s);
            const std::string record = MakerRecord3(got);
            std::cout << "vqr-sim received: " << record << "\n";
            EXPECT_NE(record.find(std::string("\"") + c.typed + "\""), std::string::npos) << record;
            EXPECT_EQ(record.find("Input"), std::string::npos) << record;
        } else {
            EXPECT_EQ(box.text, "Couldn't write the Display Information.\rPlease input the Serial Number of VQ-R.")
                << box;
            EXPECT_EQ(box.icon, "error");
            EXPECT_TRUE(wine::ReadRecord(SimRecord(), from).empty());
        }
    }
}

// A settings file in UTF-8 (as Notepad saves it, with its mark or without):
// the maker name reaches the display in its single bytes, and the close
// writes the file back in UTF-8, its mark kept. A name with a character that
// has no single byte is refused before anything is sent.
TEST(Win32Window, AUtf8SettingsFilesMakerNameReachesTheDisplayAsSingleBytes)
{
    if (!SimPort() || SimRecord().empty())
        GTEST_SKIP() << "needs vqr-sim as started by scripts/test-windows (VQR_WINE_SIM_PORT, VQR_WINE_SIM_RECORD)";
    const std::string port = "PortNo=" + std::to_string(SimPort() - 1) + "\r\n";
    const std::string utf8 = "[FactoryMode]\r\nWriteSerial=1\r\nMakerName=M\xC3\xBCller & S\xC3\xB6hne\r\n"
                             "[LastSetting]\r\nCommandDefault=1\r\n" + port;
    const std::string lodz = "[FactoryMode]\r\nWriteSerial=1\r\nMakerName=\xC5\x81\xC3\xB3" "d\xC5\xBA\r\n"
                             "[LastSetting]\r\nCommandDefault=1\r\n" + port;
    struct Case {
        const char* name;
        std::string file;
        const char* box;
        const char* record; // the maker record as vqr-sim's log names it; none: nothing sent
    } cases[] = {
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + utf8, "Saves to VQ-R the Serial Number",
         "US ( C maker record \"#1\" \"M\\xFCller & S\\xF6hne\""},
        {"UTF-8 without a mark", utf8, "Saves to VQ-R the Serial Number",
         "US ( C maker record \"#1\" \"M\\xFCller & S\\xF6hne\""},
        {"a character with no single byte", lodz,
         "Couldn't write the Display Information.\rMakerName in [FactoryMode] has the character U+0141, which has "
         "no single byte: VQ-R can't store it.",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowProcess w(std::string("utf8-") + (c.record ? std::to_string(c.file.size()) : "lost"), c.file);
        ASSERT_TRUE(w.window());
        SendMessageW(w.Control(Id::Edit6), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"SN1"));
        ASSERT_TRUE(w.TurnTo(3)) << "shown " << w.ShownPage() << ", tab " << w.SelectedTab();
        if (c.record) {
            EXPECT_EQ(ControlText(w.Control(Id::Edit4)), "M\xFCller & S\xF6hne");
        }
        const std::streamoff from = wine::RecordSize(SimRecord());
        w.Click(Id::Button1);
        const Box box = w.ReadAndAnswerBox();
        EXPECT_EQ(box.text, c.box) << box;
        if (c.record) {
            std::vector<std::string> got;
            WaitFor([&] {
                got = CommandsReceived(from);
                return std::find_if(got.begin(), got.end(), [](const std::string& n) {
                           return n.find("Finished the Display Information setting.") != std::string::npos;
                       }) != got.end();
            }, 5s);
            std::string record1 = "(none)";
            for (const std::string& name : got)
                if (name.find("maker record \"#1\"") != std::string::npos)
                    record1 = name;
            std::cout << "vqr-sim received: " << record1 << "\n";
            EXPECT_EQ(record1, c.record);
        } else {
            EXPECT_TRUE(wine::ReadRecord(SimRecord(), from).empty());
        }
        PostMessageW(w.window(), WM_CLOSE, 0, 0);
        ASSERT_TRUE(w.Ended());
        // Written back as it was read: the file's own lines, then what the close adds.
        const std::string after = Slurp(w.dir() / "R7Custum.ini");
        EXPECT_EQ(after.substr(0, c.file.size()), c.file);
        EXPECT_NE(after.find("\r\nBaudRate=4\r\n"), std::string::npos) << after;
    }
}

// Tab and Shift+Tab go through the tab row as through any control: after the
// page's last control and Set-Up, ahead of the page's first; the window starts
// with the focus on the tab row, where the arrow keys turn the pages.
TEST(Win32Window, TabGoesThroughTheTabRowAheadOfThePage)
{
    WindowProcess w("keys-tab", FactoryIni);
    ASSERT_TRUE(w.window()) << "no window";
    ASSERT_TRUE(WaitFor([&] { return FocusName(w) == std::string("PageControl1"); }, 5s))
        << "the focus starts on " << FocusName(w);
    // Set-Up is disabled on Communication: no tab stop there.
    PressThrough(w,
                 {
                     {{}, VK_TAB, 0, "ComboBox3"},
                     {{VK_SHIFT}, VK_TAB, 0, "PageControl1"},
                     {{VK_SHIFT}, VK_TAB, 0, "Button2"},
                     {{}, VK_TAB, 0, "PageControl1"},
                     {{}, VK_RIGHT, 1, "PageControl1"},
                     {{VK_SHIFT}, VK_TAB, 1, "Button1"},
                     {{}, VK_TAB, 1, "PageControl1"},
                     {{}, VK_TAB, 1, "RadioButton2"},
                     {{VK_SHIFT}, VK_TAB, 1, "PageControl1"},
                 });
}

// Ctrl+Tab and Ctrl+PgDn turn to the next page the mode shows, Ctrl+Shift+Tab
// and Ctrl+PgUp to the one before, round at either end, as the user's turn:
// the window is retitled and Set-Up set for the page. The focus stays on the
// tab row; from a control of the page turned away it goes there.
TEST(Win32Window, CtrlTabAndCtrlPageKeysTurnTheVisiblePagesRound)
{
    const struct {
        const char* name;
        std::string ini;
        std::vector<int> pages; // the pages the mode shows
    } modes[] = {
        {"factory", FactoryIni, {0, 1, 2, 3}},
        {"factory-without-command-default",
         "[FactoryMode]\r\nWriteSerial=1\r\n[LastSetting]\r\nCommandDefault=0\r\n", {0, 2, 3}},
        {"customer", "[LastSetting]\r\nCommandDefault=0\r\n", {0, 2}},
    };
    // The first tab stop of each page; of a pair of radio buttons, the checked
    // one is the tab stop (Factory setting, in factory mode).
    const char* firstOnPage[window::PageCount] = {"ComboBox3", "RadioButton2", "CheckBox1", "Edit6"};
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.name);
        WindowProcess w(std::string("keys-ctrl-") + mode.name, mode.ini);
        ASSERT_TRUE(w.window()) << "no window";
        ASSERT_TRUE(WaitFor([&] { return FocusName(w) == std::string("PageControl1"); }, 5s))
            << "the focus starts on " << FocusName(w);
        const int count = static_cast<int>(mode.pages.size());
        ASSERT_EQ(SendMessageW(w.Control(Id::PageControl1), TCM_GETITEMCOUNT, 0, 0), count);
        std::vector<KeyStep> steps;
        int at = 0; // among the pages shown
        auto go = [&](std::vector<WORD> modifiers, WORD key, int by, const char* focus = "PageControl1") {
            at = ((at + by) % count + count) % count;
            steps.push_back({std::move(modifiers), key, mode.pages[static_cast<size_t>(at)], focus});
        };
        for (int i = 0; i < count; ++i)
            go({VK_CONTROL}, VK_TAB, 1); // round to the first again
        go({VK_CONTROL, VK_SHIFT}, VK_TAB, -1);
        go({VK_CONTROL}, VK_PRIOR, -1);
        go({VK_CONTROL}, VK_NEXT, 1);
        go({VK_CONTROL}, VK_NEXT, 1);
        // From a control of the page: into it with Tab, then the turns.
        go({}, VK_TAB, 0, firstOnPage[mode.pages[static_cast<size_t>(at)]]);
        go({VK_CONTROL}, VK_TAB, 1);
        go({}, VK_TAB, 0, firstOnPage[mode.pages[static_cast<size_t>(at)]]);
        go({VK_CONTROL}, VK_PRIOR, -1);
        PressThrough(w, steps);
    }
}

// A top-level window of the test's own, another program's for the window under
// test, which Windows could hand the activation to.
class OtherProgramsWindow {
public:
    OtherProgramsWindow()
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VQRWindowTestOther";
        RegisterClassW(&wc);
        hwnd_ = CreateWindowExW(0, wc.lpszClassName, L"Another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 160,
                                120, nullptr, nullptr, wc.hInstance, nullptr);
    }
    ~OtherProgramsWindow()
    {
        if (hwnd_)
            DestroyWindow(hwnd_);
    }
    OtherProgramsWindow(const OtherProgramsWindow&) = delete;
    OtherProgramsWindow& operator=(const OtherProgramsWindow&) = delete;
    HWND hwnd() const { return hwnd_; }

private:
    HWND hwnd_ = nullptr;
};

std::string WindowName(HWND hwnd, const WindowProcess& w)
{
    if (!hwnd)
        return "none";
    if (hwnd == w.window())
        return "the window";
    wchar_t cls[64] = {};
    GetClassNameW(hwnd, cls, 64);
    return "\"" + TextOf(hwnd) + "\" (" + Narrow(cls) + ")";
}

// Once an operation's boxes are answered the window is in front again, with
// the focus where it was, though another program's window is there to take it:
// after a box of its own, and after the error box and the explanation that
// follows it.
TEST(Win32Window, TheWindowIsInFrontAgainOnceItsBoxesAreAnswered)
{
    const char* noSettings = std::getenv("VQR_WINE_NO_SETTINGS_PORT");
    if (!SimPort() || !noSettings)
        GTEST_SKIP() << "needs the ports of scripts/test-windows (VQR_WINE_SIM_PORT, VQR_WINE_NO_SETTINGS_PORT)";
    const struct {
        const char* name;
        int port;
        std::vector<std::string> boxes; // their titles
    } operations[] = {
        {"the Communication Test", SimPort(), {"VQ-R Customization Tool"}},
        {"a port that does not open", std::atoi(noSettings), {"VQ-R Customization Tool", "Details"}},
    };
    OtherProgramsWindow other;
    ASSERT_TRUE(other.hwnd());
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.name);
        WindowProcess w("in-front-" + std::to_string(operation.port),
                        "[LastSetting]\r\nPortNo=" + std::to_string(operation.port - 1) + "\r\n");
        ASSERT_TRUE(w.window());
        // Pressed from the keyboard, so that the focus is on it.
        PressThrough(w, {{{VK_SHIFT}, VK_TAB, 0, "Button2"}});
        Press({}, VK_SPACE);
        for (const std::string& title : operation.boxes) {
            HWND box = nullptr;
            ASSERT_TRUE(WaitFor([&] { return (box = w.FindOwn(L"#32770", nullptr)) != nullptr; }, 30s)) << title;
            EXPECT_EQ(TextOf(box), title);
            EXPECT_TRUE(WaitFor([&] { return GetForegroundWindow() == box; }, 5s))
                << "while \"" << title << "\" shows, in front: " << WindowName(GetForegroundWindow(), w);
            PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
            ASSERT_TRUE(WaitFor([&] { return !IsWindow(box); }, 5s)) << title;
        }
        EXPECT_TRUE(WaitFor([&] {
            return !w.FindOwn(L"#32770", nullptr) && GetForegroundWindow() == w.window() &&
                   InputOf(w.window()).hwndActive == w.window() && FocusName(w) == "Button2";
        }, 5s)) << "in front: " << WindowName(GetForegroundWindow(), w) << ", the focus on " << FocusName(w);
    }
}

// Ports Windows knows, beyond those of scripts/test-windows: values of the
// test's own under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM (volatile: they go with
// the wineserver, and are removed before and after).
class ExtraKnownPorts {
public:
    static constexpr const wchar_t* Prefix = L"\\Device\\VqrWindowTest";

    // Adds ports from COM10 on until Windows knows the count given.
    explicit ExtraKnownPorts(size_t known)
    {
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_READ | KEY_SET_VALUE, nullptr, &key_, nullptr) != ERROR_SUCCESS) {
            key_ = nullptr;
            return;
        }
        RemoveOwn();
        std::vector<std::string> names = serial::serialCommPortNames();
        for (int n = 10; names.size() < known && n <= 256; ++n) {
            const std::wstring name = L"COM" + std::to_wstring(n);
            if (std::find(names.begin(), names.end(), Narrow(name)) != names.end())
                continue;
            const std::wstring value = Prefix + std::to_wstring(n);
            RegSetValueExW(key_, value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                           static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t)));
            names.push_back(Narrow(name));
        }
    }
    ~ExtraKnownPorts()
    {
        if (key_) {
            RemoveOwn();
            RegCloseKey(key_);
        }
    }
    ExtraKnownPorts(const ExtraKnownPorts&) = delete;
    ExtraKnownPorts& operator=(const ExtraKnownPorts&) = delete;

    bool ok() const { return key_ != nullptr; }

private:
    void RemoveOwn()
    {
        std::vector<std::wstring> own;
        for (DWORD i = 0;; ++i) {
            wchar_t name[256];
            DWORD size = 256;
            const LONG r = RegEnumValueW(key_, i, name, &size, nullptr, nullptr, nullptr, nullptr);
            if (r == ERROR_NO_MORE_ITEMS)
                break;
            if (r == ERROR_SUCCESS && std::wstring(name, size).rfind(Prefix, 0) == 0)
                own.emplace_back(name, size);
        }
        for (const std::wstring& name : own)
            RegDeleteValueW(key_, name.c_str());
    }
    HKEY key_ = nullptr;
};

bool Inside(const RECT& inner, const RECT& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

std::string Place(const RECT& r)
{
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

// The open failure's Details list two lines for every port Windows knows.
// However many, the box and its OK lie on the screen, and every line of the
// text can be read: where the field cannot show them all, it scrolls to the
// last. At the DPI of the run; the box as a screenshot.
TEST(Win32Window, ALongDetailsKeepsOkOnTheScreenForTheDpi)
{
    const char* port = std::getenv("VQR_WINE_NO_SETTINGS_PORT");
    if (!port)
        GTEST_SKIP() << "needs the ports of scripts/test-windows (VQR_WINE_NO_SETTINGS_PORT)";
    // Where the prefix already knows more ports than a count (scripts/test-windows
    // maps COM10 to COM16, and Wine adds the console after them), the count is theirs.
    const size_t present = serial::discoverSerialPorts().size();
    for (size_t known : {std::max<size_t>(12, present), std::max<size_t>(40, present + 20)}) {
        SCOPED_TRACE(std::to_string(known) + " ports");
        ExtraKnownPorts ports(known);
        if (!ports.ok())
            GTEST_SKIP() << "SERIALCOMM cannot be written here (Wine lets a test write it)";
        const std::vector<serial::SerialPortInfo> found = serial::discoverSerialPorts();
        ASSERT_EQ(found.size(), known);
        int highest = 0;
        for (const serial::SerialPortInfo& p : found)
            if (p.name.rfind("COM", 0) == 0)
                highest = std::max(highest, std::atoi(p.name.c_str() + 3));
        WindowProcess w("long-details-" + std::to_string(known),
                        std::string("[LastSetting]\r\nPortNo=") + std::to_string(std::atoi(port) - 1) + "\r\n");
        ASSERT_TRUE(w.window());
        w.Click(Id::Button2);
        EXPECT_EQ(w.ReadAndAnswerBox().icon, "error");
        HWND box = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (box = w.FindOwn(L"#32770", L"Details")) != nullptr; }, 10s));
        EXPECT_TRUE(WaitFor([&] { return IconOf(box) == "information"; }, 5s)) << IconOf(box);
        const RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        RECT work{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        RECT boxRect, okRect;
        GetWindowRect(box, &boxRect);
        GetWindowRect(GetDlgItem(box, IDOK), &okRect);
        EXPECT_TRUE(Inside(okRect, work)) << "OK at " << Place(okRect) << ", the work area " << Place(work);
        EXPECT_TRUE(Inside(boxRect, screen)) << "the box at " << Place(boxRect) << ", the screen " << Place(screen);
        if (const char* shots = std::getenv("VQR_WINDOW_SHOTS"))
            SaveShot(box, std::filesystem::path(shots) / ("details-" + std::to_string(known) + "-ports.bmp"));

        // The whole text, to the last port's line.
        HWND field = GetDlgItem(box, 0xFFFF);
        const std::string text = ControlText(field);
        const std::string last = "COM" + std::to_string(highest);
        EXPECT_NE(text.find("  " + last + ": "), std::string::npos) << text;
        const auto lines = static_cast<int>(SendMessageW(field, EM_GETLINECOUNT, 0, 0));
        const auto lastLine = SendMessageW(field, EM_LINEINDEX, static_cast<WPARAM>(lines - 1), 0);
        RECT client;
        GetClientRect(field, &client);
        auto lastLineShows = [&] {
            const auto at = SendMessageW(field, EM_POSFROMCHAR, static_cast<WPARAM>(lastLine), 0);
            const int y = static_cast<short>(HIWORD(at));
            return at != -1 && y >= 0 && y < client.bottom;
        };
        const bool scrolls = (GetWindowLongW(field, GWL_STYLE) & WS_VSCROLL) != 0;
        if (scrolls) {
            EXPECT_FALSE(lastLineShows()) << "a scroll bar on a text that fits";
            PostMessageW(field, WM_VSCROLL, SB_BOTTOM, 0);
        }
        EXPECT_TRUE(WaitFor(lastLineShows, 5s)) << lines << " lines, " << (scrolls ? "scrolled" : "not scrolling")
                                                << ", the field " << client.bottom << " px high";
        if (known >= 40) {
            EXPECT_TRUE(scrolls) << known << " ports fit on the screen";
        }
        PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
        EXPECT_TRUE(WaitFor([&] { return !IsWindow(box); }, 5s));
    }
}

} // namespace
