// watch's rows in the three formats: the same columns every round, a failed
// query's reason in its cells, CSV quoting, and the local ISO time.
#include <gtest/gtest.h>

#include "ZoneGuard.h"
#include "cli/CliRows.h"
#include "words/LocalTime.h"

namespace {

using cli::Query;
using cli::RowFormat;

// GoogleTest builds a new fixture for each test, so the zone is set again before every body runs
// and the expected local times don't depend on the machine's own zone.
struct CliRows : ::testing::Test {
    // A POSIX zone rule: one hour ahead of UTC, with summer time from the last Sunday in March to
    // the last Sunday in October.
    ZoneGuard zone{"CET-1CEST,M3.5.0,M10.5.0/3"};
    const std::time_t winter = 1'765'876'353;  // 2025-12-16 09:12:33 UTC
    // Inputs stands before Clock here, unlike in the output, so the tests below also show that the
    // columns don't follow this order.
    const std::vector<Query> queries = {Query::Temperature, Query::Inputs, Query::Clock};
};

TEST_F(CliRows, IsoLocalTimeWithItsOffset)
{
    EXPECT_EQ(words::IsoLocalTime(winter), "2025-12-16T10:12:33+01:00");
    // The same zone in June gives +02:00, so the offset has to come from the moment itself and not
    // from a fixed value.
    EXPECT_EQ(words::IsoLocalTime(1'750'000'000), "2025-06-15T17:06:40+02:00");
}

TEST_F(CliRows, ColumnsInTheOutputOrderWhateverTheQueriesOrder)
{
    EXPECT_EQ(cli::CsvHeader(queries), "time,link,temp,clock,inputs0,inputs1\n");
    // One query can fill many columns; code that counts queries instead of columns would misplace
    // cells.
    EXPECT_EQ(cli::RowColumns({Query::Laps}).size(), 14u);
}

TEST_F(CliRows, ARoundInEachFormat)
{
    cli::Row row;
    row.time = winter;
    row.values = {{"temp", "23.00"}, {"clock", "16.12.25 10:12:33"}};
    // One failed query fills both of its columns with the reason. In JSON those two become null,
    // and the reason appears once under "failed", keyed by the query's name.
    row.failures = {{Query::Inputs, "bad_crc"}};
    const std::pair<RowFormat, std::string> cases[] = {
        {RowFormat::Text,
            "2025-12-16T10:12:33+01:00  link up  temp 23.00  clock 16.12.25 10:12:33  inputs0 (bad_crc)  inputs1 "
            "(bad_crc)\n"},
        {RowFormat::Csv, "2025-12-16T10:12:33+01:00,up,23.00,16.12.25 10:12:33,bad_crc,bad_crc\n"},
        {RowFormat::Json,
            "{\"time\": \"2025-12-16T10:12:33+01:00\", \"link\": \"up\", \"temp\": 23.00, \"clock\": \"16.12.25 "
            "10:12:33\", \"inputs0\": null, \"inputs1\": null, \"failed\": {\"inputs\": \"bad_crc\"}}\n"},
    };
    for (const auto& [format, line] : cases)
        EXPECT_EQ(cli::RowLine(row, queries, format), line);
}

TEST_F(CliRows, ARoundWhileTheDeviceIsAway)
{
    cli::Row row;
    row.time = winter;
    // A row counts as up unless told otherwise; false turns the link cell into "waiting".
    row.linkUp = false;
    // Three failures give four cells, because Inputs has two columns.
    for (Query q : queries)
        row.failures.push_back({q, "device_gone"});
    EXPECT_EQ(cli::RowLine(row, queries, RowFormat::Csv),
        "2025-12-16T10:12:33+01:00,waiting,device_gone,device_gone,device_gone,device_gone\n");
}

TEST_F(CliRows, CsvQuotesWhatWouldBreakACellAndNoByteActsOnTheTerminal)
{
    cli::Row row;
    row.time = winter;
    // A comma or quote puts the cell in quotes, and quotes inside it are doubled.
    row.values = {{"clock", "a,\"b\""}};
    EXPECT_EQ(cli::RowLine(row, {Query::Clock}, RowFormat::Csv), "2025-12-16T10:12:33+01:00,up,\"a,\"\"b\"\"\"\n");
    // The escape byte and the carriage return are written out as visible \x1b and \x0d, so
    // printing the row can't clear the screen or overwrite the line. The escaped cell needs no CSV
    // quotes.
    row.values = {{"clock", "\x1b[2J\r"}};
    EXPECT_EQ(cli::RowLine(row, {Query::Clock}, RowFormat::Csv), "2025-12-16T10:12:33+01:00,up,\\x1b[2J\\x0d\n");
    EXPECT_EQ(cli::RowLine(row, {Query::Clock}, RowFormat::Text),
        "2025-12-16T10:12:33+01:00  link up  clock \\x1b[2J\\x0d\n");
}

}  // namespace
