# Cross-build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64,
# mingw-w64-x86-64-dev). The posix-thread compiler is the one whose C++
# library has std::mutex and std::thread.
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MT_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MT_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MT_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MT_MINGW_PREFIX}-windres)
set(CMAKE_AR ${MT_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${MT_MINGW_PREFIX}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${MT_MINGW_PREFIX}-objdump CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${MT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
