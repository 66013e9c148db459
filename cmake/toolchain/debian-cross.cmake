# Cross build with one of Debian's cross compilers (g++-<triple>), the
# results run through qemu-user-static.  Included by the per-target files
# beside this one, which set VORN_CROSS_TRIPLE and VORN_CROSS_QEMU first.
#
#   cmake -S . -B build-aarch64 \
#       -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${VORN_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VORN_CROSS_TRIPLE}-g++)

# Debian installs the target's libraries and headers under /usr/<triple>
# and its multiarch packages under /usr/lib/<triple>.
set(CMAKE_FIND_ROOT_PATH /usr/${VORN_CROSS_TRIPLE} /usr/lib/${VORN_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# This machine cannot start foreign binaries itself: CTest (and test
# discovery) run them through the emulator, which finds the target's
# dynamic loader and libraries under -L.
find_program(VORN_QEMU ${VORN_CROSS_QEMU} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VORN_QEMU} -L /usr/${VORN_CROSS_TRIPLE})
