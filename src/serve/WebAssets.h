// The browser console's page, built into the program (cmake/EmbedWeb.cmake
// turns src/web into a source file), so that it is served as shipped and
// never read from a directory that someone may change.
#pragma once
#include <cstddef>
#include <string_view>

namespace serve {

struct WebAsset {
    const char* path;         // "/" for the page itself
    const char* contentType;
    std::string_view body;
};

extern const WebAsset WebAssets[];
extern const size_t WebAssetCount;

}  // namespace serve
