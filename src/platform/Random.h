// Bytes nobody can guess, from the kernel's random source.
#pragma once
#include <cstddef>
#include <string>

#include "platform/Result.h"

namespace platform {

// count bytes from getrandom(); fails only when the kernel cannot give them.
Result<std::string> RandomBytes(size_t count);

// count random bytes written as 2 * count lower-case hexadecimal digits.
Result<std::string> RandomHex(size_t count);

}  // namespace platform
