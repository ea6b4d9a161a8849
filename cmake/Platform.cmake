# The platform layer's files for the system being built for: one interface per
# OS concern (src/platform/X.h), its POSIX back end in src/platform/X.cpp and
# its Windows back end in src/platform/win/XWin.cpp. A file without a Windows
# counterpart is either free of the OS (both builds compile it) or a POSIX
# concern that the Windows build leaves out (the list below). The other files
# of src/platform/win (Waitables, WinText, SerialComm, SocketReady) are the
# Windows back end's own helpers.
# Sets MEROVIN_PLATFORM_SOURCES.
file(GLOB MEROVIN_PLATFORM_SOURCES CONFIGURE_DEPENDS src/platform/*.cpp)
if(WIN32)
  file(GLOB windows_sources CONFIGURE_DEPENDS src/platform/win/*.cpp)
  foreach(windows_source ${windows_sources})
    get_filename_component(name ${windows_source} NAME_WE)
    string(REGEX REPLACE "Win$" "" posix_name ${name})
    list(REMOVE_ITEM MEROVIN_PLATFORM_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/${posix_name}.cpp)
  endforeach()
  # POSIX concerns with no Windows back end, left out of the Windows build:
  # - SerialDeviceSpeed: Linux's arbitrary speeds (termios2); the Windows
  #   serial device sets any speed in its DCB;
  # - WakeTimer: the window's timerfd (no window on Windows yet).
  foreach(posix_only SerialDeviceSpeed WakeTimer)
    list(REMOVE_ITEM MEROVIN_PLATFORM_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/${posix_only}.cpp)
  endforeach()
  list(APPEND MEROVIN_PLATFORM_SOURCES ${windows_sources})
endif()
