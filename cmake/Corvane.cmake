# Libraries and test programs are made from the sources found in their folder,
# so adding a file never needs an edit here.
#
# Layers: a target sees only the headers of the folders it declares. Each target gets an
# include root of its own under the build tree, holding a link to its own folder at the
# folder's path in the source tree; linking a library passes that root on. A header of a
# folder the target neither owns nor declares is therefore "not found" at compile time.

set(CORVANE_LSAN_SUPPRESSIONS "${CMAKE_SOURCE_DIR}/scripts/lsan.supp")
set(CORVANE_LAYERS "${CMAKE_BINARY_DIR}/layers")

# corvane_expose(TARGET SCOPE folder...): makes each folder (a path relative to the source
# root) visible to TARGET, and with PUBLIC scope to whatever links TARGET.
function(corvane_expose target scope)
    set(root "${CORVANE_LAYERS}/${target}")
    foreach(folder IN LISTS ARGN)
        get_filename_component(parent "${root}/${folder}" DIRECTORY)
        file(MAKE_DIRECTORY "${parent}")
        file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
    endforeach()
    target_include_directories(${target} ${scope} "${root}")
endfunction()

# corvane_library(TARGET DIR [QT] [SOURCES files...] [DEPS targets...]): a static library of
# DIR's sources (or of the SOURCES given), exposing DIR.
function(corvane_library target dir)
    cmake_parse_arguments(ARG "QT" "" "DEPS;SOURCES" ${ARGN})
    if(ARG_SOURCES)
        set(sources ${ARG_SOURCES})
    else()
        file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
    endif()
    add_library(${target} STATIC ${sources})
    file(RELATIVE_PATH folder "${CMAKE_SOURCE_DIR}" "${dir}")
    corvane_expose(${target} PUBLIC "${folder}")
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} Threads::Threads)
    if(ARG_QT)
        set_target_properties(${target} PROPERTIES AUTOMOC ON)
    endif()
endfunction()

# corvane_tests(TARGET DIR [QT] [SOURCES files...] [DEPS targets...]): one test program from
# DIR/tests (or from the SOURCES given), which sees DIR/tests and what it links.
function(corvane_tests target dir)
    cmake_parse_arguments(ARG "QT" "" "DEPS;SOURCES" ${ARGN})
    if(ARG_SOURCES)
        set(sources ${ARG_SOURCES})
    else()
        file(GLOB sources CONFIGURE_DEPENDS "${dir}/tests/*.cpp" "${dir}/tests/*.h")
    endif()
    if(NOT sources)
        return()
    endif()
    add_executable(${target} ${sources})
    file(RELATIVE_PATH folder "${CMAKE_SOURCE_DIR}" "${dir}/tests")
    corvane_expose(${target} PRIVATE "${folder}")
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gmock)
    if(ARG_QT)
        set_target_properties(${target} PROPERTIES AUTOMOC ON)
    else()
        target_link_libraries(${target} PRIVATE GTest::gtest_main)
    endif()
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT
            "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${CORVANE_LSAN_SUPPRESSIONS};ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()

# The headers of Qt's widget module, by the names code includes them with.
function(corvane_widget_headers out)
    get_target_property(dirs Qt6::Widgets INTERFACE_INCLUDE_DIRECTORIES)
    set(names)
    foreach(dir IN LISTS dirs)
        if(dir MATCHES "/QtWidgets$")
            file(GLOB names RELATIVE "${dir}" "${dir}/Q*" "${dir}/q*.h")
        endif()
    endforeach()
    set(${out} ${names} PARENT_SCOPE)
endfunction()

# corvane_check_model_tier(TARGET FILES...): model code never reaches the UI tier. Before TARGET
# compiles, a check reads its files' includes and stops the build with a message naming the
# file and the rule when one includes a header of Qt's widget module or of app/ui, instead of
# a wall of undefined references in some later link.
function(corvane_check_model_tier target)
    set(widget_list "${CMAKE_BINARY_DIR}/widget-headers.txt")
    if(NOT EXISTS "${widget_list}")
        corvane_widget_headers(widget_headers)
        list(JOIN widget_headers "\n" text)
        file(WRITE "${widget_list}" "${text}\n")
    endif()
    set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}.tier")
    string(REPLACE ";" "|" files "${ARGN}")
    add_custom_command(OUTPUT "${stamp}"
        COMMAND "${CMAKE_COMMAND}" "-DFILES=${files}" "-DWIDGETS=${widget_list}"
            "-DSOURCE_ROOT=${CMAKE_SOURCE_DIR}" "-DSTAMP=${stamp}" -P "${CMAKE_SOURCE_DIR}/cmake/CheckModelTier.cmake"
        DEPENDS ${ARGN} "${CMAKE_SOURCE_DIR}/cmake/CheckModelTier.cmake"
        COMMENT "Checking that ${target} holds no widget code"
        VERBATIM)
    add_custom_target(${target}_tier DEPENDS "${stamp}")
    add_dependencies(${target} ${target}_tier)
endfunction()
