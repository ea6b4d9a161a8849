# The files of a folder for the system being built for: an OS concern's
# POSIX back end is DIR/X.cpp, and its Windows back end DIR/win/XWin.cpp,
# which replaces it in the Windows build. A file without a Windows
# counterpart is either free of the OS (both builds compile it) or a POSIX
# concern that the Windows build leaves out (POSIX_ONLY). The other files of
# DIR/win (src/platform/win: Waitables, WinText, SerialComm, SocketReady) are the Windows
# back end's own helpers.
#   merovin_system_sources(VAR DIR [POSIX_ONLY NAME...])
function(merovin_system_sources var dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "POSIX_ONLY")
  set(base ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
  file(GLOB sources CONFIGURE_DEPENDS ${base}/*.cpp)
  if(WIN32)
    file(GLOB windows_sources CONFIGURE_DEPENDS ${base}/win/*.cpp)
    foreach(windows_source ${windows_sources})
      get_filename_component(name ${windows_source} NAME_WE)
      string(REGEX REPLACE "Win$" "" posix_name ${name})
      list(REMOVE_ITEM sources ${base}/${posix_name}.cpp)
    endforeach()
    foreach(posix_only ${arg_POSIX_ONLY})
      list(REMOVE_ITEM sources ${base}/${posix_only}.cpp)
    endforeach()
    list(APPEND sources ${windows_sources})
  endif()
  set(${var} ${sources} PARENT_SCOPE)
endfunction()

# The platform layer. Left out of the Windows build: SerialDeviceSpeed,
# Linux's arbitrary speeds (termios2); the Windows serial device sets any
# speed in its DCB.
merovin_system_sources(MEROVIN_PLATFORM_SOURCES src/platform POSIX_ONLY SerialDeviceSpeed)
