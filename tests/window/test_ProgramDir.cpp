// The program's directory, the settings path and the command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/ProgramDir.h"

namespace {

TEST(ProgramDir, SettingsFileLivesBesideTheProgram)
{
    const std::string dir = platform::ProgramDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_NE(dir.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(dir + "/window_tests")) << dir;
    EXPECT_EQ(platform::DefaultSettingsPath(), dir + "/Merovin.ini");
}

TEST(ProgramDir, JoinUsesOneSeparator)
{
    EXPECT_EQ(platform::JoinPath("/", "Merovin.ini"), "/Merovin.ini");
    EXPECT_EQ(platform::JoinPath("/opt/merovin", "Merovin.ini"), "/opt/merovin/Merovin.ini");
    EXPECT_EQ(platform::JoinPath("/opt/merovin/", "Merovin.ini"), "/opt/merovin/Merovin.ini");
}

platform::ProgramOptions Parse(std::vector<const char*> args)
{
    args.insert(args.begin(), "merovin");
    return platform::ParseOptions(int(args.size()), args.data());
}

TEST(ProgramOptions, CommandLine)
{
    auto o = Parse({});
    EXPECT_FALSE(o.help);
    EXPECT_EQ(o.settingsPath, platform::DefaultSettingsPath());
    EXPECT_TRUE(o.screenshotDir.empty());
    EXPECT_TRUE(o.error.empty());

    o = Parse({"--settings", "/tmp/a.ini", "-platform", "offscreen", "--screenshots=shots"});
    EXPECT_EQ(o.settingsPath, "/tmp/a.ini");
    EXPECT_EQ(o.screenshotDir, "shots");
    EXPECT_TRUE(o.error.empty()) << "the toolkit's own options are left alone";

    EXPECT_TRUE(Parse({"--help"}).help);
    EXPECT_TRUE(Parse({"-h"}).help);
    EXPECT_FALSE(Parse({"--settings"}).error.empty());
    EXPECT_FALSE(Parse({"--screenshots="}).error.empty());
}

}  // namespace
