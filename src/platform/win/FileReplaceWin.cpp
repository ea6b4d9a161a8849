// Replacing a file's contents in one step on Windows: the new text is written
// to a file beside the target under a name nobody can guess, flushed to the
// disk (FlushFileBuffers), and moved over the target with MoveFileExW
// (MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH), which returns when the
// move is on the disk. A failed step leaves the target as it was and removes
// the new file.
#include "platform/FileReplace.h"

#include <windows.h>

#include "platform/Random.h"
#include "platform/win/WinText.h"

namespace platform {
namespace {

Failure StepFailed(const std::string& path, const std::string& step, DWORD code)
{
    return {path + ": " + step + " failed (" + win::SystemErrorText(code) + ")", int(code)};
}

}  // namespace

Status ReplaceFileContents(const std::string& path, const std::string& text)
{
    const std::wstring target = win::Wide(path);
    // Only a regular file is replaced: never a directory, a device or a link.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES
        && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)))
        return Failure{path + ": not a regular file; it is not replaced"};

    const Result<std::string> random = RandomHex(8);
    if (!random)
        return Failure{path + ": " + random.Reason()};
    const size_t slash = path.find_last_of("\\/");
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string fresh = dir + "." + name + "." + *random + ".new";
    const std::wstring freshWide = win::Wide(fresh);

    HANDLE h = CreateFileW(freshWide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return StepFailed(path, "creating the new file beside it", GetLastError());
    size_t written = 0;
    DWORD code = 0;
    while (written < text.size() && code == 0) {
        DWORD n = 0;
        if (!WriteFile(h, text.data() + written, DWORD(text.size() - written), &n, nullptr))
            code = GetLastError();
        written += n;
    }
    const char* step = code ? "writing" : nullptr;
    if (!step && !FlushFileBuffers(h)) {
        code = GetLastError();
        step = "flushing to the disk";
    }
    CloseHandle(h);
    if (!step && !MoveFileExW(freshWide.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        code = GetLastError();
        step = "moving the new file over it";
    }
    if (step) {
        DeleteFileW(freshWide.c_str());
        return StepFailed(path, step, code);
    }
    return {};
}

}  // namespace platform
