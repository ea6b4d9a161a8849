// The timed log file: local time stamps, lines written at once, the size cap
// with its one rotation, and a failure reported once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "StatusCheck.h"
#include "TempDir.h"
#include "ThisSystem.h"
#include "ZoneGuard.h"
#include "platform/TimedLogFile.h"

namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

system_clock::time_point AtMs(int64_t ms) { return system_clock::time_point(milliseconds(ms)); }

std::string Contents(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(TimedLogFile, StampIsLocalTimeToTheMillisecond)
{
    struct Case {
        int64_t ms;
        const char* zone;
        const char* stamp;
    };
    const Case cases[] = {
        {1797384667123, "CET-1", "2026-12-16T02:31:07.123"},
        {1797384667007, "UTC0", "2026-12-16T01:31:07.007"},
        // The milliseconds are cut, never rounded into the next second (here: the next year).
        {1798761599999, "CET-1", "2027-01-01T00:59:59.999"},
        {1782900000500, "CET-1CEST,M3.5.0,M10.5.0/3", "2026-07-01T12:00:00.500"},
    };
    for (const Case& c : cases) {
        ZoneGuard zone(c.zone);
        EXPECT_EQ(platform::IsoLocalTime(AtMs(c.ms)), c.stamp) << c.zone;
    }
}

struct LogFileTest : ::testing::Test {
    TempDir dir;
    std::string path = dir.Path("console.log");
    int64_t nowMs = 1797384667123;
    platform::TimedLogFile::TimeSource clock = [this] { return AtMs(nowMs); };
    ZoneGuard zone{"UTC0"};
};

TEST_F(LogFileTest, EachLineIsInTheFileAsSoonAsItIsAppended)
{
    // An existing file is added to, not replaced.
    std::ofstream(path) << "earlier\n";
    platform::TimedLogFile log(path, platform::TimedLogFile::DefaultCapBytes, clock);
    EXPECT_TRUE(Done(log.Append("Start Komunikace")));
    EXPECT_EQ(Contents(path), "earlier\n2026-12-16T01:31:07.123 Start Komunikace\n");
    nowMs += 1001;
    EXPECT_TRUE(Done(log.Append("PRT Open=0")));
    EXPECT_EQ(
        Contents(path), "earlier\n2026-12-16T01:31:07.123 Start Komunikace\n2026-12-16T01:31:08.124 PRT Open=0\n");
}

// Every stamped line here is 24 + 6 = 30 bytes; a cap of 70 takes two lines.
TEST_F(LogFileTest, FullFileIsRotatedOnceAndNoLineIsSplit)
{
    std::ofstream(path + ".1") << "old generation\n";
    platform::TimedLogFile log(path, 70, clock);
    for (const char* line : {"line-1", "line-2", "line-3", "line-4", "line-5"})
        ASSERT_TRUE(Done(log.Append(line)));
    const std::string stamp = "2026-12-16T01:31:07.123 ";
    EXPECT_EQ(Contents(path + ".1"), stamp + "line-3\n" + stamp + "line-4\n")
        << "the second rotation replaced the first one's FILE.1, which replaced the old one";
    EXPECT_EQ(Contents(path), stamp + "line-5\n");
    EXPECT_FALSE(fs::exists(path + ".2"));
}

TEST_F(LogFileTest, FileAlreadyFullAtStartIsRotatedBeforeTheFirstLine)
{
    std::ofstream(path) << std::string(69, 'x') << "\n";
    platform::TimedLogFile log(path, 70, clock);
    ASSERT_TRUE(Done(log.Append("line-1")));
    EXPECT_EQ(Contents(path + ".1"), std::string(69, 'x') + "\n");
    EXPECT_EQ(Contents(path), "2026-12-16T01:31:07.123 line-1\n");
}

TEST_F(LogFileTest, LineLongerThanTheCapStillGoesIntoAnEmptyFile)
{
    platform::TimedLogFile log(path, 10, clock);
    ASSERT_TRUE(Done(log.Append("a long line")));
    ASSERT_TRUE(Done(log.Append("next")));
    EXPECT_EQ(Contents(path + ".1"), "2026-12-16T01:31:07.123 a long line\n");
    EXPECT_EQ(Contents(path), "2026-12-16T01:31:07.123 next\n");
}

TEST_F(LogFileTest, FailureNamesTheFileAndTheReasonForEveryLostLine)
{
    struct Case {
        std::string path;
        std::string reason;
        std::function<void()> make;  // what stands at the path
    };
    const std::string linked = dir.Path("linked.log");
    const Case cases[] = {
        {dir.Path("missing/console.log"), this_system::MissingDirectoryReason(), [] {}},
        {this_system::DeviceNotAFile(), "not a regular file", [] {}},
        {linked, "hard links",
            [&] {
                WriteFile(linked, "kept\n");
                fs::create_hard_link(linked, dir.Path("other-name.log"));
            }},
    };
    for (const Case& c : cases) {
        c.make();
        platform::TimedLogFile log(c.path, platform::TimedLogFile::DefaultCapBytes, clock);
        const platform::Status first = log.Append("PRT Open=0");
        EXPECT_FALSE(first);
        EXPECT_NE(first.Reason().find(c.path), std::string::npos) << first.Reason();
        EXPECT_NE(first.Reason().find(c.reason), std::string::npos) << first.Reason();
        EXPECT_EQ(log.Append("PRT Conect=0").Reason(), first.Reason()) << c.path << ": the next lost line fails alike";
    }
    EXPECT_EQ(Contents(linked), "kept\n") << "a file with another name is not written";
}

// The file is renamed away meanwhile (by an operator, another rotation) and
// a new one put at its name: the lines go on into the file this log holds
// until it would pass the cap, and then neither file is renamed.
TEST_F(LogFileTest, RotationMovesOnlyTheFileThisLogWritesWhileItStandsAtItsName)
{
    platform::TimedLogFile log(path, 70, clock);
    ASSERT_TRUE(Done(log.Append("line-1")));
    fs::rename(path, dir.Path("moved.log"));
    WriteFile(path, "planted\n");
    ASSERT_TRUE(Done(log.Append("line-2")));
    ASSERT_TRUE(Done(log.Append("line-3")));
    const std::string stamp = "2026-12-16T01:31:07.123 ";
    EXPECT_EQ(Contents(dir.Path("moved.log")), stamp + "line-1\n" + stamp + "line-2\n");
    EXPECT_EQ(Contents(path), "planted\n" + stamp + "line-3\n");
    EXPECT_FALSE(fs::exists(path + ".1"));
}

TEST_F(LogFileTest, WritingResumesAndALaterFailureIsReportedToo)
{
    const std::string sub = dir.Path("logs");
    const std::string file = sub + "/console.log";
    platform::TimedLogFile log(file, 70, clock);
    EXPECT_FALSE(log.Append("lost"));
    fs::create_directory(sub);
    EXPECT_TRUE(Done(log.Append("line-1")));
    EXPECT_TRUE(Done(log.Append("line-2")));
    EXPECT_EQ(Contents(file), "2026-12-16T01:31:07.123 line-1\n2026-12-16T01:31:07.123 line-2\n");

    // The directory goes away (the file taken out of it first: Windows keeps
    // a directory while a file in it is open); the next line needs a
    // rotation, which fails.
    fs::rename(file, dir.Path("taken-out.log"));
    fs::remove(sub);
    const platform::Status rotated = log.Append("line-3");
    EXPECT_FALSE(rotated);
    EXPECT_NE(rotated.Reason().find(file), std::string::npos) << rotated.Reason();
}

}  // namespace
