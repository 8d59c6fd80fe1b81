# vantor.exe: the host application for Windows, with the system's own
# Direct3D 9 and DirectShow, the host framework's Vantor.dll and the two host
# modules beside it, and the module (MediaTexture.dll) loaded at run time
# through the host framework's module loader. Included from CMakeLists.txt.
add_executable(vantor
  main.cpp
  DeviceList.cpp
  HostSession.cpp
  HostProject.cpp
  ProjectCommands.cpp
  PlayLoop.cpp
  HostPlatformWin32.cpp
  HostDisplayWin32.cpp
  AppGuids.cpp
)
target_link_libraries(vantor PRIVATE vantor_cli Vantor host_texture host_deviceuse d3d9 wincom
  platform_headers -lgdi32 -luser32 -lquartz)
target_include_directories(vantor PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(vantor PRIVATE
  VANTOR_SOURCE_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
project_warnings(vantor)
add_dependencies(vantor MediaTexture)

set(_clip ${CMAKE_CURRENT_SOURCE_DIR}/data/default-clip.mp4)
set(_clip_out ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/default-clip.mp4)
add_custom_command(OUTPUT ${_clip_out}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_clip} ${_clip_out}
  DEPENDS ${_clip}
  COMMENT "Copying the default clip beside vantor.exe")
add_custom_target(vantor_default_clip ALL DEPENDS ${_clip_out})
add_dependencies(vantor vantor_default_clip)
