// What the Windows back end needs of text: the core's UTF-8 to the UTF-16
// that every system call takes and back, and the system's own words for an
// error (FormatMessageW), as the user reads them.
#pragma once
#include <string>

namespace platform::win {

std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);
std::string Utf8(const wchar_t* wide, size_t length);

// "The system cannot find the file specified." for ERROR_FILE_NOT_FOUND;
// "error N" when the system has no text for the code.
std::string SystemErrorText(unsigned long code);

}  // namespace platform::win
