/*
 * Gives each window test a current directory of its own and answers message boxes without a user.
 * SetUp remembers the old directory, and TearDown goes back to it before deleting the new one. The
 * message box hook notes the kind and raw text and starts a zero-delay timer, which fires once the
 * event loop runs under the open box; answer then adds what is shown and accepts it.
 */
#include "app_test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

namespace apptest {

void TempDirTest::SetUp()
{
    char buffer[4096];
    ASSERT_NE(::getcwd(buffer, sizeof buffer), nullptr);
    oldDir_ = buffer;
    std::string pattern = (std::filesystem::temp_directory_path() / "vqr-app-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
}

void TempDirTest::TearDown()
{
    if (!oldDir_.empty()) {
        EXPECT_EQ(::chdir(oldDir_.c_str()), 0) << "back to " << oldDir_;
    }
    std::error_code ec;
    // A test may have taken away the directory's permissions, so the owner's are given back before
    // deleting. Errors land in ec and do not fail the test.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir_, ec);
}

void TempDirTest::writeFile(const std::string& name, const std::string& bytes) const
{
    std::ofstream out(dir_ + "/" + name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string TempDirTest::readFile(const std::string& name) const
{
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

BoxAnswerer::BoxAnswerer()
{
    app::SetMessageBoxHook([this](app::BoxKind kind, const std::string& text) {
        boxes_.push_back(SeenBox{kind, text, QMessageBox::NoIcon, QString(), 0, QString()});
        QTimer::singleShot(0, &context_, [this] { answer(0); });
        return false; // the box is shown; the timer answers it
    });
}

BoxAnswerer::~BoxAnswerer()
{
    app::SetMessageBoxHook(nullptr);
}

void BoxAnswerer::answer(int attempt)
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
        if (attempt < 500) { // up to about five seconds
            QTimer::singleShot(10, &context_, [this, attempt] { answer(attempt + 1); });
            return;
        }
        failed_ = true;
        ADD_FAILURE() << "a message box did not come up";
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
        return;
    }
    SeenBox& seen = boxes_.back();
    // The entry is the one the hook pushed last, filled in before whileShown runs, since that
    // callback may change the box.
    seen.icon = box->icon();
    seen.shownText = box->text();
    seen.buttons = static_cast<int>(box->buttons().size());
    seen.shownDetails = box->detailedText();
    if (whileShown)
        whileShown();
    box->accept();
}

} // namespace apptest
