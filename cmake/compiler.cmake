set(LUMENO_SANITIZE "" CACHE STRING "Sanitizers to build with, as -fsanitize takes them")
option(LUMENO_FUZZ "Build the fuzz targets of fuzz/ (needs clang)" OFF)
if(LUMENO_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL Clang)
        message(FATAL_ERROR "The fuzz targets need clang: configure with CC=clang CXX=clang++")
    endif()
    # The libraries carry libFuzzer's coverage hooks; only the fuzz targets link its main.
    set(LUMENO_SANITIZE address,undefined)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

# Without a build type the code is optimised and keeps its assertions and enough debug information for a backtrace.
if(LUMENO_SANITIZE)
    add_compile_options(-O1 -g1 -fno-omit-frame-pointer -fsanitize=${LUMENO_SANITIZE} -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${LUMENO_SANITIZE})
    if(LUMENO_SANITIZE MATCHES address)
        # Compiled into every program: its options for the sanitizer.
        set(LUMENO_SANITIZER_OPTIONS "${CMAKE_CURRENT_LIST_DIR}/sanitizer_options.c")
    endif()
elseif(NOT CMAKE_BUILD_TYPE)
    add_compile_options(-O2 -g1)
endif()

set(LUMENO_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL GNU)
    # g++ 12 reports these inside correct uses of std::string and std::function.
    list(APPEND LUMENO_WARNINGS -Wno-restrict)
    if(LUMENO_SANITIZE)
        list(APPEND LUMENO_WARNINGS -Wno-maybe-uninitialized)
    endif()
endif()

find_program(CCACHE ccache)
if(CCACHE)
    # Relative paths let several checkouts share one cache.
    set(launcher env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${CCACHE})
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()

find_program(MOLD mold)
if(MOLD)
    add_link_options(-fuse-ld=mold)
endif()
add_link_options(LINKER:--as-needed)
# The C++ library comes before the project's archives. Otherwise a shared library's reference to one of its templates,
# such as a string's resize, may be met by whichever archive member holds a copy of it, which the linker then takes in
# whole with the libraries it needs: the analysis program loaded the phone and cryptography libraries at each start.
add_link_options("$<$<LINK_LANGUAGE:CXX>:LINKER:--no-as-needed,-lstdc++,--as-needed>")
