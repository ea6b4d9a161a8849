// A fake machine for the port list: sysfs under sys/, device nodes under dev/,
// processes under proc/, all in a temporary directory. Device nodes are links
// to pseudo-terminals standing in for the ports.
#pragma once
#include <filesystem>
#include <string>

#include "TempDir.h"

namespace fakemachine {

namespace fs = std::filesystem;

// The file with this text and a line end, its directories made.
void Write(const fs::path& file, const std::string& text);

// A relative link, as sysfs and udev make them, so that the tree can be read
// wherever it lies.
void Link(const fs::path& link, const fs::path& target);

// The /proc/locks line of a flock on the file at path, as the kernel writes it.
std::string LockLine(int pid, const std::string& path, const char* waiter = "");

// The /proc/consoles line of the device at path under this name.
std::string ConsoleLine(const std::string& name, const std::string& path);

}  // namespace fakemachine

class FakeMachine {
public:
    TempDir dir;
    std::filesystem::path sys = dir.Path("sys");
    std::filesystem::path dev = dir.Path("dev");
    std::filesystem::path proc = dir.Path("proc");

    std::filesystem::path Device(const std::string& rel) const { return sys / "devices" / rel; }

    // A tty of class tty whose device is `device`; its driver is set on the device.
    void AddTty(const std::string& name, const std::filesystem::path& device, const char* type = nullptr);
    void SetDriver(const std::filesystem::path& device, const std::string& bus, const std::string& driver);
    // The device node: a link to a pseudo-terminal standing in for the port.
    void AddNode(const std::string& name, const std::string& ptyPath);
    // A process that has openFile open as its descriptor 3.
    void AddProcess(int pid, const std::string& program, const std::filesystem::path& openFile);
};
