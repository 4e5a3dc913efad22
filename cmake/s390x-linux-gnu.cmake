# Cross-builds for 64-bit IBM Z, which is big-endian, with Debian's
# g++-s390x-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
