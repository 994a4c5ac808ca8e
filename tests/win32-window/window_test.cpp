// The Win32 window driven from outside, as a person would: the test starts
// vqr-customize.exe in a folder of its own under the same wineserver, finds its
// window and controls, clicks with BM_CLICK, chooses list items with
// CB_SETCURSEL and CBN_SELCHANGE, turns pages with the tab control's arrow keys,
// reads the message boxes and answers them, and closes with WM_CLOSE. The port
// is COM2, where scripts/test-windows puts vqr-sim with its busy line on DSR.
// Windows are seen across processes only by looking again, so each wait looks
// every 20 ms until its deadline.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "window/controls.h"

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

// The window's process in a fresh folder, with a settings file.
class WindowProcess {
public:
    WindowProcess(const std::string& name, const std::string& ini)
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
        std::wstring command = L"\"" + exe.wstring() + L"\"";
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        started_ = CreateProcessW(exe.wstring().c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  dir_.wstring().c_str(), &si, &pi_);
        if (started_)
            WaitFor([this] { return (window_ = FindOwn(WindowClass, nullptr)) != nullptr; });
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
    // The page whose window shows, -1 for none.
    int ShownPage() const
    {
        for (int page = 0; page < window::PageCount; ++page) {
            HWND w = Control(window::PageId(page));
            if (w && IsWindowVisible(w))
                return page;
        }
        return -1;
    }
    // Turns pages with the arrow keys, as a person on the tab row does.
    bool TurnTo(int page) const
    {
        HWND tabs = Control(Id::PageControl1);
        for (int tries = 0; tries < 8 && ShownPage() != page; ++tries) {
            const WPARAM key = ShownPage() < page ? VK_RIGHT : VK_LEFT;
            const int before = ShownPage();
            PostMessageW(tabs, WM_KEYDOWN, key, 1);
            PostMessageW(tabs, WM_KEYUP, key, 0xC0000001);
            WaitFor([&] { return ShownPage() != before; }, 2s);
        }
        return ShownPage() == page;
    }

    // The next message box: its text; answered with OK.
    std::string AnswerBox(std::chrono::milliseconds deadline = 30s) const
    {
        HWND box = nullptr;
        if (!WaitFor([&] { return (box = FindOwn(L"#32770", nullptr)) != nullptr; }, deadline))
            return "(no box)";
        std::string text;
        WaitFor([&] { return !(text = TextOf(GetDlgItem(box, 0xFFFF))).empty(); }, 2s);
        PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
        WaitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); }, 5s);
        return text;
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
    EXPECT_EQ(client.right, 335);
    EXPECT_EQ(client.bottom, 271);
    EXPECT_EQ(TextOf(w.window()), "VQ-R730 Command default value setting tool");
    EXPECT_EQ(w.ShownPage(), 0);
    EXPECT_EQ(TextOf(w.Control(Id::Button2)), "Communication Test");
    EXPECT_FALSE(IsWindowEnabled(w.Control(Id::Button1)));
    const char* shots = std::getenv("VQR_WINDOW_SHOTS");
    const char* captions[] = {"VQ-R730 setting tool", "VQ-R730 Command default setting tool",
                              "VQ-R730 MSW setting tool", "VQ-R730 Display Information setting tool"};
    for (int page = 0; page < window::PageCount; ++page) {
        ASSERT_TRUE(w.TurnTo(page)) << "page " << page;
        if (page > 0) {
            EXPECT_EQ(TextOf(w.window()), captions[page]);
        }
        EXPECT_EQ(IsWindowEnabled(w.Control(Id::Button1)) != FALSE, page > 0);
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

TEST(Win32Window, TheCommunicationTestOnTheSimulatorAndTheSettingsFileAfterClosing)
{
    if (!SimPort())
        GTEST_SKIP() << "needs vqr-sim as started by scripts/test-windows (VQR_WINE_SIM_PORT)";
    WindowProcess w("comm", "");
    ASSERT_TRUE(w.window());
    w.Choose(Id::ComboBox3, SimPort() - 1);
    w.Click(Id::Button2);
    EXPECT_EQ(w.AnswerBox(), "Succeeded in the communication with VQ-R730.");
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
    ASSERT_TRUE(w.TurnTo(2)) << "shown " << w.ShownPage() << ", tab "
                             << SendMessageW(w.Control(Id::PageControl1), TCM_GETCURSEL, 0, 0) << " of "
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

} // namespace
