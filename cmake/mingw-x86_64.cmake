# Cross-compiling for 64-bit Windows with mingw-w64 (posix thread model, which
# has std::thread and std::mutex). Test programs run under 64-bit Wine.
#   cmake -S . -B build-win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake \
#         -DVELMORA_FFMPEG_PREFIX=<prefix of VELMORA_FFMPEG_ARCH=x86_64 scripts/build-ffmpeg-mingw>
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# SSE2 is part of x86_64 and its doubles are computed there already: no
# flags are needed for the rounding the i686 build asks for.

# The runtime goes into each binary: the DLL needs only system DLLs and
# FFmpeg's.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")

# Wine starts a 64-bit program with its 64-bit loader; the prefix must be a
# 64-bit one (WINEARCH=win64).
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
