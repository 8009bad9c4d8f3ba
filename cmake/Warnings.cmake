option(FDF_WERROR "Treat warnings as errors" OFF)
add_compile_options(-Wall -Wextra)
if(FDF_WERROR)
  add_compile_options(-Werror)
endif()
# GCC 12 at -O3 takes a string literal joined to a std::string ("/" + name) for a copy between
# overlapping buffers (GCC bug 105329); the warning is false there and nowhere else useful to us.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
endif()
