// The program entry of the Win32 window: the options, the common controls, the
// line trace, the user's settings folder, the one window and the message loop.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app-win32/customize_window.h"
#include "app-win32/win32_dispatcher.h"
#include "display/line_trace.h"
#include "platform/application.h"
#include "platform/utf16_win32.h"
#include "platform/worker_thread.h"

namespace {

constexpr const wchar_t* Title = L"VQ-R Customization Tool";
constexpr const wchar_t* Usage =
    L"Usage: vqr-customize [--user-settings] [--trace FILE]\r\n\r\n"
    L"Opens the VQ-R730 setting window. The settings file R7Custum.ini is kept in\r\n"
    L"the current folder.\r\n\r\n"
    L"--user-settings   keep it in %APPDATA%\\vqr-customize instead\r\n"
    L"--trace FILE      append a decoded trace of the serial line to FILE: each\r\n"
    L"                  packet and answer with its time\r\n"
    L"--help            show this text";

std::vector<std::wstring> Arguments()
{
    std::vector<std::wstring> args;
    int count = 0;
    if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i)
            args.emplace_back(argv[i]);
        LocalFree(argv);
    }
    return args;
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

} // namespace

int main()
{
    bool userSettings = false;
    std::optional<std::wstring> tracePath;
    const std::vector<std::wstring> args = Arguments();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::wstring& arg = args[i];
        if (arg == L"--user-settings")
            userSettings = true;
        else if (arg == L"--help" || arg == L"-h" || arg == L"/?") {
            MessageBoxW(nullptr, Usage, Title, MB_OK | MB_ICONINFORMATION);
            return 0;
        } else if (arg == L"--trace" || arg.rfind(L"--trace=", 0) == 0) {
            const bool joined = arg != L"--trace";
            if (!joined && i + 1 >= args.size())
                return Fail(L"--trace needs a file name.\r\n\r\n" + std::wstring(Usage), 64);
            tracePath = joined ? arg.substr(8) : args[++i];
            if (tracePath->empty())
                return Fail(L"--trace needs a file name.\r\n\r\n" + std::wstring(Usage), 64);
        } else
            return Fail(L"Unknown option " + arg + L"\r\n\r\n" + Usage, 64);
    }
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_TAB_CLASSES | ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    // Opened before the settings folder is entered: a relative name is the caller's.
    std::shared_ptr<display::LineTrace> trace;
    if (tracePath) {
        std::string error;
        trace = display::LineTrace::OpenFile(platform::Utf8FromUtf16(*tracePath), error);
        if (!trace)
            return Fail(L"--trace " + platform::Utf16FromUtf8(error).value_or(L"cannot be written"), 64);
    }
    if (userSettings)
        if (const std::wstring error = EnterUserSettingsFolder(); !error.empty())
            return Fail(error, 1);

    auto dispatcher = std::make_shared<win32app::Win32Dispatcher>();
    platform::Application::setDispatcher(dispatcher);
    int result = 0;
    {
        win32app::CustomizeWindow window(*dispatcher);
        if (!window.Create(SW_SHOWNORMAL))
            return Fail(L"Couldn't create the window.", 1);
        window.SetLineTap(trace);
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
