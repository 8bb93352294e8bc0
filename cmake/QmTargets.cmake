# Shared settings for every target of the system.

function(qm_set_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow=local
                                             -Wnon-virtual-dtor -Woverloaded-virtual)
    if(QM_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# One precompiled header for the whole tree, built once by a small object
# library and reused by every library, program, test and benchmark: the Qt
# headers every source includes and the printers that make Qt values readable
# in test failures (inline functions of Qt types only). A header precompiled
# for one target serves another only when both compile with the same code
# model, so every target compiles as position-independent code (-fPIC; Qt
# asks executables for it too) and with the same Qt module macros.
# The header names no folder of the clone (an absolute path would make the
# precompiled header, and so every object, differ from clone to clone).
set(QM_PCH_HEADERS <QtCore/QtCore> <QtGui/QtGui> <QtWidgets/QtWidgets> <QtSql/QtSql>
                   [["QtPrinters.h"]])
set(QM_PCH_INCLUDE_DIR ${PROJECT_SOURCE_DIR}/testsupport)
# qm_make_pch(name options...): the object library the shared header is built
# for, with the compile options given.
function(qm_make_pch name)
    add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/cmake/qm_pch.cpp)
    target_link_libraries(${name} PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Sql)
    # The card reader library asks for -pthread, which defines _REENTRANT:
    # every target takes it, so that the macros agree wherever the header is
    # reused.
    target_compile_options(${name} PRIVATE -pthread ${ARGN})
    target_precompile_headers(${name} PRIVATE ${QM_PCH_HEADERS})
    target_include_directories(${name} PRIVATE ${QM_PCH_INCLUDE_DIR})
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
    # -Wpedantic changes the predefined macros, and so which header may be
    # reused.
    qm_set_warnings(${name})
endfunction()
qm_make_pch(qm_pch)
# The test sources' own, built without optimisation: GCC takes a precompiled
# header only where __OPTIMIZE__ agrees, and a test source compiles a fifth
# faster at -O0 than at -O1 (an assertion's code gains nothing from either).
qm_make_pch(qm_pch_tests -O0)

# qm_use_pch(target [pch]): the target's sources take the shared header.
function(qm_use_pch target)
    set(pch qm_pch)
    if(ARGC GREATER 1)
        set(pch ${ARGV1})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${pch})
    target_include_directories(${target} PRIVATE ${QM_PCH_INCLUDE_DIR})
    target_compile_options(${target} PRIVATE -pthread)
endfunction()

# The options every resource compile takes. From its second format on, rcc
# writes each file's time of change into the program; a fresh clone's files
# are all new, so the generated source, and its object, would differ from
# clone to clone. The first format leaves the times out (no one asks a
# resource for its time) and compresses with zlib, as the later ones may.
set(QM_RCC_OPTIONS --format-version 1)

# qm_combine(target size): the target's C++ sources compile `size` to an
# object, in the order the target lists them; a source whose
# SKIP_UNITY_BUILD_INCLUSION is set compiles on its own. CMake's own unity
# build includes each source by its absolute path, so the combined file's
# text names the clone's folder and a second clone of a commit finds the
# object in the compiler cache only after running the preprocessor. These
# combined files, in <target>_combined/ of the build tree, include their
# sources by paths relative to themselves, and a map names the sources from
# the clone's root in __FILE__: the text and the command are the same in
# every clone, and the object comes straight from the cache. (ccache leaves
# a map's old side out of its key: an object cached before a map changed
# keeps its old names until the cache is refreshed, CCACHE_RECACHE=1.)
# The files are written once the target's folder is read to its end, when
# every source and its properties are known.
function(qm_combine target size)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL qm_combine_now [[${target}]] ${size})")
endfunction()

function(qm_combine_now target size)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_combined)
    set(members)
    set(outputs)
    set(text)
    set(count 0)
    list(LENGTH sources last)
    set(index 0)
    foreach(source IN LISTS sources)
        math(EXPR index "${index} + 1")
        if(NOT source MATCHES "\\$<" AND source MATCHES "\\.(cpp|cc|cxx)$")
            cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE
                       OUTPUT_VARIABLE path)
            get_source_file_property(skip ${path} SKIP_UNITY_BUILD_INCLUSION)
            get_source_file_property(generated ${path} GENERATED)
            if(NOT skip AND NOT generated)
                file(RELATIVE_PATH relative ${dir} ${path})
                string(APPEND text "#include \"${relative}\"\n")
                list(APPEND members ${path})
                math(EXPR count "${count} + 1")
            endif()
        endif()
        if(count EQUAL size OR (index EQUAL last AND count GREATER 0))
            list(LENGTH outputs n)
            file(CONFIGURE OUTPUT ${dir}/${n}.cxx CONTENT "/* generated by the build */\n${text}" @ONLY)
            list(APPEND outputs ${dir}/${n}.cxx)
            set(text)
            set(count 0)
        endif()
    endforeach()
    if(NOT outputs)
        return()
    endif()
    set_source_files_properties(${members} PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE ${outputs})
    # GCC names an included source by the includer's path and the relative
    # one, "…/<target>_combined/../../../app/x.cpp"; the map must match it
    # to the letter. ccache hands the compiler the combined file's path
    # relative to the build folder, so that form is mapped too.
    file(RELATIVE_PATH up ${dir} ${CMAKE_SOURCE_DIR})
    string(REGEX REPLACE "([^/])$" "\\1/" up "${up}")
    file(RELATIVE_PATH from_build ${CMAKE_BINARY_DIR} ${dir})
    target_compile_options(${target} PRIVATE -fmacro-prefix-map=${dir}/${up}=
                                             -fmacro-prefix-map=${from_build}/${up}=)
endfunction()

