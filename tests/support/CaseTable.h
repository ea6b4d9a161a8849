// The tables of cases in tests/tables/, which these tests and
// tests/windows/run-cli.sh (merovin-cli.exe under Wine) both read, so that the
// two systems are tried with the same cases: one case a line, "|" between its
// fields, "#" lines and empty lines left out, \xHH in a field for one byte.
#pragma once
#include <string>
#include <vector>

using CaseRow = std::vector<std::string>;

// The rows of tests/tables/NAME. Throws std::runtime_error when the file
// cannot be read or holds no row, or a field has a \x without two hex digits:
// a table that went missing must fail its tests, not pass them empty.
std::vector<CaseRow> ReadCaseTable(const std::string& name);

// "01 30 49 0D 86" as its bytes; throws std::runtime_error on anything else.
std::string BytesOfHex(const std::string& hex);
