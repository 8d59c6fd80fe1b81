# Fails when a file of the module's folders includes from a folder above its
# own. The folders depend one way: plugin -> persistence -> player ->
# renderer -> platform; a folder's tests keep to its rank too (the tests of
# persistence reach the channel's save and load through the channel, and so
# rank with plugin).
# Usage: cmake -DROOT=<source dir> -P CheckLayers.cmake
set(rank_plugin 4)
set(rank_persistence 3)
set(rank_player 2)
set(rank_renderer 1)
set(rank_tests/plugin 4)
set(rank_tests/persistence 4)
set(rank_tests/player 2)
set(rank_tests/renderer 1)
set(violations "")
foreach(folder plugin persistence player renderer
               tests/plugin tests/persistence tests/player tests/renderer)
  set(own ${rank_${folder}})
  file(GLOB_RECURSE sources ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" path "${line}")
      # "../x/..." and "x/..." name the same folder.
      string(REGEX REPLACE "^(\\.\\./)+" "" path "${path}")
      if(path MATCHES "^(plugin|persistence|player|renderer)/")
        set(target ${rank_${CMAKE_MATCH_1}})
        if(target GREATER own)
          file(RELATIVE_PATH shown ${ROOT} ${source})
          list(APPEND violations "${shown}: ${path}")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()
if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "includes from a folder above the file's own:\n  ${text}")
endif()
message(STATUS "the module's folders include only downward")
