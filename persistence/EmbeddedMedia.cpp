// Embedding a media file into the save block and extracting it into the
// movie cache. See EmbeddedMedia.h.
#include "EmbeddedMedia.h"

#include <cstring>
#include <fstream>
#include <memory>
#include <new>

#include "MediaName.h"
#include "SaveTags.h"

namespace mediatexture_save {
namespace {

constexpr char kCacheDirectory[] = "/cache";
constexpr char kMovieDirectory[] = "/movies";
// Files being extracted are written in a directory of their own beside the
// movie cache and renamed into it once whole. A media file's own name can
// never lead there (only the last component of a name is used), so no
// temporary name can be a media file's, whatever the file is called. The
// two names are as long, so a temporary path fits wherever the cache path
// does.
constexpr char kUnpackDirectory[] = "/unpack";
static_assert(sizeof kUnpackDirectory == sizeof kMovieDirectory,
              "the temporary path fits wherever the cache path does");

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The text after the last separator, or the whole text.
const char* LastComponent(const char* pszPath) {
    const char* pszLast = pszPath;
    for (const char* p = pszPath; *p != '\0'; ++p)
        if (IsSeparator(*p)) pszLast = p + 1;
    return pszLast;
}

bool IsUsableFileName(const char* pszName) {
    if (pszName[0] == '\0' || std::strcmp(pszName, ".") == 0 || std::strcmp(pszName, "..") == 0)
        return false;
    for (const char* p = pszName; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

// Appends `pszText` to the path of `length` characters; false when the
// result would not fit MAX_PATH bytes with its terminator.
bool Append(char (&szPath)[MAX_PATH], size_t& length, const char* pszText) {
    const size_t n = std::strlen(pszText);
    if (length + n >= MAX_PATH) return false;
    std::memcpy(szPath + length, pszText, n + 1);
    length += n;
    return true;
}

// Streams `ulSize` bytes of the loader's current block into a new plain file
// at `pszPath`. False when the block could not be read whole or the file not
// written whole.
bool StreamBlockToFile(ZelFileLoader& loader, ULONG ulSize, const char* pszPath) {
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kExtractBufferSize]);
    if (!buffer) return false;
    ZelFileSaver file;
    if (!file.OpenSaveFile(pszPath, false)) return false;
    bool bOk = true;
    for (ULONG ulLeft = ulSize; ulLeft > 0 && bOk;) {
        const ULONG ulWant = ulLeft < kExtractBufferSize ? ulLeft : kExtractBufferSize;
        const ULONG ulGot = loader.CopyTagDataPiece(buffer.get(), ulWant);
        bOk = ulGot == ulWant && file.SaveDataToFile(buffer.get(), ulGot);
        ulLeft -= ulGot;
    }
    return file.CloseSaveFile() && bOk;
}

}  // namespace

bool EmbedMediaFile(ZelFileSaver& saver, const char* pszPath, bool* pbTooLarge) {
    *pbTooLarge = false;
    if (!pszPath || pszPath[0] == '\0') {
        saver.SaveBlockSize(0);
        return false;
    }
    std::ifstream file(pszPath, std::ios::binary);
    if (!file) {
        saver.SaveBlockSize(0);
        return false;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    if (size < 0) {
        saver.SaveBlockSize(0);
        return false;
    }
    if (static_cast<unsigned long long>(size) > 0xFFFFFFFFull) {
        // The host's block sizes are 32-bit: such a file cannot be carried.
        *pbTooLarge = true;
        saver.SaveBlockSize(0);
        return false;
    }
    const ULONG ulSize = static_cast<ULONG>(size);
    // A block that the writer refuses (its tag or record would pass 4 GiB)
    // gets no data: nothing is embedded.
    if (!saver.SaveBlockSize(ulSize)) {
        *pbTooLarge = true;
        return false;
    }
    file.seekg(0, std::ios::beg);

    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kMediaCopyBufferSize]);
    if (!buffer) return false;  // the writer pads the announced block
    ULONG ulLeft = ulSize;
    while (ulLeft > kMediaCopyBufferSize) {
        if (!file.read(buffer.get(), kMediaCopyBufferSize)) return false;
        saver.SaveDataToFile(buffer.get(), kMediaCopyBufferSize);
        ulLeft -= kMediaCopyBufferSize;
    }
    if (ulLeft > 0) {
        if (!file.read(buffer.get(), ulLeft)) return false;
        saver.SaveDataToFile(buffer.get(), ulLeft);
    }
    return true;
}

