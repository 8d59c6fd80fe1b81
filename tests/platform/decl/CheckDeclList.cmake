# Fails when decl_list.h is not what gen_decl_list.py makes of the headers now.
execute_process(COMMAND ${PYTHON} ${GENERATOR} ${HEADERS}
  OUTPUT_VARIABLE fresh RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gen_decl_list.py failed")
endif()
file(READ ${LIST} current)
if(NOT fresh STREQUAL current)
  message(FATAL_ERROR "decl_list.h is out of date: run\n"
    "  tests/platform/decl/gen_decl_list.py platform/include > tests/platform/decl/decl_list.h\n"
    "and list in tests/platform/decl/not_in_sdk.txt what the SDK does not declare")
endif()
