# Shared settings for every target of the system.

function(qm_set_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow=local
                                             -Wnon-virtual-dtor -Woverloaded-virtual)
    if(QM_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# Precompiled Qt headers, shared by all targets that reuse this one.
add_library(qm_pch INTERFACE)
set(QM_PCH_HEADERS <QtCore/QtCore> <QtGui/QtGui> <QtWidgets/QtWidgets> <QtSql/QtSql>)

function(qm_use_pch target)
    target_precompile_headers(${target} PRIVATE ${QM_PCH_HEADERS})
endfunction()

# qm_add_library(name SOURCES ... LINKS ...): one shared library of the system.
function(qm_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
    add_library(${name} SHARED ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
    qm_set_warnings(${name})
    qm_use_pch(${name})
endfunction()

# qm_add_program(name SOURCES ... LINKS ...): one program in bin/.
function(qm_add_program name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LINKS})
    qm_set_warnings(${name})
    qm_use_pch(${name})
endfunction()

# qm_add_test(name SOURCES ... LINKS ...): one GoogleTest binary run by CTest.
# Fixtures of the test folder are reachable through QM_FIXTURES_DIR.
function(qm_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE qmTestSupport ${ARG_LINKS})
    target_compile_definitions(${name}
        PRIVATE QM_FIXTURES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fixtures")
    qm_set_warnings(${name})
    # Every test source sees the printers that make Qt values readable.
    target_precompile_headers(${name} PRIVATE ${QM_PCH_HEADERS}
                              ${PROJECT_SOURCE_DIR}/testsupport/QtPrinters.h)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                                    SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endfunction()

# qm_add_benchmark(name SOURCES ... LINKS ...): one Google Benchmark binary.
function(qm_add_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_LINKS})
    qm_set_warnings(${name})
    qm_use_pch(${name})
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
endfunction()
