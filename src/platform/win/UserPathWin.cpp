// A file the user named, read on Windows: opened once, without following it
// onto a device (only a disk file is read), checked on that handle.
// A secret that must be the user's alone is not read on Windows yet: whether
// anyone else may read it is a question for its access control list, which
// this build does not ask (nothing in it reads a secret: serve is not there).
#include "platform/UserPath.h"

#include <windows.h>

#include <cerrno>

#include "platform/win/WinText.h"

namespace platform {

Result<std::string> ReadUserFile(const std::string& path, size_t maxBytes, FileReaders readers)
{
    if (readers == FileReaders::OwnerOnly)
        return Failure{path + ": a file that only its owner may read cannot be checked on Windows yet"};
    HANDLE h = CreateFileW(win::Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return std::string();
        return Failure{path + ": " + win::SystemErrorText(code), EIO};
    }
    struct Closer {
        HANDLE h;
        ~Closer() { CloseHandle(h); }
    } closer{h};
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info)
        || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return Failure{path + ": not a regular file", EINVAL};
    const uint64_t size = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > maxBytes)
        return Failure{path + ": larger than " + std::to_string(maxBytes) + " bytes", EFBIG};
    std::string text(size_t(size), '\0');
    size_t got = 0;
    while (got < text.size()) {
        DWORD n = 0;
        if (!ReadFile(h, text.data() + got, DWORD(text.size() - got), &n, nullptr))
            return Failure{path + ": " + win::SystemErrorText(GetLastError()), EIO};
        if (n == 0)
            break;
        got += n;
    }
    text.resize(got);
    return text;
}

}  // namespace platform
