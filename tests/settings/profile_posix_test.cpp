// The settings file on Linux: a disk that fills up, a file that is no regular
// file, a settings file reached through a link.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "settings/private_profile.h"
#include "tests/settings/profile_fixture.h"

namespace {

TEST_F(ProfileTest, AFailedWriteLeavesTheOldFileAndNoTemporary)
{
    const std::string before = "[S]\nA=1\n";
    write(before);
    settings::PrivateProfile ini(path_);
    {
        // A disk that fills up in the middle of the write: files may not grow past 16 bytes.
        struct rlimit old {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = 16;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool written = ini.WriteString("S", "Long", std::string(64, 'x'));
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(written);
    }
    EXPECT_EQ(ini.WriteError(), std::strerror(EFBIG)); // what the system said
    EXPECT_EQ(read(), before);
    EXPECT_EQ(dirEntries(), std::vector<std::string>{"R7Custum.ini"});
}

TEST_F(ProfileTest, AFileThatCannotBeReadIsNeverReplacedByOneKey)
{
    // Not a regular file (a pipe here; a file without read permission is the same
    // case for a user other than root): rewriting it would keep nothing of it.
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    settings::PrivateProfile ini(path_);
    EXPECT_EQ(ini.ReadInteger("LastSetting", "CodePage", 7), 7);
    EXPECT_FALSE(ini.WriteInteger("LastSetting", "CodePage", 3));
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the file was replaced";
}

TEST_F(ProfileTest, ReplacesAtomicallyKeepingModeAndLinks)
{
    const std::string real = dir_ + "/real.ini";
    std::ofstream(real) << "[S]\nA=1\n";
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    ASSERT_EQ(::symlink("real.ini", path_.c_str()), 0);
    settings::PrivateProfile ini(path_);
    ASSERT_TRUE(ini.WriteInteger("S", "A", 2));
    EXPECT_TRUE(std::filesystem::is_symlink(path_));
    EXPECT_EQ(ini.ReadInteger("S", "A", 0), 2);
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    auto names = dirEntries();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"R7Custum.ini", "real.ini"}));
}

} // namespace
