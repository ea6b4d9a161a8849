# Read by cpack before it makes a package: a Debian package is made only from
# a tree configured for one (installing under /usr, with the man pages).
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_MEROVIN_PACKAGE_READY)
  message(FATAL_ERROR
    "This build tree installs under ${CPACK_PACKAGING_INSTALL_PREFIX} (man pages: ${CPACK_MEROVIN_MAN_PAGES}); "
    "a Debian package installs under /usr with its man pages. Make it with scripts/package.sh, "
    "or configure this tree with -DCMAKE_INSTALL_PREFIX=/usr -DMEROVIN_MAN_PAGES=ON and build it again.")
endif()
