// The program entry: the options, the application, its title, the one window
// and the message loop.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QMessageBox>

#include "app/font_warmup.h"
#include "app/qt_dispatcher.h"
#include "app/settings_location.h"
#include "app/unit1.h"
#include "display/line_trace.h"
#include "platform/application.h"
#include "platform/worker_thread.h"
#include "window/form_logic.h"
#include "window/start_options.h"

namespace {

std::vector<std::string> Arguments(int argc, char** argv)
{
    return {argv + 1, argv + argc};
}

const window::UsageFacts Usage = {
    "$XDG_CONFIG_HOME/vqr-customize (~/.config/vqr-customize when XDG_CONFIG_HOME is unset)",
    "Qt's own options (-platform, -display, ...) are taken as well.",
};

// Shown in a box as well: started from the desktop, nobody reads standard error.
int Fail(const std::string& text)
{
    std::fprintf(stderr, "vqr-customize: %s\n", text.c_str());
    QMessageBox::critical(nullptr, QStringLiteral("VQ-R Customization Tool"), QString::fromStdString(text));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // --help answers without a display server, before Qt looks for one.
    const auto early = window::ParseStartOptions(Arguments(argc, argv));
    if (early.help) {
        std::fputs(window::StartUsage("vqr-customize", Usage, window::UsageLayout::Terminal).c_str(), stdout);
        return 0;
    }
    // The fonts are warmed up while Qt starts, but only for arguments known to be
    // good: a warm-up left behind by a refused start races Qt's own use of
    // fontconfig. Qt's options (-platform ...) are taken out by QApplication, so
    // with them the arguments are checked only then, and the start goes without it.
    std::optional<app::FontWarmUp> fonts;
    if (early.error.empty())
        fonts.emplace();
    QApplication application(argc, argv);
    // Qt has taken its own options out of argv by now.
    const auto options = window::ParseStartOptions(Arguments(argc, argv));
    if (!options.error.empty()) {
        std::fprintf(stderr, "vqr-customize: %s\n", options.error.c_str());
        return 64;
    }
    // The title of the application (not appended to the window's own caption).
    QApplication::setApplicationName(QStringLiteral("VQ-R Customization Tool"));
    QApplication::setDesktopFileName(QStringLiteral("vqr-customize"));
    if (fonts)
        fonts->wait();
    // Opened before the settings folder is entered: a relative name is the caller's.
    std::string traceError;
    const std::shared_ptr<display::LineTrace> trace = window::OpenStartTrace(options, traceError);
    if (!traceError.empty()) {
        std::fprintf(stderr, "vqr-customize: %s\n", traceError.c_str());
        return 64;
    }
    if (options.userSettings) {
        const auto dir = app::UserSettingsDirectory(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
        if (!dir)
            return Fail("Couldn't find the settings folder: neither XDG_CONFIG_HOME nor HOME is an absolute path.");
        if (const auto error = app::EnterSettingsDirectory(*dir))
            return Fail(*error);
    }
    // A settings file the window cannot read would be lost at the close.
    if (const std::string refusal = window::SettingsFileRefusal(window::SettingsPathInCurrentDirectory());
        !refusal.empty())
        return Fail(refusal);
    auto dispatcher = std::make_shared<app::QtDispatcher>();
    platform::Application::setDispatcher(dispatcher);
    int result = 0;
    {
        TVQCustomize form;
        form.Logic().SetLineTap(trace);
        form.show();
        result = QApplication::exec();
    }
    dispatcher->shutdown();
    platform::Application::setDispatcher(nullptr);
    // Port workers end on their own shortly after the port closes.
    platform::WaitWorkersEnded(std::chrono::seconds(3));
    return result;
}
