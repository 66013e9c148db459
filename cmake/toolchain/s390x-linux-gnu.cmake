# IBM Z, big-endian (Debian's g++-s390x-linux-gnu, run by qemu-s390x-static).
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(VORN_CROSS_TRIPLE s390x-linux-gnu)
set(VORN_CROSS_QEMU qemu-s390x-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
