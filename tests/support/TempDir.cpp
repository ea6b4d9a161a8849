// A fresh private directory for one test, removed when the test ends.
#include "TempDir.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "ThisSystem.h"

// dir_ is either the directory just made or the constructor throws, and then no destructor runs,
// so remove_all is not reached with an empty name.
TempDir::TempDir()
{
    const std::string prefix = (std::filesystem::temp_directory_path() / "merovin-test-").string();
    dir_ = this_system::MakePrivateDirectory(prefix);
    if (dir_.empty())
        throw std::runtime_error("no private directory could be made as " + prefix + "...");
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // An empty or unopened file inserts nothing and only sets the failbit of s; str() still
    // returns "".
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<std::string> NamesIn(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // directory_iterator promises no order, and tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}
