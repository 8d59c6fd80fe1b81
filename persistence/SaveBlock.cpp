// The channel's own part of its block in the project file: see SaveBlock.h.
//
// A project file is outside input: every block is copied with a bound of the
// field that receives it; a block longer than its field is cut to it, one
// shorter leaves the rest of the field cleared, and text is always
// NUL-terminated. Text fields are written with zeros after their NUL.
#include "SaveBlock.h"

#include <cstring>

#include "EmbeddedMedia.h"
#include "MediaName.h"
#include "SaveTags.h"
#include "player/CMediaPlayer.h"
#include "player/Messages.h"

static_assert(kChannelFileNameSize == MAX_PATH, "the channel's name buffers are MAX_PATH long");
// The blocks are written from the settings' buffers: never longer than they.
static_assert(mediatexture_save::kFileNameBlockSize < kChannelFileNameSize &&
                  mediatexture_save::kMediaURLBlockSize <= kChannelMediaURLSize,
              "a text block fits the settings' buffer it is written from");

namespace mediatexture_save {
namespace {

// Copies the text into the cleared field of `fieldSize` bytes, at most
// iFieldSize - 1 characters of it.
void FillTextField(char* pField, size_t fieldSize, const char* pszText) {
    std::memset(pField, 0, fieldSize);
    size_t n = 0;
    while (n + 1 < fieldSize && pszText[n] != '\0') ++n;
    std::memcpy(pField, pszText, n);
}

void SaveBlock(ZelFileSaver& saver, const void* pData, ULONG ulSize) {
    saver.SaveBlockSize(ulSize);
    saver.SaveDataToFile(pData, ulSize);
}

void SaveFlag(ZelFileSaver& saver, const char* pszTag, bool bValue) {
    const unsigned char byte = bValue ? 1 : 0;
    saver.SaveTag(pszTag);
    SaveBlock(saver, &byte, kFlagBlockSize);
}

// Numbers are little-endian in the file, whatever the machine.
void PutU32(unsigned char (&bytes)[4], DWORD value) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}
DWORD GetU32(const unsigned char (&bytes)[4]) {
    return static_cast<DWORD>(bytes[0]) | static_cast<DWORD>(bytes[1]) << 8 |
           static_cast<DWORD>(bytes[2]) << 16 | static_cast<DWORD>(bytes[3]) << 24;
}

void SaveNumberBlock(ZelFileSaver& saver, DWORD value) {
    unsigned char bytes[4];
    PutU32(bytes, value);
    SaveBlock(saver, bytes, kNumberBlockSize);
}
DWORD FloatBits(float f) {
    DWORD bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// The next block of the current tag as a 32-bit number; a short or missing
// block reads as zeros where it has no bytes.
DWORD LoadNumberBlock(ZelFileLoader& loader) {
    unsigned char bytes[4] = {0, 0, 0, 0};
    loader.CopyTagDataToPointer(bytes, sizeof bytes);
    return GetU32(bytes);
}
float LoadFloatBlock(ZelFileLoader& loader) {
    const DWORD bits = LoadNumberBlock(loader);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
// Any nonzero byte is true; a missing byte is false.
bool LoadFlagBlock(ZelFileLoader& loader) {
    unsigned char byte = 0;
    loader.CopyTagDataToPointer(&byte, 1);
    return byte != 0;
}

// Reads the next block of the current tag into a text field of `fieldSize`
// bytes: cut to the field, always terminated, the rest cleared. Reports
// whether text was cut and whether nonzero bytes follow its NUL.
void LoadTextBlock(ZelFileLoader& loader, char* pField, size_t fieldSize, bool* pbCut,
                   bool* pbBytesAfterNul) {
    std::memset(pField, 0, fieldSize);
    const ULONG ulCopied = loader.CopyTagDataToPointer(pField, static_cast<ULONG>(fieldSize));
    const void* pNul = std::memchr(pField, '\0', ulCopied);
    bool bBytesAfterNul = false;
    if (pNul) {
        const size_t at = static_cast<size_t>(static_cast<const char*>(pNul) - pField);
        for (size_t i = at + 1; i < ulCopied; ++i)
            if (pField[i] != '\0') bBytesAfterNul = true;
        // What follows the NUL means nothing: the field keeps only the text.
        std::memset(pField + at, 0, fieldSize - at);
    }
    if (pbCut) *pbCut = !pNul && ulCopied == fieldSize;
    if (pbBytesAfterNul) *pbBytesAfterNul = bBytesAfterNul;
    pField[fieldSize - 1] = '\0';
}

// MTFN: the truncated name, or for a file that does not travel with the
// project, its name relative to the project's directory when that fits.
void SaveFileName(ZelFileSaver& saver, const ChannelSettings& settings, Zel_ChannelGroup* pGroup) {
    char szName[kChannelFileNameSize];
    FillTextField(szName, sizeof szName, settings.szTruncatedFileName);
    if (!settings.bIncludeMediaFile && pGroup && pGroup->GetProjectPath()) {
        FilePathFind pathFind;
        pathFind.SetSourcePath(pGroup->GetProjectPath());
        const char* pszRelative = pathFind.GetValidRelativeDir(settings.szFileName);
        // A relative name that does not fit the block keeps the truncated
        // name: a cut path would name another file.
        if (pszRelative && std::strlen(pszRelative) < kFileNameBlockSize)
            FillTextField(szName, sizeof szName, pszRelative);
    }
    // The block is a byte shorter than the buffer: a longer name is cut to
    // keep its terminator inside.
    szName[kFileNameBlockSize - 1] = '\0';
    saver.SaveTag(kTagFileName);
    SaveBlock(saver, szName, kFileNameBlockSize);
}

// MTNS to MTPR, in the file's order.
void SaveFlagsAndNumbers(ZelFileSaver& saver, const ChannelSettings& settings,
                         const PlayerSaveValues& fromPlayer) {
    char szURL[kChannelMediaURLSize];
    FillTextField(szURL, sizeof szURL, settings.szMediaURL);
    saver.SaveTag(kTagMediaURL);
    SaveBlock(saver, szURL, kMediaURLBlockSize);

    SaveFlag(saver, kTagNoSound, fromPlayer.bNoSound);
    SaveFlag(saver, kTagPlayLoad, fromPlayer.bPlayLoad);
    SaveFlag(saver, kTagLooping, settings.bLoopingEnabled);
    SaveFlag(saver, kTagIncludeMedia, settings.bIncludeMediaFile);

    saver.SaveTag(kTagMediaControl);
    SaveNumberBlock(saver, static_cast<DWORD>(settings.eMediaType));
    SaveNumberBlock(saver, FloatBits(settings.fStartPosition));
    SaveNumberBlock(saver, FloatBits(settings.fEndPosition));
    SaveNumberBlock(saver, static_cast<DWORD>(settings.iSelectedCaptureDeviceIndex));

    saver.SaveTag(kTagPlaybackRate);
    SaveNumberBlock(saver, FloatBits(settings.fPlaybackRate));
}

// MTNS, MTPL, MTLE, MTEX: each read hands its value to the player at once.
void LoadFlags(ZelFileLoader& loader, ChannelSettings& settings, CMediaPlayer* pPlayer) {
    if (loader.GetInfoIfTag(kTagNoSound)) {
        settings.bNoSound = LoadFlagBlock(loader);
        if (pPlayer) pPlayer->SetNoSound(settings.bNoSound);
    }
    if (loader.GetInfoIfTag(kTagPlayLoad)) {
        settings.bPlayLoad = LoadFlagBlock(loader);
        if (pPlayer) pPlayer->SetPlayLoad(settings.bPlayLoad);
    }
    if (loader.GetInfoIfTag(kTagLooping)) {
        settings.bLoopingEnabled = LoadFlagBlock(loader);
        if (pPlayer) pPlayer->SetLoopingEnabled(settings.bLoopingEnabled);
    }
    if (loader.GetInfoIfTag(kTagIncludeMedia)) settings.bIncludeMediaFile = LoadFlagBlock(loader);
}

// MTMC and MTPR.
void LoadMediaControl(ZelFileLoader& loader, ChannelSettings& settings, CMediaPlayer* pPlayer,
                      Zel_HostContext* pHost) {
    if (loader.GetInfoIfTag(kTagMediaControl)) {
        settings.eMediaType =
            static_cast<ChannelSettings::MediaType>(static_cast<LONG>(LoadNumberBlock(loader)));
        settings.fStartPosition = LoadFloatBlock(loader);
        if (pPlayer) pPlayer->SetStartPosition(settings.fStartPosition, false);
        settings.fEndPosition = LoadFloatBlock(loader);
        if (pPlayer) pPlayer->SetEndPosition(settings.fEndPosition, false);
        settings.iSelectedCaptureDeviceIndex = static_cast<LONG>(LoadNumberBlock(loader));
        if (pPlayer) pPlayer->SelectCaptureDeviceByIndex(settings.iSelectedCaptureDeviceIndex);
    } else {
        pHost->DebugMessage(mt_text::kMediaControlTagMissing);
    }

    if (loader.GetInfoIfTag(kTagPlaybackRate)) {
        settings.fPlaybackRate = LoadFloatBlock(loader);
        if (pPlayer) pPlayer->SetPlaybackRate(settings.fPlaybackRate);
    }
}

// MTMF: the embedded file into the movie cache, szOpenName its path there.
void LoadEmbeddedFile(ZelFileLoader& loader, ChannelSettings& settings, Zel_HostContext* pHost,
                      const LoadedName& name, char (&szOpenName)[kChannelFileNameSize]) {
    if (!loader.GetInfoIfTag(kTagMediaFile)) return;
    const ExtractOutcome outcome = ExtractMediaFile(loader, pHost->GetBasePath(), name, szOpenName);
    switch (outcome.eResult) {
        case ExtractResult::kNameRefused:
            pHost->DebugMessage(mt_text::kEmbeddedNameRefused);
            break;
        case ExtractResult::kPathTooLong:
            pHost->DebugMessage(mt_text::kCachePathTooLong);
            break;
        case ExtractResult::kExtracted:
        case ExtractResult::kWriteFailed:  // not reported: the opening fails as for a missing file
            if (outcome.bDirectoryDropped) pHost->DebugMessage(mt_text::kEmbeddedDirectoryDropped);
            break;
        case ExtractResult::kEmpty:
            break;
    }
    settings.bIncludeMediaFile = true;
}

}  // namespace

bool SaveSettings(ZelFileSaver& saver, ChannelSettings& settings,
                  const PlayerSaveValues& fromPlayer, Zel_ChannelGroup* pGroup,
                  Zel_HostContext* pHost) {
    // A URL is never embedded, and the flag stays cleared.
    if (settings.eMediaType == ChannelSettings::kMediaURL) settings.bIncludeMediaFile = false;
    SaveFileName(saver, settings, pGroup);
    SaveFlagsAndNumbers(saver, settings, fromPlayer);
    if (settings.eMediaType != ChannelSettings::kMediaFile || !settings.bIncludeMediaFile)
        return true;

    saver.SaveTag(kTagMediaFile);
    bool bTooLarge = false;
    const bool bEmbedded = EmbedMediaFile(saver, settings.szFileName, &bTooLarge);
    if (bTooLarge) pHost->DebugMessage(mt_text::kMediaFileTooLarge);
    return bEmbedded;
}

void LoadSettings(ZelFileLoader& loader, ChannelSettings& settings, CMediaPlayer* pPlayer,
                  Zel_HostContext* pHost, char (&szOpenName)[kChannelFileNameSize]) {
    LoadedName name{};
    if (loader.GetInfoIfTag(kTagFileName)) {
        LoadTextBlock(loader, name.szText, sizeof name.szText, &name.bCut, &name.bBytesAfterNul);
        // Saved by a system of either encoding: made this one's.
        const NameConversion conversion = ToLocalMediaName(name.szText);
        if (conversion == NameConversion::kTooLong) name.bCut = true;
        name.bNotLocal = conversion == NameConversion::kNotRepresentable;
    } else {
        pHost->DebugMessage(mt_text::kFileNameTagMissing);
    }
    if (loader.GetInfoIfTag(kTagMediaURL))
        LoadTextBlock(loader, settings.szMediaURL, sizeof settings.szMediaURL, nullptr, nullptr);
    LoadFlags(loader, settings, pPlayer);
    LoadMediaControl(loader, settings, pPlayer, pHost);

    std::memcpy(szOpenName, name.szText, sizeof szOpenName);
    LoadEmbeddedFile(loader, settings, pHost, name, szOpenName);
}

}  // namespace mediatexture_save
