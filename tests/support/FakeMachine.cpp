// The fake machine's tree: sysfs entries, device nodes, /proc entries.
#include "FakeMachine.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>

namespace fakemachine {

void Write(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
}

void Link(const fs::path& link, const fs::path& target)
{
    fs::create_directories(link.parent_path());
    // Worked out from the text of the paths alone, so the target need not exist yet. From
    // sys/class/tty/ttyS0 to sys/devices/a/tty/ttyS0 the link reads ../../devices/a/tty/ttyS0.
    fs::create_directory_symlink(target.lexically_relative(link.parent_path()), link);
}

std::string LockLine(int pid, const std::string& path, const char* waiter)
{
    struct stat st { };
    ::stat(path.c_str(), &st);
    // A lock is named by the file's inode and the device of the file system holding it, st_dev, in
    // hexadecimal.
    char line[160];
    std::snprintf(line, sizeof line, "1: %sFLOCK  ADVISORY  WRITE %d %02x:%02x:%llu 0 EOF", waiter, pid,
        major(st.st_dev), minor(st.st_dev), (unsigned long long)st.st_ino);
    return line;
}

std::string ConsoleLine(const std::string& name, const std::string& path)
{
    struct stat st { };
    ::stat(path.c_str(), &st);
    // Here the numbers are those of the device itself, st_rdev, in decimal. stat follows links, so
    // a node made by AddNode gives its pseudo-terminal's numbers.
    return name + "                -W- (EC  p a)    " + std::to_string(major(st.st_rdev)) + ":"
        + std::to_string(minor(st.st_rdev));
}

}  // namespace fakemachine

using namespace fakemachine;

// The tty's directory lies below its device and links back to it, and the class entry leads to
// that directory. Without a type no type file is made.
void FakeMachine::AddTty(const std::string& name, const fs::path& device, const char* type)
{
    const fs::path tty = device / "tty" / name;
    fs::create_directories(tty);
    Link(tty / "device", device);
    if (type)
        Write(tty / "type", type);
    Link(sys / "class" / "tty" / name, tty);
}

// Call it once for a device: making a link that already exists throws.
void FakeMachine::SetDriver(const fs::path& device, const std::string& bus, const std::string& driver)
{
    const fs::path d = sys / "bus" / bus / "drivers" / driver;
    fs::create_directories(d);
    Link(device / "driver", d);
    fs::create_directories(sys / "bus" / bus);
    Link(device / "subsystem", sys / "bus" / bus);
}

void FakeMachine::AddNode(const std::string& name, const std::string& ptyPath)
{
    fs::create_directories(dev);
    fs::create_symlink(ptyPath, dev / name);
}

void FakeMachine::AddProcess(int pid, const std::string& program, const fs::path& openFile)
{
    // Write makes the process's directory on the way. A second call with the same pid throws at
    // the descriptor link.
    Write(proc / std::to_string(pid) / "comm", program);
    fs::create_directories(proc / std::to_string(pid) / "fd");
    fs::create_symlink(openFile, proc / std::to_string(pid) / "fd" / "3");
}
