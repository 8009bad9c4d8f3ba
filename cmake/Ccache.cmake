# Compiles through ccache where the machine has it (nothing is needed without it). Off with
# -DFDF_CCACHE=OFF; a launcher given on the command line is kept.
option(FDF_CCACHE "Compile through ccache when it is installed" ON)
if(FDF_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(FDF_CCACHE_PROGRAM ccache)
  if(FDF_CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER ${FDF_CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${FDF_CCACHE_PROGRAM})
  endif()
endif()
