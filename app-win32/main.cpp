// The program entry of the Win32 window: the options, the common controls, the
// line trace, the user's settings folder, the one window and the message loop.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <chrono>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app-win32/customize_window.h"
#include "app-win32/win32_dispatcher.h"
#include "display/line_trace.h"
#include "platform/application.h"
#include "platform/utf16_win32.h"
#include "platform/worker_thread.h"
#include "window/form_logic.h"
#include "window/start_options.h"

namespace {

constexpr const wchar_t* Title = L"VQ-R Customization Tool";

const window::UsageFacts Usage = {
    "%APPDATA%\\vqr-customize", "",
    "Started from the program's own folder, it uses %APPDATA%\\vqr-customize, as with --user-settings."};

// The arguments as UTF-8.
std::vector<std::string> Arguments()
{
    std::vector<std::string> args;
    int count = 0;
    if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i)
            args.push_back(platform::Utf8FromUtf16(argv[i]));
        LocalFree(argv);
    }
    return args;
}

// A box's text: UTF-16, its lines broken at CR LF.
std::wstring BoxLines(const std::string& utf8)
{
    const std::wstring wide = platform::Utf16FromUtf8(utf8).value_or(std::wstring());
    std::wstring out;
    for (wchar_t c : wide) {
        if (c == L'\n')
            out += L'\r';
        out += c;
    }
    return out;
}

std::wstring UsageText()
{
    return BoxLines(window::StartUsage("vqr-customize", Usage, window::UsageLayout::Box));
}

int Fail(const std::wstring& text, int status)
{
    MessageBoxW(nullptr, text.c_str(), Title, MB_OK | MB_ICONERROR);
    return status;
}

// %APPDATA%\vqr-customize, made when missing, becomes the current folder.
std::wstring EnterUserSettingsFolder()
{
    PWSTR roaming = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &roaming)))
        return L"Couldn't find the settings folder: the system names no application data folder.";
    std::wstring dir = std::wstring(roaming) + L"\\vqr-customize";
    CoTaskMemFree(roaming);
    if (!CreateDirectoryW(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return L"Couldn't use the settings folder " + dir + L": " +
               win32app::Wide(std::system_category().message(static_cast<int>(GetLastError())));
    if (!SetCurrentDirectoryW(dir.c_str()))
        return L"Couldn't use the settings folder " + dir + L": " +
               win32app::Wide(std::system_category().message(static_cast<int>(GetLastError())));
    return {};
}

// The same folder, by the file system's own identity of it (a short name, a
// link or another spelling of the path names the same folder).
bool SameFolder(const std::wstring& a, const std::wstring& b)
{
    auto identity = [](const std::wstring& dir, BY_HANDLE_FILE_INFORMATION& info) {
        HANDLE h = CreateFileW(dir.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        const bool ok = GetFileInformationByHandle(h, &info) != 0;
        CloseHandle(h);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION x{}, y{};
    return identity(a, x) && identity(b, y) && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

// Started in the program's own folder (a double-click on the .exe where it
// is installed makes that the current folder): an installed program keeps
// no settings where it is installed.
bool InProgramFolder()
{
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
        if (n == 0)
            return false;
        if (n < self.size()) {
            self.resize(n);
            break;
        }
        self.resize(self.size() * 2);
    }
    const size_t slash = self.find_last_of(L"\\/");
    if (slash == std::wstring::npos)
        return false;
    const DWORD length = GetCurrentDirectoryW(0, nullptr);
    std::wstring current(length, L'\0');
    if (length == 0 || GetCurrentDirectoryW(length, current.data()) + 1 != length)
        return false;
    current.resize(length - 1);
    return SameFolder(self.substr(0, slash), current);
}

} // namespace

int main()
{
    const window::StartOptions options = window::ParseStartOptions(Arguments());
    if (options.help) {
        MessageBoxW(nullptr, UsageText().c_str(), Title, MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    if (!options.error.empty())
        return Fail(BoxLines(options.error) + L"\r\n\r\n" + UsageText(), 64);
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_TAB_CLASSES | ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    // Opened before the settings folder is entered: a relative name is the caller's.
    std::string traceError;
    const std::shared_ptr<display::LineTrace> trace = window::OpenStartTrace(options, traceError);
    if (!traceError.empty())
        return Fail(BoxLines(traceError), 64);
    if (options.userSettings || InProgramFolder())
        if (const std::wstring error = EnterUserSettingsFolder(); !error.empty())
            return Fail(error, 1);

    // A settings file the window cannot read would be lost at the close.
    if (const std::string refusal = window::SettingsFileRefusal(window::SettingsPathInCurrentDirectory());
        !refusal.empty())
        return Fail(BoxLines(refusal), 1);
    auto dispatcher = std::make_shared<win32app::Win32Dispatcher>();
    platform::Application::setDispatcher(dispatcher);
    int result = 0;
    {
        win32app::CustomizeWindow window(*dispatcher);
        if (!window.Create(SW_SHOWNORMAL))
            return Fail(L"Couldn't create the window.", 1);
        window.Logic().SetLineTap(trace);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (window.Handle() && (window.TranslateKeys(msg) || IsDialogMessageW(window.Handle(), &msg)))
                continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        result = static_cast<int>(msg.wParam);
    }
    dispatcher->shutdown();
    platform::Application::setDispatcher(nullptr);
    // Port workers end on their own shortly after the port closes.
    platform::WaitWorkersEnded(std::chrono::seconds(3));
    return result;
}
