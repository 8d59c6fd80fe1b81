// The media file carried inside a project: embedding it into the save block
// when saving, and extracting it into the host's movie cache when loading.
//
// The movie cache is "<base>/cache/movies" under the host's base directory;
// an embedded file is extracted to "<base>/cache/movies/<name>", <name> being
// the last component of the block's file name. A project is outside input,
// so the name is checked before anything is written, the file written is
// always a plain file directly inside the movie cache, and a load that fails
// halfway leaves no partial file where a later load would play it.
//
// Paths: '/' and '\' both separate components (projects come from either kind
// of system); paths built here use '/', which Windows takes as well.
//
// Threads: host thread only, as all persistence.
#pragma once

#include <Vantor.h>

namespace mediatexture_save {

// Writes one block holding the file at `pszPath`, copied through one buffer
// of kMediaCopyBufferSize bytes, into the saver's current tag. False, with a
// block of size 0, when the name is empty, the file cannot be opened, or its
// size does not fit a block's 32 bits (*pbTooLarge is then set); false too
// when the file could not be read whole (the writer pads the block).
bool EmbedMediaFile(ZelFileSaver& saver, const char* pszPath, bool* pbTooLarge);

// The name field of a loaded block, as read, with what the reader saw.
struct LoadedName {
    char szText[MAX_PATH];  // always NUL-terminated; the rest cleared
    bool bCut;              // the block's text did not fit and was cut
    bool bBytesAfterNul;    // nonzero bytes follow the terminating NUL
    // The name has a character this system's code page lacks
    // (MediaName.h): the cache file gets a substitute name.
    bool bNotLocal;
};

// What became of an "MTMF" block.
enum class ExtractResult {
    kEmpty,        // size 0: nothing embedded, nothing made
    kExtracted,    // the cache file holds exactly the embedded bytes
    kWriteFailed,  // the cache file could not be written (any old one stays)
    kNameRefused,  // no usable file name: nothing written
    kPathTooLong,  // the cache path would not fit MAX_PATH: nothing written
};

struct ExtractOutcome {
    ExtractResult eResult = ExtractResult::kEmpty;
    // The name had a directory part, which was dropped.
    bool bDirectoryDropped = false;
};

// Extracts the current tag's block (the loader positioned on "MTMF") into the
// movie cache under `pszBasePath`. For kExtracted and kWriteFailed, szPath
// receives the cache file's path (the name that loading then opens); for the
// other results it is left alone.
ExtractOutcome ExtractMediaFile(ZelFileLoader& loader, const char* pszBasePath,
                                const LoadedName& name, char (&szPath)[MAX_PATH]);

}  // namespace mediatexture_save
