# What makes a clean build quick on a small machine (docs/performance.md
# has the figures and where the time goes). Included before any target is made.
#
# - ccache in front of the compiler when the machine has it;
# - for every C++ library and program of the tree, made anywhere below this
#   directory (new ones too: this runs at the end of the configure step):
#   a unity build (its sources compiled a batch at a time, so that the
#   standard library's, Qt's and GoogleTest's headers and templates are
#   parsed and instantiated once a batch instead of once a file), and a
#   precompiled header with the headers most of its files include: the
#   standard library's, Qt's for a target on Qt Widgets, GoogleTest's for a
#   test. Small targets (a program's main) are left as they are.
#
# Each Qt class's moc code is included by the .cpp of its header
# (`#include "moc_UHlav.cpp"` at the end of UHlav.cpp), not compiled in the
# target's mocs_compilation.cpp: that file would include every window header,
# and with them the core's, so that a change to one core header rebuilt it.
#
# -DMEROVIN_FAST_BUILD=OFF compiles every file on its own with its own
# includes, which shows a file that does not include what it uses.
option(MEROVIN_FAST_BUILD "Unity builds and precompiled headers" ON)
option(MEROVIN_CCACHE "Compile through ccache when it is installed" ON)

# ccache, also when CMAKE_CXX_COMPILER_LAUNCHER (or its environment
# variable) names it: with the sloppiness that precompiled headers need
# (the header's own macros, and a .gch made moments before the compile
# that includes it), so that their files are cached too.
find_program(MEROVIN_CCACHE_PROGRAM ccache)
find_program(MEROVIN_ENV_PROGRAM env)
set(_merovin_launcher "${CMAKE_CXX_COMPILER_LAUNCHER}")
if(NOT _merovin_launcher)
  set(_merovin_launcher "$ENV{CMAKE_CXX_COMPILER_LAUNCHER}")
endif()
if(MEROVIN_CCACHE AND MEROVIN_CCACHE_PROGRAM AND MEROVIN_ENV_PROGRAM
   AND (NOT _merovin_launcher OR _merovin_launcher MATCHES "(^|/)ccache$"))
  foreach(lang CXX C)
    set(CMAKE_${lang}_COMPILER_LAUNCHER ${MEROVIN_ENV_PROGRAM}
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        ${MEROVIN_CCACHE_PROGRAM})
  endforeach()
  # The preprocessed text names the precompiled header, for ccache's
  # preprocessor mode (its direct mode hashes the .gch itself).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND MEROVIN_FAST_BUILD)
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess>)
  endif()
endif()

# The headers a precompiled header holds, by what the target builds on.
set(MEROVIN_PCH_STD
  <algorithm> <array> <atomic> <cerrno> <chrono> <cstdint> <cstdio> <cstdlib> <cstring> <deque>
  <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string> <string_view>
  <utility> <vector>)
set(MEROVIN_PCH_QT
  <QApplication> <QCheckBox> <QGroupBox> <QLabel> <QLineEdit> <QPushButton> <QRadioButton>
  <QString> <QTabWidget> <QTimer> <QWidget>)
set(MEROVIN_PCH_GTEST <gtest/gtest.h>)
# A target with fewer C++ sources than this gains less from its own
# precompiled header than making it costs.
set(MEROVIN_PCH_LEAST_SOURCES 3)

# Whether target (or a library of this tree it links, at any depth) links lib.
function(_merovin_links target lib out)
  set(seen "")
  set(queue ${target})
  set(found FALSE)
  while(queue)
    list(POP_FRONT queue t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    if(t STREQUAL lib)
      set(found TRUE)
      break()
    endif()
    get_target_property(imported ${t} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(libs ${t} LINK_LIBRARIES)
    get_target_property(ilibs ${t} INTERFACE_LINK_LIBRARIES)
    foreach(l IN LISTS libs ilibs)
      if(l AND TARGET ${l})
        list(APPEND queue ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(_merovin_speed_up target)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
    return()
  endif()
  get_target_property(imported ${target} IMPORTED)
  if(imported)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
  list(LENGTH sources count)
  if(count LESS 2)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
  if(count LESS MEROVIN_PCH_LEAST_SOURCES)
    return()
  endif()
  set(headers ${MEROVIN_PCH_STD})
  _merovin_links(${target} Qt6::Widgets qt)
  if(qt)
    list(APPEND headers ${MEROVIN_PCH_QT})
  endif()
  _merovin_links(${target} GTest::gtest gtest)
  if(gtest)
    list(APPEND headers ${MEROVIN_PCH_GTEST})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

function(_merovin_speed_up_directory dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    _merovin_speed_up(${t})
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d IN LISTS subdirs)
    _merovin_speed_up_directory(${d})
  endforeach()
endfunction()

if(MEROVIN_FAST_BUILD)
  cmake_language(DEFER DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} CALL _merovin_speed_up_directory ${CMAKE_CURRENT_SOURCE_DIR})
endif()
