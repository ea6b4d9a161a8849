// The window program's command line and the log file it names.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "TempDir.h"
#include "platform/IniFile.h"
#include "platform/ProgramDir.h"
#include "window/WindowOptions.h"

namespace {

// Checks how the window program reads its command line and chooses its log file. The helper puts a
// program name before the arguments and passes them to ParseWindowOptions, whose result carries
// the values and an error text side by side, so a bad line shows as a non-empty error. The log
// file cases then pair an option's value with a settings file rewritten for each case and compare
// the path that LogFilePath returns.
WindowOptions Parse(std::vector<const char*> args)
{
    // Slot 0 is not read as an argument: "merovin" there raises no error, while "x.ini" in slot 1
    // is reported as unexpected.
    args.insert(args.begin(), "merovin");
    return ParseWindowOptions(int(args.size()), args.data());
}

TEST(WindowOptions, CommandLine)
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

    o = Parse({"--list-ports", "--log", "/tmp/console.log"});
    EXPECT_TRUE(o.listPorts);
    EXPECT_EQ(o.logPath, "/tmp/console.log");
    EXPECT_EQ(Parse({"--log=a.log"}).logPath, "a.log");
    EXPECT_FALSE(Parse({}).listPorts);

    EXPECT_TRUE(Parse({"--help"}).help);
    EXPECT_TRUE(Parse({"-h"}).help);
    // An option that ends the line without its value is an error, and so is an empty value after
    // the equals sign.
    EXPECT_FALSE(Parse({"--settings"}).error.empty());
    EXPECT_FALSE(Parse({"--screenshots="}).error.empty());
    EXPECT_FALSE(Parse({"--log"}).error.empty());
    EXPECT_EQ(Parse({"--metrics", "/var/lib/prometheus/node-exporter/m.prom"}).metricsPath,
        "/var/lib/prometheus/node-exporter/m.prom");
    EXPECT_FALSE(Parse({"--metrics"}).error.empty());

    // A mistyped option is not handed on to the toolkit: the window would
    // start on other settings.
    EXPECT_EQ(Parse({"--setings", "x.ini"}).error, "unknown option --setings");
    EXPECT_EQ(Parse({"x.ini"}).error, "unexpected argument x.ini");
    EXPECT_EQ(Parse({"-platform", "offscreen", "--style", "Fusion", "-reverse", "--log", "a.log"}).error, "");
    EXPECT_EQ(Parse({"-platform", "offscreen", "--log", "a.log"}).logPath, "a.log")
        << "a toolkit option's value is not taken for an option of the program";
}

TEST(WindowOptions, LanguageIsCzechOrEnglish)
{
    const std::pair<std::vector<const char*>, const char*> good[] = {
        {{}, ""},
        {{"--language", "en"}, "en"},
        {{"--language=cs"}, "cs"},
        {{"--language", "cs", "--language", "en"}, "en"},
    };
    for (const auto& [args, language] : good) {
        const auto o = Parse(args);
        EXPECT_EQ(o.language, language);
        EXPECT_TRUE(o.error.empty()) << o.error;
    }
    for (const char* bad : {"de", "EN", "en_GB", "english"}) {
        EXPECT_EQ(Parse({"--language", bad}).error, std::string("--language takes cs or en, not ") + bad);
    }
    EXPECT_FALSE(Parse({"--language"}).error.empty());
    EXPECT_NE(WindowUsageText("merovin").find("--language cs|en"), std::string::npos);
}

TEST(WindowOptions, LogFileFromTheOptionOrTheSettings)
{
    TempDir dir;
    const std::string settings = dir.Path("Merovin.ini");
    struct Case {
        const char* content;
        const char* option;
        std::string path;
    };
    // A relative File is taken from the settings file's directory, while the option's path stays
    // as typed and wins over File. Section and key match in either case.
    const Case cases[] = {
        {"", "", ""},
        {"[Log]\nFile=console.log\n", "", dir.Path("console.log")},
        {"[log]\nfile=/var/log/merovin.log\n", "", "/var/log/merovin.log"},
        {"[Log]\nFile=console.log\n", "run.log", "run.log"},
        {"[Log]\nFile=\n", "", ""},
    };
    for (const Case& c : cases) {
        // The temporary stream truncates the file and closes it at the semicolon, so the text is
        // on disk before TIniFile opens it.
        std::ofstream(settings) << c.content;
        EXPECT_EQ(LogFilePath(c.option, TIniFile(settings)), c.path) << c.content << c.option;
    }
}

}  // namespace