# qm_add_library(name SOURCES ... LINKS ...): one shared library of the system.
function(qm_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
    add_library(${name} SHARED ${ARG_SOURCES})
    # Eight sources of a library compile as one object: the shared header is
    # mapped and the library's own headers are read once per eight, not once
    # per source. Helpers in anonymous namespaces must then have names of
    # their own within the library (a source that does not yet is left out
    # with SKIP_UNITY_BUILD_INCLUSION).
    qm_combine(${name} 8)
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
    qm_set_warnings(${name})
    qm_use_pch(${name})
endfunction()

# qm_unity(target): a static library of the programs compiles eight sources
# to an object, as the shared libraries do.
function(qm_unity target)
    qm_combine(${target} 8)
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()

# qm_light_mocs(target): the object that gathers a target's moc output is
# empty where the sources include their own (tests) or have none (programs,
# benchmarks), yet the shared header costs it seconds of mapping; it
# compiles without.
function(qm_light_mocs target)
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
                                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# qm_add_program(name SOURCES ... LINKS ...): one program in bin/.
function(qm_add_program name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LINKS})
    qm_set_warnings(${name})
    qm_use_pch(${name})
    qm_light_mocs(${name})
endfunction()

# qm_add_test(name SOURCES ... LINKS ...): one GoogleTest binary run by CTest.
# Fixtures of the test folder are reachable through TestFixturesDir().
function(qm_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE qmTestSupport ${ARG_LINKS})
    qm_set_warnings(${name})
    qm_use_pch(${name} qm_pch_tests)
    # Test sources are most of the compile time (every assertion expands to
    # code); their debug information is line tables only, as no one steps
    # through a test in a debugger that a failure message does not explain.
    # The shared precompiled header serves them still: it may carry more
    # debug information than the objects that use it, never less.
    if(QM_DEBUG_INFO STREQUAL "full")
        target_compile_options(${name} PRIVATE -g1)
    endif()
    # An assertion's code gains nothing from optimisation, which costs a
    # third more time to compile at -O2 and a fifth at -O1; the code tested
    # lives in the libraries, built at the build type's level.
    target_compile_options(${name} PRIVATE -O0)
    # Four test sources compile as one object: the shared header is mapped
    # and GoogleTest's templates are instantiated once per four. Helpers in
    # anonymous namespaces need names of their own within the binary.
    qm_combine(${name} 4)
    # A fixture in an anonymous namespace is the base of its tests' classes;
    # inside a combined object GCC takes the source for a header and warns.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    qm_light_mocs(${name})
    # The fixture folder and the source tree reach the binary at run time
    # (TestFixtures.h), so its objects name no clone's folder and come from
    # the compiler cache.
    set(fixtures ${CMAKE_CURRENT_SOURCE_DIR}/fixtures)
    file(GENERATE OUTPUT $<TARGET_FILE:${name}>.fixtures CONTENT "${fixtures}\n")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QM_FIXTURES_DIR=${fixtures};QM_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
                                    SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endfunction()

# qm_add_benchmark(name SOURCES ... LINKS ...): one Google Benchmark binary.
function(qm_add_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_LINKS})
    qm_set_warnings(${name})
    qm_use_pch(${name})
    qm_light_mocs(${name})
endfunction()

# Copies a folder of shipped files into the build tree, again whenever one changes.
function(qm_copy_tree src dst target)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${src} ${src}/*)
    set(outputs)
    foreach(f IN LISTS files)
        add_custom_command(OUTPUT ${dst}/${f}
                           COMMAND ${CMAKE_COMMAND} -E copy_if_different ${src}/${f} ${dst}/${f}
                           DEPENDS ${src}/${f} VERBATIM)
        list(APPEND outputs ${dst}/${f})
    endforeach()
    add_custom_target(${target} ALL DEPENDS ${outputs})
    file(MAKE_DIRECTORY ${dst})
    # A script renamed or removed in the source leaves no copy behind: the
    # book's upgrade runs every script it finds beside the programs, so a
    # stale one would run a second time under its old name.
    file(GLOB_RECURSE copied RELATIVE ${dst} ${dst}/*.sql)
    foreach(f IN LISTS copied)
        if(NOT f IN_LIST files)
            file(REMOVE ${dst}/${f})
        endif()
    endforeach()
endfunction()

# qm_cache_moc(): every target of the tree runs moc through moc_cache.py,
# which takes moc's output from a cache when moc would read the same files
# with the same options again, in this clone or another: a clone of a built
# commit then runs moc for nothing, as the compiler cache spares it the
# compiles. Without Python, moc runs as it is.
function(qm_cache_moc)
    # The system's own Python before any other on the path (a version
    # manager's shim costs a start of its own on every run).
    find_program(QM_PYTHON3 python3 HINTS /usr/bin)
    if(NOT QM_PYTHON3)
        return()
    endif()
    get_target_property(moc Qt6::moc IMPORTED_LOCATION)
    set(wrapper ${CMAKE_BINARY_DIR}/qm-moc)
    file(CONFIGURE OUTPUT ${wrapper} CONTENT
         "#!/bin/sh\nexec \"${QM_PYTHON3}\" \"${PROJECT_SOURCE_DIR}/cmake/moc_cache.py\" \"${CMAKE_SOURCE_DIR}\" \"${CMAKE_BINARY_DIR}\" \"${moc}\" \"$@\"\n"
         @ONLY)
    file(CHMOD ${wrapper} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                      GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(folders ${CMAKE_SOURCE_DIR})
    while(folders)
        list(POP_FRONT folders folder)
        get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(automoc ${target} AUTOMOC)
            if(automoc)
                set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${wrapper})
            endif()
        endforeach()
        get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
        list(APPEND folders ${subfolders})
    endwhile()
endfunction()
