# Warnings are errors in the project's own code. Third-party headers come in as
# SYSTEM includes and are not affected.
function(project_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Werror
    -Wno-unused-parameter
    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Woverloaded-virtual>
    $<$<BOOL:${MT_THREAD_SAFETY_ANALYSIS}>:-Wthread-safety>
    # GCC 12 at -O2/-O3 warns inside std::string's own operator+ and insert
    # (GCC bug 105329, a false -Wrestrict on a copy the library does itself),
    # so Release builds would fail on correct code. Only that compiler series
    # loses the warning.
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_GREATER_EQUAL:$<CXX_COMPILER_VERSION>,12>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)
endfunction()

# The source that defines the identifiers of the project's headers in a test,
# benchmark or fuzz program.
set(MT_TEST_GUIDS_SOURCE ${PROJECT_SOURCE_DIR}/tests/support/test_guids.cpp)

# Adds a GoogleTest executable whose tests CTest runs one by one, each with a
# time-out (seconds). LABELS go on every test (scripts/test runs the tests
# labelled `tsan` in the ThreadSanitizer build).
function(mt_add_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  # Each test program defines the identifiers of the project's headers once.
  add_executable(${name} ${ARG_SOURCES} ${MT_TEST_GUIDS_SOURCE})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main platform_headers ${ARG_LIBS})
  project_warnings(${name})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${name}_TESTS
    PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  # ENV and LABELS may be lists, which do not survive the flat PROPERTIES list
  # above; a script that CTest reads after the discovered tests sets them.
  if(ARG_ENV OR ARG_LABELS)
    set(props "")
    if(ARG_ENV)
      string(APPEND props " ENVIRONMENT [==[${ARG_ENV}]==]")
    endif()
    if(ARG_LABELS)
      string(APPEND props " LABELS [==[${ARG_LABELS}]==]")
    endif()
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
    file(WRITE "${script}"
      "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES${props})\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  endif()
endfunction()
