# Cross-building for Windows x86_64 on Debian with MinGW-w64 (the "posix"
# thread model of g++-mingw-w64-x86-64-posix, GCC 12: std::thread and
# std::mutex need it; the "win32" model lacks them in GCC 12).
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
# scripts/windows.sh does this, and installs the compiler.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MEROVIN_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MEROVIN_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MEROVIN_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${MEROVIN_MINGW}-windres)

# Libraries and headers come from the MinGW tree only, never from the host's
# /usr; programs (moc, lrelease) from the host. Packages also from the
# prefixes given (CMAKE_PREFIX_PATH: Qt for Windows, scripts/qt-windows.sh),
# which lie outside the MinGW tree. Qt's own build uses this file as well.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${MEROVIN_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
