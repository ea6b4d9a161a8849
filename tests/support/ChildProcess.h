// A program of the build run as a child of the test: its standard input and
// output on pipes, signals, and its end awaited with a time limit. Killed
// when the object goes if it is still running.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ProgramRun.h"  // BuiltProgram

class ChildProcess {
public:
    // args[0] is the program's path; its standard error goes to stderrFile
    // when one is named, else where the test's goes.
    explicit ChildProcess(std::vector<std::string> args, const std::string& stderrFile = {});
    // The same with its standard error on its standard output, so that
    // Line() waits for what it says there too.
    struct StderrWithStdout { };
    ChildProcess(std::vector<std::string> args, StderrWithStdout);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool ok() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    void CloseStdin();
    // Stops reading its standard output: its next writes there fail (EPIPE),
    // as under a pipe whose reader has gone.
    void CloseStdout();
    void Signal(int sig);

    // One line of standard output, or nothing after the time is up.
    std::optional<std::string> Line(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

    // Exit status once the program has ended (128 + the signal's number when
    // a signal ended it), or -1 after the time is up.
    int Wait(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

private:
    void Spawn(std::vector<std::string> args, const std::string& stderrFile, bool stderrWithStdout);

    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string buffer_;
};
