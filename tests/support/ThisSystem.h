// What a test asks of the system it runs on, one call for every system
// (ThisSystem.cpp for POSIX, windows/ThisSystemWin.cpp for Windows), so that
// one table of cases serves both.
#pragma once
#include <string>

namespace this_system {

// Sets an environment variable; nullptr removes it.
void SetEnvironment(const char* name, const char* value);

// A name that opens a device and never a file: /dev/full; NUL.
std::string DeviceNotAFile();

// The system's own words for a path whose directory is missing: the reason a
// failure to open it gives.
std::string MissingDirectoryReason();

// A new directory that only this user may use, named `prefix` and a random
// tail; empty when none can be made.
std::string MakePrivateDirectory(const std::string& prefix);

// Whether a byte waits on what the platform's waits take (a descriptor; on
// Windows a wait number), after up to ms for one to come.
bool InputWaits(int handle, int ms);

}  // namespace this_system
