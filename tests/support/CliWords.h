// merovin-cli's command line from its words, as the program gets them after
// its own name: for the tests of its options and of serve's.
#pragma once
#include <vector>

#include "cli/CliOptions.h"

inline cli::Options ParseCliWords(std::vector<const char*> words)
{
    words.insert(words.begin(), "merovin-cli");
    return cli::ParseArguments(int(words.size()), words.data());
}
