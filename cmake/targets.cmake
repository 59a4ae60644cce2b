# One folder is one target. It holds the folder's sources and those of its topic sub-folders; a sub-folder with a
# CMakeLists.txt of its own is another target.

set(LUMENO_BIN_DIR "${PROJECT_BINARY_DIR}/bin")

# The programs find each other and their data files in one folder, in the build tree and when installed.
set(LUMENO_INSTALL_DIR lib/lumeno)

# The program that the desktop entry starts. It is installed even where its folder forgets to ask.
set(LUMENO_MAIN_PROGRAM Recovery)

function(_lumeno_folder_sources result)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS *.c *.cpp *.h *.ui)
    file(GLOB_RECURSE nested */CMakeLists.txt)
    foreach(listFile IN LISTS nested)
        cmake_path(GET listFile PARENT_PATH folder)
        foreach(source IN LISTS sources)
            cmake_path(IS_PREFIX folder "${source}" isNested)
            if(isNested AND NOT folder STREQUAL CMAKE_CURRENT_SOURCE_DIR)
                list(REMOVE_ITEM sources "${source}")
            endif()
        endforeach()
    endforeach()
    set(${result} ${sources} PARENT_SCOPE)
endfunction()

function(_lumeno_set_up target usesQt)
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_compile_options(${target} PRIVATE ${LUMENO_WARNINGS})
    set_target_properties(${target} PROPERTIES AUTOMOC ${usesQt} AUTOUIC ${usesQt} AUTOGEN_ORIGIN_DEPENDS OFF)
    if(usesQt)
        # The generator's time stamp only knows the files of the previous configuration, so a form added to a folder
        # would get no header until a clean build. Every configuration therefore lets it look at all files again.
        file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp")
    endif()
endfunction()

# lumeno_library(<name> [QT] [LINKS <library>...])
# A static library of everything but main.cpp. QT runs moc and uic.
function(lumeno_library name)
    cmake_parse_arguments(PARSE_ARGV 1 arg QT "" LINKS)
    _lumeno_folder_sources(sources)
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${arg_LINKS})
    _lumeno_set_up(${name} ${arg_QT})
    if(arg_QT)
        # The generator's own dependency list leaves the forms out, so a changed form would keep its old header.
        set(forms ${sources})
        list(FILTER forms INCLUDE REGEX "\\.ui$")
        set_property(TARGET ${name} APPEND PROPERTY AUTOGEN_TARGET_DEPENDS ${forms})
        # A source sees a form through the header that the generator writes during the build, after the build tool
        # has decided what to compile: the folder's sources depend on its forms themselves, so that a changed form
        # is compiled in by the same build.
        if(forms)
            set(compiled ${sources})
            list(FILTER compiled INCLUDE REGEX "\\.cpp$")
            set_property(SOURCE ${compiled} APPEND PROPERTY OBJECT_DEPENDS ${forms})
        endif()
    endif()
endfunction()

# lumeno_program(<name> [INSTALL] [SOURCES <file>...] [LINKS <library>...])
# A program in bin/, made of the folder's main.cpp unless SOURCES says otherwise.
function(lumeno_program name)
    cmake_parse_arguments(PARSE_ARGV 1 arg INSTALL "" "SOURCES;LINKS")
    if(NOT arg_SOURCES)
        set(arg_SOURCES main.cpp)
    endif()
    add_executable(${name} ${arg_SOURCES} ${LUMENO_SANITIZER_OPTIONS})
    target_link_libraries(${name} PRIVATE ${arg_LINKS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${LUMENO_BIN_DIR}")
    _lumeno_set_up(${name} OFF)
    if(arg_INSTALL OR name STREQUAL LUMENO_MAIN_PROGRAM)
        install(TARGETS ${name} RUNTIME DESTINATION ${LUMENO_INSTALL_DIR})
        set_property(GLOBAL APPEND PROPERTY LUMENO_INSTALLED_PROGRAMS ${name})
    endif()
endfunction()

# lumeno_test(<name> LABEL <label> [LINKS <library>...] [RUNS <program>...])
# A GoogleTest program. It lies in bin/ too, so that it sees the same program folder as the product.
function(lumeno_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" LABEL "LINKS;RUNS")
    _lumeno_folder_sources(sources)
    lumeno_program(${name} SOURCES ${sources} LINKS test_main ${arg_LINKS})
    add_dependencies(${name} program_data ${arg_RUNS})
    # The checked build runs the reads of large damaged files several times slower: a limit that holds each test
    # of a plain build to five minutes would end them there before they end.
    if(LUMENO_SANITIZE)
        set(limit 900)
    else()
        set(limit 300)
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
        PROPERTIES LABELS ${arg_LABEL} TIMEOUT ${limit})
endfunction()
