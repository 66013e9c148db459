# The defences a distribution builds its own binaries with, on by default in
# every build (docs/packaging.md, "Hardening", gives their cost and the
# reasons):
#
#   position-independent executable   -fPIE, linked -pie (or -static-pie,
#                                     which scripts/release.sh adds)
#   full RELRO, bind now              -Wl,-z,relro,-z,now
#   stack canaries                    -fstack-protector-strong
#   checked libc calls                -D_FORTIFY_SOURCE=3, in the optimised
#                                     configurations (glibc warns without -O)
#   probed stack growth               -fstack-clash-protection
#   branch landing pads               -fcf-protection (x86),
#                                     -mbranch-protection=standard (arm64)
#
# Each option goes in only where the compiler and linker take it (on s390x,
# say, there is no landing-pad option).  A _FORTIFY_SOURCE that the
# builder's CMAKE_CXX_FLAGS give (Debian's is 2) is left as it is; the other
# options come after those flags on the command line, and a packager who
# wants only their own sets VORN_HARDENING=OFF.  The release checks that
# every shipped binary carries each of them (tests/release/artifacts_test.sh).
# A fuzz build has its sanitizers instead, and so has the sanitizer build
# (scripts/reliability.sh turns this off).
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckPIESupported)

if(VORN_FUZZ)
  set(vorn_hardening_default OFF)
else()
  set(vorn_hardening_default ON)
endif()
option(VORN_HARDENING "Build with the hardening options of distributions (cmake/hardening.cmake)"
  ${vorn_hardening_default})
if(NOT VORN_HARDENING)
  return()
endif()

# Position-independent code always; linked -pie unless the linker flags ask
# for a static executable: -static-pie is one already (-pie beside it would
# make it dynamic), and a plain -static one cannot be.
check_pie_supported(OUTPUT_VARIABLE vorn_pie_message LANGUAGES CXX)
if(CMAKE_CXX_LINK_PIE_SUPPORTED)
  add_compile_options(${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  if(NOT CMAKE_EXE_LINKER_FLAGS MATCHES "(^| )-static(-pie)?( |$)")
    add_link_options(${CMAKE_CXX_LINK_OPTIONS_PIE})
  endif()
endif()

foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection
             -mbranch-protection=standard)
  string(MAKE_C_IDENTIFIER "VORN_HAS${flag}" var)
  check_cxx_compiler_flag(${flag} ${var})
  if(${var})
    add_compile_options(${flag})
  endif()
endforeach()

if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
  add_compile_definitions(
    $<$<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>:_FORTIFY_SOURCE=3>)
endif()

set(CMAKE_REQUIRED_LINK_OPTIONS -Wl,-z,relro,-z,now)
check_cxx_source_compiles("int main() { return 0; }" VORN_HAS_RELRO_NOW)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(VORN_HAS_RELRO_NOW)
  add_link_options(-Wl,-z,relro,-z,now)
endif()
