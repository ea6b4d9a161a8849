// The timed log file on Windows: opened for appending without following a
// reparse point at its name, checked on its handle to be a disk file with one
// name, and rotated by renaming it through a handle of the file itself, so
// that only the file written here is ever moved. A device's name (NUL, COM1)
// is never opened: opening a COM port would raise its modem lines.
#include "platform/TimedLogFile.h"

#include <windows.h>

#include <cwctype>
#include <vector>

#include "platform/win/WinText.h"

namespace platform {
namespace {

HANDLE AsHandle(void* file) { return static_cast<HANDLE>(file); }

Failure SystemFailure(DWORD code) { return {win::SystemErrorText(code), int(code)}; }

// The name as the system reads it: a relative one from the working
// directory, a device's name in the device space (\\.\NUL); empty when the
// system does not read it at all.
std::wstring FullPath(const std::string& path)
{
    const std::wstring wide = win::Wide(path);
    std::vector<wchar_t> full(MAX_PATH);
    for (;;) {
        const DWORD n = GetFullPathNameW(wide.c_str(), DWORD(full.size()), full.data(), nullptr);
        if (n == 0)
            return {};
        if (n < full.size())
            return std::wstring(full.data(), n);
        full.resize(n);
    }
}

// Whether the full name is a device's rather than a file's on a drive or a
// share: \\.\X, or \\?\X that is neither \\?\C:\ nor \\?\UNC\.
bool DeviceSpace(const std::wstring& full)
{
    if (full.rfind(L"\\\\.\\", 0) == 0)
        return true;
    if (full.rfind(L"\\\\?\\", 0) != 0)
        return false;
    const std::wstring rest = full.substr(4);
    const bool drive = rest.size() >= 3 && std::iswalpha(rest[0]) && rest[1] == L':' && rest[2] == L'\\';
    return !drive && _wcsnicmp(rest.c_str(), L"UNC\\", 4) != 0;
}

// Whether the file at `path` (a link itself, not where it leads) is the file
// the handle holds.
bool StandsAt(HANDLE mine, const std::wstring& path)
{
    HANDLE named
        = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    const bool same = GetFileInformationByHandle(mine, &a) && GetFileInformationByHandle(named, &b)
        && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh
        && a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(named);
    return same;
}

// Renames the file the handle holds to `to`, replacing what is there,
// through a handle of that same file that may rename it (the one that
// writes holds no more than it needs).
Status RenameHeldFile(HANDLE mine, const std::wstring& to)
{
    HANDLE renamer = ReOpenFile(mine, DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (renamer == INVALID_HANDLE_VALUE)
        return SystemFailure(GetLastError());
    const size_t bytes = to.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = DWORD(bytes);
    to.copy(info->FileName, to.size());
    const bool renamed = SetFileInformationByHandle(renamer, FileRenameInfo, info, DWORD(buffer.size()));
    const DWORD code = renamed ? 0 : GetLastError();
    CloseHandle(renamer);
    if (!renamed)
        return SystemFailure(code);
    return {};
}

}  // namespace

TimedLogFile::~TimedLogFile()
{
    if (file_)
        CloseHandle(AsHandle(file_));
}

bool TimedLogFile::IsOpen() const { return file_ != nullptr; }

Status TimedLogFile::Open()
{
    const std::wstring full = FullPath(path_);
    if (full.empty())
        return SystemFailure(GetLastError());
    if (DeviceSpace(full))
        return Failure{"a device, not a regular file; not opened"};
    // Appending only: every write goes to the end, whoever else writes.
    // Others may read, write, rename and remove it meanwhile, as on POSIX.
    HANDLE h = CreateFileW(full.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return SystemFailure(GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    std::string refused;
    if (GetFileType(h) != FILE_TYPE_DISK)
        refused = "not a regular file";
    else if (!GetFileInformationByHandle(h, &info))
        refused = win::SystemErrorText(GetLastError());
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        refused = "a symbolic link or junction; not followed";
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        refused = "not a regular file";
    else if (info.nNumberOfLinks > 1)
        refused = "the file has other names (hard links); not written";
    if (!refused.empty()) {
        CloseHandle(h);
        return Failure{refused};
    }
    file_ = h;
    size_ = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return {};
}

Status TimedLogFile::Rotate()
{
    HANDLE mine = AsHandle(file_);
    file_ = nullptr;
    // Only the file written here is moved, and only while it stands at its
    // name; a file someone removed, renamed or put in its place meanwhile is
    // left alone (Open then judges what stands there).
    Status renamed;
    if (StandsAt(mine, FullPath(path_)))
        renamed = RenameHeldFile(mine, FullPath(path_ + ".1"));
    CloseHandle(mine);
    if (!renamed)
        return Failure{"renaming it to " + path_ + ".1 failed (" + renamed.Reason() + ")", renamed.Error()};
    return Open();
}

Status TimedLogFile::Put(const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        DWORD n = 0;
        if (!WriteFile(AsHandle(file_), text.data() + done, DWORD(text.size() - done), &n, nullptr))
            return SystemFailure(GetLastError());
        if (n == 0)
            return Failure{"nothing was written"};
        done += n;
        size_ += n;
    }
    return {};
}

}  // namespace platform
