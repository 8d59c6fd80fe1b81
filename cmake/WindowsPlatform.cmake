# A Windows build links the system's own platform instead of the stand-ins:
# the targets that the folders link against by the stand-ins' names stand for
# the system libraries here (COM and the SDK's identifier libraries for
# wincom, Direct3D 9 for d3d9). D3DX is not a system library: the module
# looks it up at run time (renderer/TextureFactory.h), and nothing links it.
add_library(wincom INTERFACE)
target_link_libraries(wincom INTERFACE platform_headers -lole32 -loleaut32 -luuid -lstrmiids)
add_library(d3d9 INTERFACE)
target_link_libraries(d3d9 INTERFACE platform_headers -ld3d9)

# The C and C++ runtimes and the thread library are linked into each binary,
# so that the DLLs need nothing beside the system's own DLLs.
add_link_options(-static -static-libgcc -static-libstdc++)

# 64-bit Windows aligns the stack to 16 bytes only; GCC spills 32-byte AVX
# registers with aligned moves, so the assembler is told to write unaligned
# moves instead (same speed on aligned data).
add_compile_options(-Wa,-muse-unaligned-vector-move)
