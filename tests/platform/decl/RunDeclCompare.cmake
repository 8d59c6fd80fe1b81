# Runs decl_compare.py on the project's object (its path read from a file
# that the build generates) and the SDK's.
file(READ ${PROJECT_OBJECT_LIST} project_object)
string(STRIP "${project_object}" project_object)
execute_process(COMMAND ${PYTHON} ${SCRIPT} ${OBJDUMP} ${project_object}
                        ${SDK_OBJDUMP} ${SDK_OBJECT} ${EXCEPTIONS}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the project's declarations differ from the SDK's")
endif()
