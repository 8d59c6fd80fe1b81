// The media texture channel's own part of its block in the project file: the
// tags after the base channel's part, in the order they are written, and the
// size of every data block. These sizes are the file format: a project
// written by any version of the module has them.
#pragma once

#include <windows.h>

namespace mediatexture_save {

constexpr char kTagFileName[] = "MTFN";      // one block: the media file name, text
constexpr char kTagMediaURL[] = "MTUR";      // one block: the URL, text
constexpr char kTagNoSound[] = "MTNS";       // one block: flag
constexpr char kTagPlayLoad[] = "MTPL";      // one block: flag
constexpr char kTagLooping[] = "MTLE";       // one block: flag
constexpr char kTagIncludeMedia[] = "MTEX";  // one block: flag
constexpr char kTagMediaControl[] = "MTMC";  // four blocks: kind, start, end, capture index
constexpr char kTagPlaybackRate[] = "MTPR";  // one block: float
constexpr char kTagMediaFile[] = "MTMF";     // one block: the embedded media file

// The name block is one byte shorter than the channel's 260-byte name
// buffers: a name written there has at most 258 characters and its NUL.
constexpr ULONG kFileNameBlockSize = 259;
constexpr ULONG kMediaURLBlockSize = 1024;
constexpr ULONG kFlagBlockSize = 1;
constexpr ULONG kNumberBlockSize = 4;  // each of MTMC's four, and MTPR

// Embedding reads the media file through one buffer of this size.
constexpr ULONG kMediaCopyBufferSize = 65536;
// Extraction streams the block to the cache file through one buffer of this
// size: large enough that the copy runs as fast as cp of the same file (64 KiB
// pieces ran at 0.6 of it), small beside any clip worth embedding.
constexpr ULONG kExtractBufferSize = 1048576;

}  // namespace mediatexture_save
