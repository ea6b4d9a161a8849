// The board's end of the serial line: the master side of a pseudo-terminal.
// The console opens the slave side as its serial port.
//
// The simulator keeps no slave descriptor of its own. The kernel keeps the
// slave's settings while the master is open, so the raw 9600 8N1 settings
// made once at Open() stay in force when the console closes and reopens the
// port; and with no slave of its own open, the master sees the console leave
// (POLLHUP, read gives EIO) and the slave side sees a real hang-up when the
// master is closed.
#pragma once

#include <string>

namespace sim {

class PtyDevice {
public:
    PtyDevice() = default;
    ~PtyDevice();
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    // Opens a new pseudo-terminal with the master non-blocking and the slave
    // set raw, 9600 bit/s, 8 data bits, no parity, 1 stop bit, no echo.
    // Throws std::system_error.
    void Open();
    // Closes the master: whoever has the slave open gets a hang-up.
    void Close();
    bool IsOpen() const { return master_ >= 0; }
    int MasterFd() const { return master_; }
    const std::string& SlavePath() const { return slave_path_; }
    // Bytes written to the master that the slave side has not read yet,
    // or -1 when that cannot be told.
    int UnreadBySlave() const;

private:
    int master_ = -1;
    std::string slave_path_;
};

// Sets a terminal raw, 9600 8N1, no flow control, no echo, reads returning
// as soon as one byte is there. Returns false with errno set on failure.
bool MakeRaw9600(int fd);

// Points the symbolic link `link` at `target`, replacing what is there in
// one step (a new link under a temporary name renamed over the old one).
// Throws std::system_error.
void PointLink(const std::string& link, const std::string& target);
// Removes the link if it is a symbolic link; anything else is left alone.
void RemoveLink(const std::string& link);

}  // namespace sim
