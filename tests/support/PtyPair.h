// A pseudo-terminal pair standing in for a serial port and the board at the
// other end of the cable: the slave's path is the "port" a channel opens, the
// master is the far end the test writes to and reads from.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class PtyPair {
public:
    // Opens the pair with both sides raw (8-bit, no echo, no translation).
    // Throws std::runtime_error when no pseudo-terminal can be had.
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& SlavePath() const { return slavePath; }
    int MasterFd() const { return master; }
    int SlaveFd() const { return slave; }  // the test's own descriptor of the port side

    // Writes all bytes to the master; false when they are not all taken
    // within timeoutMs.
    bool WriteMaster(const std::string& bytes, int timeoutMs = 2000);
    // Reads from the master until `count` bytes have come or timeoutMs passed
    // without any; returns what came.
    std::string ReadMaster(size_t count, int timeoutMs = 2000);
    // Whatever the master can read within timeoutMs (stops at the first quiet gap).
    std::string DrainMaster(int timeoutMs = 50);
    // Waits until at least `count` bytes wait on the port side; false on timeout.
    bool WaitPortInput(size_t count, int timeoutMs = 2000);

    // Closes the far end: to the port side the device has gone away.
    void CloseMaster();
    void CloseSlave();

private:
    int master = -1;
    int slave = -1;
    std::string slavePath;
};
