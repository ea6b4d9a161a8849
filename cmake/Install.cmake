# What `cmake --install` puts where, and the Debian packages `cpack -G DEB`
# makes of it, one a program, so that a box installs only what it runs:
#   merovin           the console window: its translations, desktop entry,
#                     icon and AppStream data (component window);
#   merovin-cli       the command-line tool with serve and its unit, the bash
#                     completion (component cli);
#   merovin-boardsim  the board simulator, for benches and training (component
#                     boardsim).
# Each has its man page, the copyright file and the changelog.
# scripts/package.sh builds them in one go.

# Each program's component, and each component's package.
set(MEROVIN_PROGRAMS merovin boardsim)
set(MEROVIN_COMPONENTS window boardsim)
set(component_of_merovin window)
set(component_of_boardsim boardsim)
set(component_of_merovin-cli cli)
set(package_of_window merovin)
set(package_of_boardsim merovin-boardsim)
set(package_of_cli merovin-cli)
if(TARGET merovin-cli)
  list(APPEND MEROVIN_PROGRAMS merovin-cli)
  list(APPEND MEROVIN_COMPONENTS cli)
endif()

foreach(program IN LISTS MEROVIN_PROGRAMS)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component_of_${program}})
endforeach()
# The window looks for its translations in ../share/merovin/translations from the program.
install(FILES ${MEROVIN_QM_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/merovin/translations COMPONENT window)
install(FILES packaging/merovin.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT window)
install(FILES packaging/merovin.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT window)
install(FILES packaging/org.example.merovin.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT window)
if(TARGET merovin-cli)
  install(FILES packaging/merovin-cli.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME merovin-cli COMPONENT cli)
  # merovin-cli serve as a service, one instance per serial line, run as the
  # system user merovin, which the package's postinst makes from its sysusers.d file.
  install(FILES packaging/merovin-serve@.service DESTINATION lib/systemd/system COMPONENT cli)
  install(FILES packaging/merovin-cli.sysusers DESTINATION lib/sysusers.d RENAME merovin-cli.conf COMPONENT cli)
  configure_file(packaging/merovin-cli.postinst ${CMAKE_CURRENT_BINARY_DIR}/debian-cli/postinst COPYONLY)
  set(CPACK_DEBIAN_CLI_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/debian-cli/postinst)
endif()

# The changelog's newest entry and the AppStream data's newest release name
# the project's version; a version changed in one place only stops here.
file(STRINGS packaging/changelog changelog_top LIMIT_COUNT 1)
string(REGEX MATCH "^merovin \\(([^)]*)\\)" changelog_version "${changelog_top}")
set(changelog_version "${CMAKE_MATCH_1}")
file(READ packaging/org.example.merovin.metainfo.xml metainfo)
string(REGEX MATCH "<release version=\"([^\"]*)\"" metainfo_version "${metainfo}")
set(metainfo_version "${CMAKE_MATCH_1}")
if(NOT changelog_version STREQUAL PROJECT_VERSION OR NOT metainfo_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "The project is version ${PROJECT_VERSION}, but packaging/changelog's newest entry is "
    "'${changelog_version}' and packaging/org.example.merovin.metainfo.xml's newest release '${metainfo_version}': "
    "add an entry for ${PROJECT_VERSION} to both.")
endif()

# Debian keeps a native package's changelog as changelog.gz, compressed without
# a time stamp; made when configuring (again when the changelog changes), so
# that an install needs no target built for it.
find_program(GZIP gzip REQUIRED)
set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
execute_process(COMMAND ${GZIP} -9nc ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog
  OUTPUT_FILE ${changelog_gz} COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS packaging/changelog packaging/org.example.merovin.metainfo.xml)
# Every package keeps them in its own /usr/share/doc/PACKAGE.
foreach(component IN LISTS MEROVIN_COMPONENTS)
  install(FILES packaging/copyright ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package_of_${component}}
          COMPONENT ${component})
endforeach()

