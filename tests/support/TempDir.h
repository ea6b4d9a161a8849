// A fresh private directory for one test, removed with everything in it when
// the test ends; reading and writing a whole file in it.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

class TempDir {
public:
    // Throws std::runtime_error when no directory can be made.
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Dir() const { return dir_; }
    // dir/name; name may hold further separators.
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

// The file's bytes ("" when it cannot be read), and a file made of these bytes.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
// The names in a directory, sorted, so that a file left over shows.
std::vector<std::string> NamesIn(const std::string& dir);
