#pragma once
// A fresh directory per test with the settings file's path in it.
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/profile_file.h"

// Text with LF line ends as a file that a write makes has them: CR LF on
// Windows, LF on Linux.
inline std::string NewFileLines(std::string text)
{
    const std::string eol = settings::profile_file::NewLineEnd();
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += eol.size())
        text.replace(at, 1, eol);
    return text;
}

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device random;
        std::filesystem::path dir;
        // False means the name already exists, so another number is drawn; other failures throw.
        do
            dir = std::filesystem::temp_directory_path() / ("vqr-profile-" + std::to_string(random()));
        while (!std::filesystem::create_directory(dir));
        dir_ = dir.string();
        // Only the path is set: no file exists until a test writes one.
        path_ = dir_ + "/R7Custum.ini";
    }
    void TearDown() override
    {
        // With an error code, failed cleanup does not throw.
        std::error_code ec;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir_, ec);
    }
    void write(const std::string& bytes) const
    {
        // The temporary stream closes at the semicolon, flushing the bytes before any later read.
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;
    }
    std::string read() const
    {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The order is unspecified, so sort before comparing several names.
    std::vector<std::string> dirEntries() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            names.push_back(e.path().filename().string());
        return names;
    }

    std::string dir_, path_;
};

