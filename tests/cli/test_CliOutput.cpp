// merovin-cli's output: the order of the names, text lines, JSON objects and
// the escaping of the board's 8-bit texts.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "cli/CliOutput.h"
#include "words/Json.h"

namespace {

// The user the tests run as, whom a port's "not permitted" text names.
std::string UserName() { return getpwuid(getuid())->pw_name; }

// The input is shuffled on purpose, with lap13 ahead of lap00 and temp near the end, so a sort
// that did nothing would fail here.
TEST(CliOutput, FieldsInTheOrderOfTheNames)
{
    std::vector<words::Field> fields = {{"lap13", "4"}, {"state0", "STOP"}, {"clock", "23.11.07 14:05:09"},
        {"lap00", "1"}, {"temp", "25.00"}, {"bits1", "0000"}, {"stopwatch1", "00:00.000"}};
    // SortFields reorders the vector itself, so it has to run before the text is built. The order
    // is by kind of reading, not alphabetical: temp comes before clock, and the laps come last.
    words::SortFields(fields);
    EXPECT_EQ(cli::FieldsText(fields),
        "temp 25.00\n"
        "clock 23.11.07 14:05:09\n"
        "stopwatch1 00:00.000\n"
        "state0 STOP\n"
        "bits1 0000\n"
        "lap00 1\n"
        "lap13 4\n");
}

TEST(CliOutput, OneJsonObjectWithTheSameNamesAndNumbersAsNumbers)
{
    // The eight input bits are read as one binary number with the space skipped: 1010 0101 is 128
    // + 32 + 4 + 1 = 165. The temperature keeps its two decimals, which a round trip through a
    // double would shorten to 25.
    EXPECT_EQ(words::FieldsJson({{"temp", "25.00"}, {"inputs0", "1010 0101"}}), "{\"temp\": 25.00, \"inputs0\": 165}\n");
    EXPECT_EQ(words::FieldsJson({}), "{}\n");

    // Each kind of value, and what the board may garble into a text.
    const std::pair<words::Field, std::string> cases[] = {
        {{"temp", "0.05"}, "0.05"},
        {{"temp", "655.35"}, "655.35"},
        {{"inputs1", "0000 0000"}, "0"},
        {{"mask0", "1111"}, "15"},
        {{"bits1", "0100"}, "4"},
        {{"stopwatch0", "12:34.567"}, "754.567"},
        {{"lap13", "00:00.000"}, "0.000"},
        {{"lap00", "99:59.999"}, "5999.999"},
        {{"clock", "23.11.07 14:05:09"}, "\"23.11.07 14:05:09\""},
        {{"state0", "MEZICASY"}, "\"MEZICASY\""},
        {{"state1", ""}, "\"\""},
        {{"lap01", "1A:00.000"}, "\"1A:00.000\""},  // not a time: the window's text
        {{"stopwatch1", "  :  .   "}, "\"  :  .   \""},
        {{"temp", ".5"}, "\".5\""},
    };
    // Times turn into seconds with three decimals: 12:34.567 is 12 * 60 + 34.567 = 754.567, and
    // 99:59.999 is 5999.999. A text that doesn't fit its kind stays a quoted string, as does ".5",
    // because a JSON number needs a digit before the point.
    for (const auto& [field, json] : cases)
        EXPECT_EQ(words::FieldsJson({field}), "{\"" + field.name + "\": " + json + "}\n") << field.value;
}

TEST(CliOutput, ScanAsLinesAndAsJson)
{
    const std::vector<cli::BoardFound> boards = {{3, "23.11.07 14:05:09"}, {5, "01.01.00 00:00:00"}};
    EXPECT_EQ(cli::ScanText(boards), "address 3 clock 23.11.07 14:05:09\naddress 5 clock 01.01.00 00:00:00\n");
    EXPECT_EQ(cli::ScanJson(boards),
        "{\"scan\": [{\"address\": 3, \"clock\": \"23.11.07 14:05:09\"}, {\"address\": 5, \"clock\": \"01.01.00 "
        "00:00:00\"}]}\n");
    // With no board found the text is empty, while the JSON is still a complete object with an
    // empty array, so a script can parse the output either way.
    EXPECT_EQ(cli::ScanText({}), "");
    EXPECT_EQ(cli::ScanJson({}), "{\"scan\": []}\n");
}

// Decimal fields carry whatever characters the board sent.
TEST(CliOutput, JsonStringsOfAnyByte)
{
    // The strings with control bytes give their length, because a std::string built from a plain
    // literal would end at the zero byte and test an empty text. Bytes from 0x80 up are taken as
    // Latin-1 and written as UTF-8: 0xE9 becomes 0xC3 0xA9.
    const std::pair<std::string, std::string> cases[] = {
        {"01:23.456", "\"01:23.456\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {std::string("\x01\x1F\x7F", 3), "\"\\u0001\\u001f\\u007f\""},
        {std::string("\x00", 1), "\"\\u0000\""},
        {"\xE9\xFF", "\"\xC3\xA9\xC3\xBF\""},
    };
    for (const auto& [text, json] : cases)
        EXPECT_EQ(words::JsonString(text), json);
}

TEST(CliOutput, PortsAsJson)
{
    // This port has a value for nearly every key. Its "exists" and "permitted" are left at their
    // defaults, which the expected JSON shows as true.
    platform::SerialPortInfo usb;
    usb.path = "/dev/ttyUSB0";
    usb.byId = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    usb.driver = "ftdi_sio";
    usb.usbId = "0403:6001";
    usb.serial = "A50285BI";
    usb.latencyTimerMs = 16;
    usb.comNumbers = {1, 3};
    // A holder makes the port busy in the JSON and is named with its pid in the status text.
    usb.holders = {{4242, "merovin-cli"}};
    usb.share = "/run/merovin/ttyUSB0.sock";
    // The second port covers the other side: unset texts print as "", an unset latency timer as
    // null and unset lists as [].
    platform::SerialPortInfo uart;
    uart.path = "/dev/ttyS0";
    uart.driver = "serial";
    uart.permitted = false;
    uart.groupToJoin = "dialout";
    // The expected text is put together at run time, since the advice for the port that isn't
    // permitted names the user who runs the tests.
    EXPECT_EQ(cli::PortsJson({usb, uart}),
        "{\"ports\": [{\"path\": \"/dev/ttyUSB0\", \"byId\": \"usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\", "
        "\"driver\": \"ftdi_sio\", \"usb\": \"0403:6001\", \"serial\": \"A50285BI\", \"latencyTimerMs\": 16, \"com\": "
        "[1, 3], \"exists\": "
        "true, \"busy\": true, \"holders\": [{\"pid\": 4242, \"program\": \"merovin-cli\"}], \"share\": "
        "\"/run/merovin/ttyUSB0.sock\", \"permitted\": true, \"groupToJoin\": \"\", \"systemConsole\": false, "
        "\"status\": \"busy: held by merovin-cli (pid 4242); served, shared at /run/merovin/ttyUSB0.sock\"}, "
        "{\"path\": \"/dev/ttyS0\", \"byId\": \"\", \"driver\": \"serial\", \"usb\": \"\", \"serial\": \"\", "
        "\"latencyTimerMs\": null, \"com\": [], \"exists\": true, \"busy\": false, \"holders\": [], \"share\": \"\", "
        "\"permitted\": "
        "false, \"groupToJoin\": "
        "\"dialout\", \"systemConsole\": false, \"status\": \"not permitted: join the group dialout (as root: adduser "
            + UserName() + " dialout, then log in again)\"}]}\n");
}

}  // namespace
