// JSON as the tools and serve write it: values are made as text, so that the
// readings keep the digits the board sent.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace words {

// "[a, b]" and {"name": value, ...} of values already formatted as JSON.
std::string JsonArray(const std::vector<std::string>& items);
std::string JsonObject(const std::vector<std::pair<std::string, std::string>>& members);

// A JSON string of the board's 8-bit text: bytes above 127 are taken in the
// board's character set, Windows-1250 (as the window shows them), control
// characters escaped.
std::string JsonString(const std::string& text);
// A JSON string of a name from the machine (a path, a USB string, a process
// name), which Linux keeps as UTF-8: valid UTF-8 as it is, any other byte as
// its Latin-1 character, control characters escaped.
std::string JsonName(const std::string& text);

}  // namespace words
