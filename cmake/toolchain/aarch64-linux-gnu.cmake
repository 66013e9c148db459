# 64-bit Arm (Debian's g++-aarch64-linux-gnu, run by qemu-aarch64-static).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VORN_CROSS_TRIPLE aarch64-linux-gnu)
set(VORN_CROSS_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
