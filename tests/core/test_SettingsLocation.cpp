// Where the settings file lives: --settings, a build tree, an installed
// program, an existing file beside the program, and the user's config directory.
#include <gtest/gtest.h>

#include "platform/ProgramDir.h"

namespace {

// The rows further down fill these members by position, so a member added or moved here shifts the
// meaning of every row. The two neighbouring bools would even swap without a compile error.
struct LocationCase {
    const char* name;
    const char* option;      // --settings FILE, "" when not given
    const char* programDir;  // the install directory is /usr/bin throughout
    bool fileBeside;         // Merovin.ini is there already
    bool dirWritable;        // the program's directory is writable for this user
    const char* configHome;  // $XDG_CONFIG_HOME
    const char* home;        // $HOME
    // Compared as exact text, so the joining of the parts counts too: "/srv/cfg/" with its
    // trailing slash must give "/srv/cfg/merovin/Merovin.ini", with no doubled slash.
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LocationCase. Without it a failing row would be shown as raw bytes.
void PrintTo(const LocationCase& c, std::ostream* os) { *os << c.name; }

class SettingsLocation : public ::testing::TestWithParam<LocationCase> { };

TEST_P(SettingsLocation, Rule)
{
    const LocationCase& c = GetParam();
    const std::string beside = std::string(c.programDir) + "/Merovin.ini";
    // The two callbacks stand in for the disk, so no row depends on the machine running the test.
    // Each says yes to one exact spelling only: a query for the directory with a slash added would
    // count as not writable. They capture locals by reference and must not outlive this body.
    platform::SettingsPlace place{c.programDir, "/usr/bin", c.configHome, c.home,
        [&](const std::string& path) { return c.fileBeside && path == beside; },
        [&](const std::string& dir) { return c.dirWritable && dir == c.programDir; }};
    EXPECT_EQ(platform::SettingsPathFor(c.option, place), c.expected);
}

// The rows also fix which rule wins when several apply. Root may write to /usr/bin, yet the path
// becomes /root/.config/merovin/Merovin.ini because that is the install directory; with a file
// already there, /usr/bin/Merovin.ini stays.
INSTANTIATE_TEST_SUITE_P(Places, SettingsLocation,
    ::testing::Values(LocationCase{"BuildTreeKeepsItBesideTheProgram", "", "/home/op/merovin/build", false, true, "",
                          "/home/op", "/home/op/merovin/build/Merovin.ini"},
        LocationCase{"UnwritableDirectoryUsesTheConfigHome", "", "/opt/merovin/bin", false, false, "", "/home/op",
            "/home/op/.config/merovin/Merovin.ini"},
        LocationCase{"XdgConfigHomeWhenSet", "", "/opt/merovin/bin", false, false, "/srv/cfg/", "/home/op",
            "/srv/cfg/merovin/Merovin.ini"},
        LocationCase{"RelativeXdgConfigHomeIsIgnored", "", "/opt/merovin/bin", false, false, "cfg", "/home/op",
            "/home/op/.config/merovin/Merovin.ini"},
        LocationCase{"ExistingFileBesideTheProgramStays", "", "/opt/merovin/bin", true, false, "", "/home/op",
            "/opt/merovin/bin/Merovin.ini"},
        LocationCase{"InstalledProgramRunByRootLeavesItsDirectory", "", "/usr/bin", false, true, "", "/root",
            "/root/.config/merovin/Merovin.ini"},
        LocationCase{"ExistingFileBesideAnInstalledProgramStays", "", "/usr/bin", true, true, "", "/root",
            "/usr/bin/Merovin.ini"},
        LocationCase{"NoConfigHomeAtAllFallsBackBesideTheProgram", "", "/opt/merovin/bin", false, false, "", "",
            "/opt/merovin/bin/Merovin.ini"},
        LocationCase{"SettingsOptionWinsInABuildTree", "/tmp/a.ini", "/home/op/merovin/build", true, true, "",
            "/home/op", "/tmp/a.ini"},
        LocationCase{"SettingsOptionWinsForAnInstalledProgram", "rel.ini", "/usr/bin", false, false, "/srv/cfg",
            "/home/op", "rel.ini"}),
    [](const ::testing::TestParamInfo<LocationCase>& info) { return std::string(info.param.name); });

}  // namespace
