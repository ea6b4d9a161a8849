// The program's directory and the settings path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/ProgramDir.h"

namespace {

// The test programs run from the build tree, which keeps its settings beside
// the programs when this user may write there (the other places are the
// table of SettingsLocation).
TEST(ProgramDir, SettingsFileLivesBesideTheProgram)
{
    const std::string dir = platform::ProgramDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_NE(dir.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(dir + "/window_tests")) << dir;
    if (::access(dir.c_str(), W_OK) != 0 && !std::filesystem::exists(dir + "/Merovin.ini"))
        GTEST_SKIP() << dir << " is not writable for this user, so the settings do not live there";
    EXPECT_EQ(platform::DefaultSettingsPath(), dir + "/Merovin.ini");
}

TEST(ProgramDir, JoinUsesOneSeparator)
{
    EXPECT_EQ(platform::JoinPath("/", "Merovin.ini"), "/Merovin.ini");
    EXPECT_EQ(platform::JoinPath("/opt/merovin", "Merovin.ini"), "/opt/merovin/Merovin.ini");
    EXPECT_EQ(platform::JoinPath("/opt/merovin/", "Merovin.ini"), "/opt/merovin/Merovin.ini");
}

}  // namespace
