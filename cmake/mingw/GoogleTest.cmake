# gtest_discover_tests for the cross build. Listing and running every case as its own Wine process
# would start Wine hundreds of times; here each test program is one ctest entry that runs all its
# cases in one process under the emulator (CMAKE_CROSSCOMPILING_EMULATOR) and fails if any fails.
function(gtest_discover_tests target)
  cmake_parse_arguments(_gdt "" "WORKING_DIRECTORY;DISCOVERY_TIMEOUT;TEST_PREFIX;TEST_SUFFIX"
                        "EXTRA_ARGS;PROPERTIES;TEST_LIST" ${ARGN})
  set(_dir ${_gdt_WORKING_DIRECTORY})
  if(NOT _dir)
    set(_dir ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  add_test(NAME ${_gdt_TEST_PREFIX}${target}${_gdt_TEST_SUFFIX}
           COMMAND ${target} ${_gdt_EXTRA_ARGS}
           WORKING_DIRECTORY ${_dir})
  if(_gdt_PROPERTIES)
    set_tests_properties(${_gdt_TEST_PREFIX}${target}${_gdt_TEST_SUFFIX} PROPERTIES ${_gdt_PROPERTIES})
  endif()
endfunction()
