# Included by each cmake/ARCH-linux-gnu.cmake once it has set
# CMAKE_SYSTEM_PROCESSOR: Debian's g++-ARCH-linux-gnu, its sysroot in
# /usr/ARCH-linux-gnu, and qemu-ARCH (package qemu-user) to run the tests,
# which finds the target's C library and loader in that sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(hotsift_triple ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu)
set(CMAKE_CXX_COMPILER ${hotsift_triple}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${hotsift_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR} -L /usr/${hotsift_triple})
