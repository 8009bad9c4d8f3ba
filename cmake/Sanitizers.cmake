# FDF_SANITIZE: "" (none), "address" (ASan + UBSan) or "thread" (TSan).
set(FDF_SANITIZE "" CACHE STRING "Sanitizer build: address or thread")
if(FDF_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(FDF_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT FDF_SANITIZE STREQUAL "")
  message(FATAL_ERROR "FDF_SANITIZE must be empty, address or thread")
endif()
if(NOT FDF_SANITIZE STREQUAL "")
  # What the sanitizers catch does not need -O2, and their reports need only line tables: both
  # make the instrumented build much cheaper. Given after the build type's -O2 -g, these win.
  add_compile_options(-O1 -g1)
endif()

# FDF_FUZZ: libFuzzer harnesses (tests/fuzz) with Clang. Everything is instrumented for the
# fuzzer's coverage and checked by ASan + UBSan; only the harnesses link the fuzzer's driver.
option(FDF_FUZZ "Build the libFuzzer harnesses (Clang only)" OFF)
if(FDF_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "FDF_FUZZ needs Clang (e.g. -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14)")
  endif()
  if(NOT FDF_SANITIZE STREQUAL "")
    message(FATAL_ERROR "FDF_FUZZ brings its own sanitizers; leave FDF_SANITIZE empty")
  endif()
  # Optimised as before, for the executions per second; line tables are enough for a report.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined -g1)
  add_link_options(-fsanitize=address,undefined)
endif()
