// Runs one of the built programs (merovin-cli, boardsim) to its end and keeps
// what it printed and its exit status.
#pragma once
#include <string>
#include <vector>

struct ProgramResult {
    int status = -1;  // exit status; 128 + signal when killed; -1 when it could not be run
    std::string out;  // standard output
    std::string err;  // standard error
};

// The program of that name in the build directory (the parent of the
// directory the running test program is in), or "" when it is not there.
std::string BuiltProgram(const std::string& name);

// A helper program of the tests, beside the running test program; "" when
// it is not there.
std::string TestProgram(const std::string& name);

// Runs it with these arguments and standard input from /dev/null, killing it
// after timeoutMs. With stdoutFile its standard output goes to that file
// (e.g. /dev/full) and out stays empty.
ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& args, int timeoutMs = 20000,
    const std::string& stdoutFile = "");

// The lines of a program's output, without their line ends.
std::vector<std::string> Lines(const std::string& text);
