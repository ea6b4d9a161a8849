# What makes a clean build quick on a small machine (docs/performance.md
# has the figures and where the time goes). Included before any target is made.
#
# - ccache in front of the compiler when the machine has it;
# - for every C++ library and program of the tree, made anywhere below this
#   directory (new ones too: this runs at the end of the configure step), a
#   unity build: its sources compiled a batch at a time, so that the standard
#   library's, Qt's and GoogleTest's headers and templates are parsed and
#   instantiated once a batch instead of once a file;
# - a precompiled header of Qt Widgets' headers for the targets on Qt, of
#   GoogleTest's for the tests, of both for the tests on Qt: the heaviest
#   headers of the tree (a window file spent 3 to 4 s of its 4 to 5 s in Qt's
#   headers). Each is made once, by the first target of its kind, and used by
#   the others (REUSE_FROM). The standard library's headers alone do not pay
#   for their own: making that header took longer than the batches saved.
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

# Files a unity batch holds: the core's 44 files took 52 s of processor time
# in batches of 8 and 37 s in batches of 16. A change to one file recompiles
# its batch, so a larger batch makes the clean build quicker and an
# incremental one slower.
set(MEROVIN_UNITY_BATCH 16 CACHE STRING "Files compiled together in a unity build")

# The headers a precompiled header holds, by what the target builds on.
set(MEROVIN_PCH_STD <algorithm> <functional> <memory> <string> <vector>)
set(MEROVIN_PCH_QT
  <QApplication> <QCheckBox> <QGroupBox> <QLabel> <QLineEdit> <QPushButton> <QRadioButton>
  <QString> <QTabWidget> <QTimer> <QWidget>)
set(MEROVIN_PCH_GTEST <gtest/gtest.h>)
# The first target of each kind (qt, gtest, qt-gtest) makes the header
# (global property MEROVIN_PCH_OWNER_<kind>), the others use it.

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
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
  list(LENGTH sources count)
  if(count EQUAL 0)
    return()
  endif()
  if(count GREATER 1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${MEROVIN_UNITY_BATCH})
  endif()
  # moc reads the target's own headers only; none of the libraries it links
  # generates one. Without this the window's moc step, and with it every
  # window file, waited until the core library was compiled and archived.
  get_target_property(automoc ${target} AUTOMOC)
  if(automoc)
    set_target_properties(${target} PROPERTIES AUTOGEN_ORIGIN_DEPENDS OFF)
  endif()
  _merovin_links(${target} Qt6::Widgets qt)
  _merovin_links(${target} GTest::gtest gtest)
  set(kind "")
  set(headers ${MEROVIN_PCH_STD})
  if(qt)
    list(APPEND kind qt)
    list(APPEND headers ${MEROVIN_PCH_QT})
  endif()
  if(gtest)
    list(APPEND kind gtest)
    list(APPEND headers ${MEROVIN_PCH_GTEST})
  endif()
  if(NOT kind)
    return()
  endif()
  list(JOIN kind - kind)
  get_property(owner GLOBAL PROPERTY MEROVIN_PCH_OWNER_${kind})
  if(owner)
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${owner})
  else()
    target_precompile_headers(${target} PRIVATE ${headers})
    set_property(GLOBAL PROPERTY MEROVIN_PCH_OWNER_${kind} ${target})
  endif()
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
