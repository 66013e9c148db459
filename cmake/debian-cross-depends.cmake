# Run by cpack for a cross-built package (CPACK_PROJECT_CONFIG_FILE): sets
# Depends from the binary itself, since dpkg-shlibdeps cannot look up a
# foreign architecture's libraries.  Only glibc may be linked dynamically:
# its symbol versions are its release numbers, so a binary that needs
# GLIBC_2.34 at most runs with libc6 (>= 2.34), which is what dpkg-shlibdeps
# would derive from libc6's symbols file.  Any other shared library stops
# the packaging, as its minimum version cannot be known here.
execute_process(COMMAND ${CPACK_VORN_READELF} --wide --dynamic --version-info ${CPACK_VORN_BINARY}
  OUTPUT_VARIABLE elf RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${CPACK_VORN_READELF} failed on ${CPACK_VORN_BINARY}")
endif()

string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]]*\\]" needed "${elf}")
foreach(entry IN LISTS needed)
  string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" lib "${entry}")
  if(NOT lib MATCHES "^(libc\\.so\\.6|libm\\.so\\.6|ld-linux-[-a-z0-9_]+\\.so\\.[0-9]+)$")
    message(FATAL_ERROR "${CPACK_VORN_BINARY} needs ${lib}: link the C++ runtime "
      "statically (-static-libstdc++ -static-libgcc) for a cross-built package")
  endif()
endforeach()

string(REGEX MATCHALL "Name: GLIBC_[^ \n]*" versions "${elf}")
set(glibc 0)
foreach(v IN LISTS versions)
  string(REPLACE "Name: GLIBC_" "" v "${v}")
  if(NOT v MATCHES "^[0-9]+(\\.[0-9]+)*$")
    message(FATAL_ERROR "${CPACK_VORN_BINARY} needs glibc's GLIBC_${v}: no version known for it")
  endif()
  if(v VERSION_GREATER glibc)
    set(glibc ${v})
  endif()
endforeach()
if(glibc)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${glibc})")
endif()
