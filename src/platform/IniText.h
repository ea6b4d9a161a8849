// The INI text of the settings file: [sections] and key=value lines, read and
// changed as text. Section and key names match regardless of letter case.
#pragma once
#include <optional>
#include <string>
#include <vector>

// One key=value line of the text, under the section it stands in.
struct IniEntry {
    std::string section;
    std::string key;
    std::string value;  // surrounding blanks removed
};

// Every key line of the text, in order: the text parsed once.
std::vector<IniEntry> IniEntries(const std::string& text);

// The value of the first entry of that section and key, or nullopt.
std::optional<std::string> IniLookup(
    const std::vector<IniEntry>& entries, const std::string& section, const std::string& key);

// The key's value with surrounding blanks removed, or nullopt when no section
// of that name holds the key. Every section of the name counts; the first
// line of the key wins. Lines starting with ";" or "#" are comments.
std::optional<std::string> IniValue(const std::string& text, const std::string& section, const std::string& key);

// The text with the key set to value: the key's line is replaced where it
// stands (keeping the key's spelling); a new key goes to the end of its
// section, a new section ([section] as spelled here) to the end of the text.
// All other lines stay byte for byte; every line ends with a line end, in the
// style (LF or CR LF) of the text's first line.
std::string IniWithValue(
    const std::string& text, const std::string& section, const std::string& key, const std::string& value);

// A value as an integer: decimal with an optional sign, or hexadecimal after
// "0x"/"0X", within the 32-bit signed range; false for anything else.
bool IniInteger(const std::string& text, int& value);

// Whether two section or key names match, as the parser matches them
// (regardless of letter case).
bool IniNamesMatch(const std::string& a, const std::string& b);

// One line of the text that means something to the parser.
struct IniLine {
    enum Kind { Section, Key, Unreadable } kind;  // Unreadable: neither [section] nor key=value
    int number;                                   // 1-based
    std::string section;                          // the section it stands in (its own name for a header)
    std::string key;                              // Key: the key as spelled
    std::string text;                             // Unreadable: the line, blanks trimmed
};
// The section headers, keys and unreadable lines of the text, in order;
// blank lines and comments are left out.
std::vector<IniLine> IniLines(const std::string& text);
