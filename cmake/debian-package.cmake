# The Debian package, built by "cpack -G DEB" from a configured build tree
# (scripts/release.sh --deb does it in one step).  It holds what "cmake --install"
# installs, under /usr.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorn-log-fmt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "cut the head off JSON log lines and re-indent the payload")
set(CPACK_PACKAGE_DESCRIPTION
"vorn-log-fmt reads a log stream on standard input whose lines are a head
(time stamp, level, pod or service name) followed by a JSON payload. It
writes the payload to standard output and drops the head or writes it to
standard error. With -p it re-indents each valid payload without changing
one byte of any token, and copies lines without JSON and lines whose
payload is not valid JSON unchanged. It works line by line behind a slow
producer in bounded memory.")
set(VORN_PACKAGE_MAINTAINER "vorn-log-fmt maintainers <maintainers@vorn-log-fmt.invalid>"
  CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VORN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The binary is stripped as Debian's binaries are.
set(CPACK_STRIP_FILES ON)
if(NOT CMAKE_CROSSCOMPILING)
  # Depends is worked out from the binary's shared libraries (dpkg-shlibdeps,
  # from dpkg-dev).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # dpkg-shlibdeps knows only the libraries of the build machine's own
  # architecture, so a cross build (scripts/release.sh) links the C++ runtime
  # into the binary (-static-libstdc++ -static-libgcc) and Depends on libc6 is
  # read from the binary's glibc symbol versions when cpack runs.
  find_program(VORN_DPKG_ARCHITECTURE dpkg-architecture)
  if(VORN_DPKG_ARCHITECTURE AND VORN_CROSS_TRIPLE)
    execute_process(
      COMMAND ${VORN_DPKG_ARCHITECTURE} -t ${VORN_CROSS_TRIPLE} -qDEB_HOST_ARCH
      OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  set(CPACK_VORN_BINARY ${PROJECT_BINARY_DIR}/tools/vorn-log-fmt/vorn-log-fmt)
  # cpack sees only CPACK_* variables.
  set(CPACK_VORN_READELF ${CMAKE_READELF})
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/debian-cross-depends.cmake)
endif()
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