# Man pages made from the --help texts by help2man, gzipped as Debian keeps them.
option(MEROVIN_MAN_PAGES "Make man pages from the programs' --help texts (needs help2man)" OFF)
if(MEROVIN_MAN_PAGES)
  find_program(HELP2MAN help2man REQUIRED)
  set(summary_merovin "operator and service console of the display board on a serial line")
  set(summary_boardsim "the display board played on a pseudo-terminal")
  set(summary_merovin-cli "queries and commands to the display board from the command line")
  # The console's help names the settings file in use, which in the build tree
  # is the build tree's; the page shows the one an installed program uses.
  set(help_merovin "--settings='~/.config/merovin/Merovin.ini' --help")
  set(serial_merovin --include=${CMAKE_CURRENT_SOURCE_DIR}/packaging/serial-port.h2m)
  set(serial_merovin-cli ${serial_merovin})
  set(pages "")
  foreach(program IN LISTS MEROVIN_PROGRAMS)
    set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1)
    if(NOT DEFINED help_${program})
      set(help_${program} --help)
    endif()
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
      COMMAND ${HELP2MAN} --no-info --section=1 --version-string=${PROJECT_VERSION}
              "--name=${summary_${program}}" "--help-option=${help_${program}}" ${serial_${program}}
              --output=${page} $<TARGET_FILE:${program}>
      COMMAND ${GZIP} -9nf ${page}
      DEPENDS ${program} packaging/serial-port.h2m
      COMMENT "Man page of ${program}"
      VERBATIM)
    list(APPEND pages ${page}.gz)
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${pages})
  foreach(program IN LISTS MEROVIN_PROGRAMS)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            COMPONENT ${component_of_${program}})
  endforeach()
endif()

set(CPACK_PACKAGE_NAME merovin)
set(CPACK_PACKAGE_VENDOR "The merovin developers")
set(CPACK_PACKAGE_CONTACT "The merovin developers <merovin@example.org>")
# Each package's description, its first line the summary.
string(CONCAT CPACK_DEBIAN_WINDOW_DESCRIPTION
  "Operator and service console for an addressable display board\n"
  "merovin talks to one display board (clock, temperature, two stopwatches,\n"
  "inputs, OUT0, display modes) over an RS-232 serial port at 9600 bit/s and\n"
  "shows it in one window with two pages. The command-line tool and the board\n"
  "simulator are in merovin-cli and merovin-boardsim.")
string(CONCAT CPACK_DEBIAN_CLI_DESCRIPTION
  "Display board queries, commands and service from the command line\n"
  "merovin-cli sends the display board's queries and commands from scripts and\n"
  "timers, and watches it round after round. merovin-cli serve owns a serial\n"
  "line and shares its boards on an MQTT broker, with browsers and with other\n"
  "tools; the unit merovin-serve@.service runs it for each line. No window\n"
  "system is needed.")
string(CONCAT CPACK_DEBIAN_BOARDSIM_DESCRIPTION
  "Simulator of the addressable display board on a pseudo-terminal\n"
  "boardsim plays one display board, or several on one line, on a\n"
  "pseudo-terminal at the real line speed, with faults on demand (no answer,\n"
  "bad checksums, noise, hang-ups), for benches, tests and training without\n"
  "the hardware.")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${MEROVIN_COMPONENTS})
foreach(component IN LISTS MEROVIN_COMPONENTS)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package_of_${component}})
endforeach()
set(CPACK_DEBIAN_PACKAGE_SOURCE merovin)
# Until 1.1.0 one package, merovin, held every program: the packages that took
# its files over replace it, and the window's package recommends them, so that
# an upgrade keeps the programs a 1.0.0 site had.
set(split_from "merovin (<< 1.1.0)")
foreach(upper CLI BOARDSIM)
  set(CPACK_DEBIAN_${upper}_PACKAGE_BREAKS "${split_from}")
  set(CPACK_DEBIAN_${upper}_PACKAGE_REPLACES "${split_from}")
endforeach()
set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS "merovin-cli, merovin-boardsim")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# A Debian package installs under /usr and holds the man pages; a tree made
# for anything else says so when cpack is asked for one (cmake/CPackCheck.cmake).
set(CPACK_MEROVIN_PACKAGE_READY OFF)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" AND MEROVIN_MAN_PAGES)
  set(CPACK_MEROVIN_PACKAGE_READY ON)
endif()
set(CPACK_MEROVIN_MAN_PAGES ${MEROVIN_MAN_PAGES})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/CPackCheck.cmake)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its display plugins (X11, Wayland) at run time, out of sight of dpkg-shlibdeps.
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS qt6-qpa-plugins)
include(CPack)
