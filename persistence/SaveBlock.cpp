// Bry_DX8_MediaTexture: saving and loading the channel's block of the project
// file. The base channel's part comes first, then the channel's own tags in
// a fixed order (SaveTags.h), and last, for a media file that is to travel
// with the project, the file itself (EmbeddedMedia.h).
//
// A project file is outside input: every block is copied with a bound of the
// field that receives it; a block longer than its field is cut to it, one
// shorter leaves the rest of the field cleared, and text is always
// NUL-terminated. Text fields are written with zeros after their NUL.
#include <cstring>

#include "EmbeddedMedia.h"
#include "SaveTags.h"
#include "player/CMediaPlayer.h"
#include "plugin/Bry_DX8_MediaTexture.h"

using namespace mediatexture_save;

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

}  // namespace

bool Bry_DX8_MediaTexture::SaveChannel(ZelFileSaver& saver) {
    Zel_ChannelGroup* pGroup = GetChannelGroup();
    if (!Zel_Channel::SaveChannel(saver)) return false;

    char szName[kFileNameSize];
    FillTextField(szName, sizeof szName, szTruncatedFileName_);
    // A URL is never embedded, and the flag stays cleared.
    if (eMediaType_ == eMediaURL) bIncludeMediaFile_ = false;
    if (!bIncludeMediaFile_ && pGroup && pGroup->GetProjectPath()) {
        FilePathFind pathFind;
        pathFind.SetSourcePath(pGroup->GetProjectPath());
        const char* pszRelative = pathFind.GetValidRelativeDir(szFileName_);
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

    char szURL[kMediaURLSize];
    FillTextField(szURL, sizeof szURL, szMediaURL_);
    saver.SaveTag(kTagMediaURL);
    SaveBlock(saver, szURL, kMediaURLBlockSize);

    // These two are what the player plays; without a player, the fields.
    SaveFlag(saver, kTagNoSound, pMediaPlayer_ ? pMediaPlayer_->GetIsNoSound() : bNoSound_);
    SaveFlag(saver, kTagPlayLoad, pMediaPlayer_ ? pMediaPlayer_->GetPlayLoad() : bPlayLoad_);
    SaveFlag(saver, kTagLooping, bLoopingEnabled_);
    SaveFlag(saver, kTagIncludeMedia, bIncludeMediaFile_);

    saver.SaveTag(kTagMediaControl);
    SaveNumberBlock(saver, static_cast<DWORD>(eMediaType_));
    SaveNumberBlock(saver, FloatBits(fStartPosition_));
    SaveNumberBlock(saver, FloatBits(fEndPosition_));
    SaveNumberBlock(saver, static_cast<DWORD>(iSelectedCaptureDeviceIndex_));

    saver.SaveTag(kTagPlaybackRate);
    SaveNumberBlock(saver, FloatBits(fPlaybackRate_));

    if (eMediaType_ != eMediaFile || !bIncludeMediaFile_) return true;

    saver.SaveTag(kTagMediaFile);
    bool bTooLarge = false;
    const bool bEmbedded = EmbedMediaFile(saver, szFileName_, &bTooLarge);
    if (bTooLarge)
        pHostContext_->DebugMessage("Bry_DX8_MediaTexture: MTMF media file too large to embed");
    return bEmbedded;
}

bool Bry_DX8_MediaTexture::LoadChannel(ZelFileLoader& loader, Zel_ChannelGroup* pGroup) {
    if (!Zel_Channel::LoadChannel(loader, pGroup)) return false;

    LoadedName name{};
    if (loader.GetInfoIfTag(kTagFileName)) {
        LoadTextBlock(loader, name.szText, sizeof name.szText, &name.bCut, &name.bBytesAfterNul);
    } else {
        pHostContext_->DebugMessage("Bry_DX8_MediaTexture: MTFN not found");
    }

    if (loader.GetInfoIfTag(kTagMediaURL))
        LoadTextBlock(loader, szMediaURL_, sizeof szMediaURL_, nullptr, nullptr);

    if (loader.GetInfoIfTag(kTagNoSound)) {
        bNoSound_ = LoadFlagBlock(loader);
        if (pMediaPlayer_) pMediaPlayer_->SetNoSound(bNoSound_);
    }
    if (loader.GetInfoIfTag(kTagPlayLoad)) {
        bPlayLoad_ = LoadFlagBlock(loader);
        if (pMediaPlayer_) pMediaPlayer_->SetPlayLoad(bPlayLoad_);
    }
    if (loader.GetInfoIfTag(kTagLooping)) {
        bLoopingEnabled_ = LoadFlagBlock(loader);
        if (pMediaPlayer_) pMediaPlayer_->SetLoopingEnabled(bLoopingEnabled_);
    }
    if (loader.GetInfoIfTag(kTagIncludeMedia)) bIncludeMediaFile_ = LoadFlagBlock(loader);

    if (loader.GetInfoIfTag(kTagMediaControl)) {
        eMediaType_ = static_cast<eMediaType>(static_cast<LONG>(LoadNumberBlock(loader)));
        fStartPosition_ = LoadFloatBlock(loader);
        if (pMediaPlayer_) pMediaPlayer_->SetStartPosition(fStartPosition_, false);
        fEndPosition_ = LoadFloatBlock(loader);
        if (pMediaPlayer_) pMediaPlayer_->SetEndPosition(fEndPosition_, false);
        iSelectedCaptureDeviceIndex_ = static_cast<LONG>(LoadNumberBlock(loader));
        if (pMediaPlayer_) pMediaPlayer_->SelectCaptureDeviceByIndex(iSelectedCaptureDeviceIndex_);
    } else {
        pHostContext_->DebugMessage("Bry_DX8_MediaTexture: MTMC not found");
    }

    if (loader.GetInfoIfTag(kTagPlaybackRate)) {
        fPlaybackRate_ = LoadFloatBlock(loader);
        if (pMediaPlayer_) pMediaPlayer_->SetPlaybackRate(fPlaybackRate_);
    }

    char szOpenName[kFileNameSize];
    std::memcpy(szOpenName, name.szText, sizeof szOpenName);
    if (loader.GetInfoIfTag(kTagMediaFile)) {
        const ExtractOutcome outcome =
            ExtractMediaFile(loader, pHostContext_->GetBasePath(), name, szOpenName);
        switch (outcome.eResult) {
            case ExtractResult::kNameRefused:
                pHostContext_->DebugMessage("Bry_DX8_MediaTexture: MTMF refused: unusable MTFN name");
                break;
            case ExtractResult::kPathTooLong:
                pHostContext_->DebugMessage("Bry_DX8_MediaTexture: MTMF refused: cache path too long");
                break;
            case ExtractResult::kExtracted:
            case ExtractResult::kWriteFailed:   // not reported: the opening fails as for a missing file
                if (outcome.bDirectoryDropped)
                    pHostContext_->DebugMessage(
                        "Bry_DX8_MediaTexture: MTFN directory ignored, MTMF extracted under its file name");
                break;
            case ExtractResult::kEmpty:
                break;
        }
        bIncludeMediaFile_ = true;
    }

    // The opening hands the loaded fields to a new player and starts it when
    // play-on-load is set; its result does not change the load's.
    LoadTextureFromFile(eMediaType_ == eMediaFile ? szOpenName : szMediaURL_);
    return true;
}
