#pragma once
// Shared pieces of the window tests: a temporary current directory per test, the
// settings file in it, and the answering of message boxes.
#include <string>
#include <vector>

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <gtest/gtest.h>

#include "app/message_box.h"

namespace apptest {

// Runs each test in a fresh temporary directory that is its current directory.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void writeFile(const std::string& name, const std::string& bytes) const;
    std::string readFile(const std::string& name) const;
    std::string iniPath() const { return dir_ + "/R7Custum.ini"; }

    std::string dir_;
    std::string oldDir_;
};

struct SeenBox {
    app::BoxKind kind;
    std::string text;           // as the tool gave it (carriage returns kept)
    QMessageBox::Icon icon;     // as shown
    QString shownText;          // as shown
    int buttons = 0;            // number of buttons in the box
    QString shownDetails;       // the text behind Show Details..., as shown
};

// Answers every box the tool shows: each box is found as the active modal widget
// by a zero-delay timer, recorded and accepted. A box that cannot be found is
// closed by a watchdog and recorded as a failure, so no test waits for ever.
class BoxAnswerer {
public:
    BoxAnswerer();
    ~BoxAnswerer();
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;

    const std::vector<SeenBox>& boxes() const { return boxes_; }
    // Runs while the box is up, before it is accepted (a click or a close meanwhile).
    std::function<void()> whileShown;
    bool failed() const { return failed_; }

private:
    void answer(int attempt);
    QObject context_; // its timers end with the answerer
    std::vector<SeenBox> boxes_;
    bool failed_ = false;
};

} // namespace apptest
