// Replacing a file's contents so that a full disk, a crash or a power cut
// leaves the old contents or the new ones, never a file cut short.
#pragma once
#include <string>

#include "platform/Result.h"

namespace platform {

// Writes text to a new file beside the target (under a name nobody can
// guess), flushes it to the disk and renames it over the target, which keeps
// its permission bits (and owner, where the process may set it); every step
// goes through the directory's descriptor. When path is a symbolic link that
// may be followed (platform/UserPath: not another user's link in a shared
// sticky directory), the file it points to is replaced and the link stays as
// it was. Only a regular file is replaced. Fails, the reason naming the path
// or the new file and the step, when any step failed; the target is then
// untouched and the new file is removed.
Status ReplaceFileContents(const std::string& path, const std::string& text);

// A new file at path that nobody else may read (mode 0600 whatever the
// umask), holding text, flushed to the disk. Fails with EEXIST when
// something is there already, which is left as it was; a file that could
// not be written whole is removed.
Status CreateOwnerOnlyFile(const std::string& path, const std::string& text);

// The file that path names after following symbolic links (a link whose
// target does not exist yet names that target). path itself when it is no link.
std::string LinkTarget(const std::string& path);

}  // namespace platform
