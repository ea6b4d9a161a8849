// What merovin, merovin-cli and boardsim do alike for the shell: the
// --version line, a usage error's line, and the check at the end that
// standard output was really written (a full disk, a closed pipe).
#pragma once
#include <string>

namespace shell {

constexpr int UsageStatus = 2;  // a command line not understood

// "PROGRAM VERSION" and a line end; the version is the project's.
std::string VersionText(const std::string& program);

// Prints "PROGRAM: WHAT. Try 'PROGRAM --help'." as one line on standard
// error and returns UsageStatus.
int UsageError(const std::string& program, const std::string& what);

// Flushes and closes standard output, as the program's last step. When
// something written to it was lost, says "PROGRAM: write error: REASON" on
// standard error and returns failureStatus if status was 0; else status.
int EndOutput(const std::string& program, int status, int failureStatus = 1);

}  // namespace shell
