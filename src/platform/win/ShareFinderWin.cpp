// Another program's shared line: on Windows there is none to find, since
// serve (which shares a line) is not part of the Windows build.
#include "platform/ShareFinder.h"

#include <cerrno>

namespace platform {

Result<FoundShare> FindShare(const std::string&, const std::vector<PortHolder>&, const ShareLook&)
{
    return Failure{"no shared line on Windows", ENOENT};
}

std::string ConventionalSharePath(const std::string&, const std::string&) { return {}; }

}  // namespace platform
