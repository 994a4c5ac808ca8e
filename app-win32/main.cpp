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
#include "window/start_options.h"

namespace {

constexpr const wchar_t* Title = L"VQ-R Customization Tool";

const window::UsageFacts Usage = {"%APPDATA%\\vqr-customize", ""};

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
    if (options.userSettings)
        if (const std::wstring error = EnterUserSettingsFolder(); !error.empty())
            return Fail(error, 1);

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
            if (window.Handle() && IsDialogMessageW(window.Handle(), &msg))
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
