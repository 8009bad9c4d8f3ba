# Cross-compiling for Windows with MinGW-w64's posix-thread compilers, for
# scripts/build-windows.sh; included by the toolchain file of each architecture, which sets
# CMAKE_SYSTEM_PROCESSOR and FDF_MINGW_TRIPLE first.
set(CMAKE_SYSTEM_NAME Windows)
find_program(CMAKE_C_COMPILER NAMES ${FDF_MINGW_TRIPLE}-gcc-posix ${FDF_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${FDF_MINGW_TRIPLE}-g++-posix ${FDF_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${FDF_MINGW_TRIPLE}-windres)
find_program(FDF_MINGW_OBJCOPY NAMES ${FDF_MINGW_TRIPLE}-objcopy)
set(CMAKE_FIND_ROOT_PATH /usr/${FDF_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
