# Fails when the module shows any defined dynamic symbol other than its entry
# points and the channel class (members, virtual table, type information), or
# when it does not name the host's core library and both host modules.
# Usage: cmake -DMODULE=<path> -P CheckExports.cmake
execute_process(COMMAND nm -D --defined-only -C ${MODULE}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE nm_result)
if(NOT nm_result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(unexpected "")
set(entry_points 0)
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  # "<address> <type> <name>"
  string(REGEX REPLACE "^[0-9a-fA-F]+ [A-Za-z] " "" name "${line}")
  if(name MATCHES "^(GetType|InitDLL|DllMain)$")
    math(EXPR entry_points "${entry_points} + 1")
  elseif(name MATCHES "^Bry_DX8_MediaTexture::" OR
         name MATCHES "^(vtable|typeinfo|typeinfo name) for Bry_DX8_MediaTexture$")
  else()
    list(APPEND unexpected "${name}")
  endif()
endforeach()
if(unexpected)
  message(FATAL_ERROR "the module shows more than it should:\n  ${unexpected}")
endif()
if(NOT entry_points EQUAL 3)
  message(FATAL_ERROR "GetType, InitDLL and DllMain are not all exported")
endif()

execute_process(COMMAND readelf -d ${MODULE} OUTPUT_VARIABLE dynamic)
foreach(needed libVantor.so 0C00D568-F72D-498D-A8DE-0894850C09A3.so
               AF4D1F4D-A7A2-4E82-80AC-F5A16ABB6DE7.so)
  string(FIND "${dynamic}" "[${needed}]" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the module does not name ${needed}")
  endif()
endforeach()