ExtractOutcome ExtractMediaFile(ZelFileLoader& loader, const char* pszBasePath,
                                const LoadedName& name, char (&szPath)[MAX_PATH]) {
    ExtractOutcome outcome;
    // The loader has checked every block against the file's length when it
    // opened the file: this size is at most what the file holds. It is never
    // used to size a buffer.
    const ULONG ulSize = loader.GetSizeDataBlock(false);
    if (ulSize == 0) return outcome;

    // Only the last component names the cache file: whatever else the name
    // holds can never lead the file out of the movie cache.
    const char* pszFile = LastComponent(name.szText);
    outcome.bDirectoryDropped = pszFile != name.szText;
    if (name.bCut || name.bBytesAfterNul || !IsUsableFileName(pszFile)) {
        outcome.eResult = ExtractResult::kNameRefused;
        return outcome;
    }
    // A name this system cannot spell would give a file that nothing here
    // can open again.
    char szSubstitute[MAX_PATH];
    if (name.bNotLocal) {
        SubstituteCacheName(pszFile, szSubstitute);
        pszFile = szSubstitute;
    }

    char szCache[MAX_PATH];
    char szMovies[MAX_PATH];
    char szFile[MAX_PATH];
    char szPart[MAX_PATH];
    size_t length = 0;
    szCache[0] = '\0';
    const bool bFits = Append(szCache, length, pszBasePath ? pszBasePath : "") &&
                       Append(szCache, length, kCacheDirectory);
    std::memcpy(szMovies, szCache, length + 1);
    const bool bMoviesFit = bFits && Append(szMovies, length, kMovieDirectory);
    std::memcpy(szFile, szMovies, length + 1);
    // A path that does not fit is refused whole: cutting it would name
    // another file.
    if (!bMoviesFit || !Append(szFile, length, "/") || !Append(szFile, length, pszFile)) {
        outcome.eResult = ExtractResult::kPathTooLong;
        return outcome;
    }
    char szUnpack[MAX_PATH];
    length = 0;
    szUnpack[0] = '\0';
    if (!Append(szUnpack, length, szCache) || !Append(szUnpack, length, kUnpackDirectory)) {
        outcome.eResult = ExtractResult::kPathTooLong;
        return outcome;
    }
    std::memcpy(szPart, szUnpack, length + 1);
    if (!Append(szPart, length, "/") || !Append(szPart, length, pszFile)) {
        outcome.eResult = ExtractResult::kPathTooLong;
        return outcome;
    }

    // One level at a time; a directory that exists already is fine.
    CreateDirectoryA(szCache, nullptr);
    CreateDirectoryA(szMovies, nullptr);
    CreateDirectoryA(szUnpack, nullptr);
    std::memcpy(szPath, szFile, std::strlen(szFile) + 1);

    // Written under a temporary name and renamed into place: the cache file
    // is either the old one or the whole new one. Whatever stands at the
    // temporary name (a link planted there included) is removed, not opened
    // through; the rename replaces a link at the cache path itself.
    DeleteFileA(szPart);
    if (StreamBlockToFile(loader, ulSize, szPart) &&
        MoveFileExA(szPart, szFile, MOVEFILE_REPLACE_EXISTING)) {
        outcome.eResult = ExtractResult::kExtracted;
    } else {
        DeleteFileA(szPart);
        outcome.eResult = ExtractResult::kWriteFailed;
    }
    return outcome;
}

}  // namespace mediatexture_save
