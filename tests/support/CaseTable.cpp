// Reads the tables of cases shared with tests/windows/run-cli.sh.
#include "CaseTable.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/HexX.h"

namespace {

std::string Unescaped(const std::string& field, const std::string& where)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // compare clips at the field's end, so a lone backslash in last place does not match and
        // is copied as it is.
        if (field.compare(i, 2, "\\x") != 0) {
            out += field[i];
            continue;
        }
        const int high = i + 2 < field.size() ? HexDigitValue(field[i + 2]) : -1;
        const int low = i + 3 < field.size() ? HexDigitValue(field[i + 3]) : -1;
        if (high < 0 || low < 0)
            throw std::runtime_error(where + ": \\x needs two hexadecimal digits");
        // "\x41" gives 4 * 16 + 1 = 65, the letter A. The jump of 3 plus the loop's own step
        // passes all four characters.
        out += char(high * 16 + low);
        i += 3;
    }
    return out;
}

}  // namespace

std::vector<CaseRow> ReadCaseTable(const std::string& name)
{
    const std::string path = std::string(MEROVIN_TABLES_DIR) + "/" + name;
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read the table " + path);
    std::vector<CaseRow> rows;
    std::string line;
    // Skipped lines are counted too, so an error names the line as an editor shows it.
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::string where = path + ":" + std::to_string(number);
        CaseRow row;
        size_t start = 0;
        // The line is split before its fields are unescaped, so \x7C puts a "|" into a field
        // without ending it. Empty fields are kept: "a||b" makes three.
        for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
            row.push_back(Unescaped(line.substr(start, bar - start), where));
        row.push_back(Unescaped(line.substr(start), where));
        rows.push_back(std::move(row));
    }
    if (rows.empty())
        throw std::runtime_error("the table " + path + " holds no case");
    return rows;
}

std::string BytesOfHex(const std::string& hex)
{
    std::istringstream in(hex);
    std::string pair, bytes;
    // Extraction skips white space, so blank input gives no bytes, while "0130" without a space is
    // one group of four and throws.
    while (in >> pair) {
        if (pair.size() != 2 || HexDigitValue(pair[0]) < 0 || HexDigitValue(pair[1]) < 0)
            throw std::runtime_error("not a byte in hexadecimal: \"" + pair + "\" in \"" + hex + "\"");
        bytes += char(HexDigitValue(pair[0]) * 16 + HexDigitValue(pair[1]));
    }
    return bytes;
}
