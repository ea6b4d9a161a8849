// watch's rows: every row has the same columns in the same order, filled
// from the answers or, for a query that failed, with its reason.
#include "cli/CliRows.h"
#include "words/Json.h"
#include "words/LocalTime.h"

#include <algorithm>

#include "words/Fields.h"
#include "support/TerminalText.h"

namespace cli {
using namespace words;

namespace {

// The reason a column's query failed with, or nullptr.
const std::string* FailureOf(const Row& row, const std::string& column)
{
    for (const auto& [query, reason] : row.failures) {
        const auto names = FieldNames(query);
        if (std::find(names.begin(), names.end(), column) != names.end())
            return &reason;
    }
    return nullptr;
}

const Field* ValueOf(const Row& row, const std::string& column)
{
    const auto it
        = std::find_if(row.values.begin(), row.values.end(), [&](const Field& f) { return f.name == column; });
    return it == row.values.end() ? nullptr : &*it;
}

// A CSV cell, quoted when it holds a comma, a quote or a line end.
std::string CsvCell(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string s = "\"";
    for (const char c : text)
        s += c == '"' ? std::string("\"\"") : std::string(1, c);
    return s + "\"";
}

const char* LinkWord(bool up) { return up ? "up" : "waiting"; }

}  // namespace

std::vector<std::string> RowColumns(const std::vector<Query>& queries)
{
    std::vector<Field> fields;
    for (const Query q : queries)
        for (const std::string& name : FieldNames(q))
            fields.push_back({name, {}});
    SortFields(fields);
    std::vector<std::string> columns;
    for (const Field& f : fields)
        columns.push_back(f.name);
    return columns;
}

std::string CsvHeader(const std::vector<Query>& queries)
{
    std::string s = "time,link";
    for (const std::string& c : RowColumns(queries))
        s += "," + c;
    return s + "\n";
}

std::string RowLine(const Row& row, const std::vector<Query>& queries, RowFormat format)
{
    const std::string time = IsoLocalTime(row.time);
    std::string s;
    if (format == RowFormat::Json)
        s = "{\"time\": " + JsonString(time) + ", \"link\": \"" + LinkWord(row.linkUp) + "\"";
    else if (format == RowFormat::Csv)
        s = time + "," + LinkWord(row.linkUp);
    else
        s = time + "  link " + LinkWord(row.linkUp);

    for (const std::string& column : RowColumns(queries)) {
        const Field* value = ValueOf(row, column);
        const std::string* failure = value ? nullptr : FailureOf(row, column);
        // The board's text: no byte of it may act on the terminal.
        const std::string text = TerminalText(value ? value->value : failure ? *failure : std::string());
        if (format == RowFormat::Json)
            s += ", " + JsonString(column) + ": " + (value ? FieldJsonValue(*value) : std::string("null"));
        else if (format == RowFormat::Csv)
            s += "," + CsvCell(text);
        else
            s += "  " + column + " " + (value ? text : "(" + text + ")");
    }
    if (format == RowFormat::Json) {
        s += ", \"failed\": {";
        for (size_t i = 0; i < row.failures.size(); ++i)
            s += (i ? ", " : "") + JsonString(QueryName(row.failures[i].first)) + ": "
                + JsonString(row.failures[i].second);
        s += "}}";
    }
    return s + "\n";
}

}  // namespace cli
