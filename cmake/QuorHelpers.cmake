# Source lists are globbed so that a new module is one new file, not an edit of a shared list.
function(quor_glob_sources out dir)
  file(GLOB srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(WIN32)
    list(FILTER srcs EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER srcs EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# One test program per tests/<dir>/<name>_test.cpp, each run whole by ctest. With HOSTSIM the
# programs set the host's [intl] settings (they run hostsim or its library): under Wine they
# share a prefix of their own and run one at a time, since those settings live in the prefix.
function(quor_add_tests dir libs)
  cmake_parse_arguments(TESTS "HOSTSIM" "" "" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_test.cpp")
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    string(REPLACE "/" "_" prefix "${dir}")
    set(target "${prefix}_${name}")
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${libs} quor_test_support GTest::gtest_main)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES TIMEOUT 900)
    if(TESTS_HOSTSIM AND QUOR_HOSTSIM_EMULATOR)
      set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR ${QUOR_HOSTSIM_EMULATOR})
      set_tests_properties(${target} PROPERTIES RESOURCE_LOCK hostsim_intl)
    endif()
  endforeach()
endfunction()

# quor_add_xtra(NAME FOLDER dir SOURCES ... LIBRARIES ...): an Xtra as the host loads it,
# NAME.x32 in the Windows build (a DLL exporting only the five entry points, undecorated, by
# name and ordinal) and NAME.so natively (a shared object exporting only those five).
function(quor_add_xtra name)
  cmake_parse_arguments(XTRA "" "FOLDER" "SOURCES;LIBRARIES" ${ARGN})
  add_library(${name} MODULE ${XTRA_SOURCES})
  target_link_libraries(${name} PRIVATE host_glue ${XTRA_LIBRARIES})
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${XTRA_FOLDER}
                                           RUNTIME_OUTPUT_DIRECTORY ${XTRA_FOLDER})
  if(WIN32)
    set_target_properties(${name} PROPERTIES SUFFIX ".x32")
    target_sources(${name} PRIVATE ${QUOR_ROOT_DIR}/host/xtra_exports.def)
  else()
    set_target_properties(${name} PROPERTIES SUFFIX ".so")
    target_link_options(${name} PRIVATE -Wl,--version-script=${QUOR_ROOT_DIR}/host/xtra_exports.map
                        -Wl,--no-undefined)
  endif()
endfunction()
