// The base texture module: Bry_DX8_Texture and the module's entry points.
// The base decodes no images; it keeps the settings, owns one reference to
// pTexture_, binds it and describes, locks and copies its levels.
#include <initguid.h>

#include <Bry_DX8_Texture.h>

#include <cstdlib>
#include <cstring>
#include <new>

Bry_DX8_Texture::Bry_DX8_Texture()
    : pTexture_(nullptr),
      iReloadPending_(0),
      iMipMapLevels_(1),
      iDesiredWidth_(0),
      iDesiredHeight_(0),
      bPublicTexture_(false),
      bForceARGB_(false),
      bNormalMap_(false),
      iNormalMapType_(0),
      bUseTextureCompression_(false),
      bUseBufferAlpha_(false),
      bUseAlphaOnMipmap_(false),
      pTextureBuffer_(nullptr),
      iBufferSize_(0),
      pAlphaTexture_(nullptr) {
    // An empty name marks that there is no source file, and CheckBufferUpdate then skips the load.
    szSourceFileName_[0] = '\0';
    std::memset(&originalImageInfo_, 0, sizeof originalImageInfo_);
}

// The texture and buffer pointers must be null before CopySettings runs, since it releases and
// frees whatever they hold.
Bry_DX8_Texture::Bry_DX8_Texture(const Bry_DX8_Texture& other)
    : Bry_DX8_D3DDeviceUse(other), pTexture_(nullptr), pTextureBuffer_(nullptr), iBufferSize_(0) {
    CopySettings(other);
}

Bry_DX8_Texture& Bry_DX8_Texture::operator=(const Bry_DX8_Texture& other) {
    if (this == &other) return *this;
    Bry_DX8_D3DDeviceUse::operator=(other);
    CopySettings(other);
    return *this;
}

// Shared by the copy constructor and assignment. The two objects end up sharing one Direct3D
// texture, each with its own reference, but have separate copies of the file buffer.
// pAlphaTexture_ is copied as a plain pointer with no reference taken.
void Bry_DX8_Texture::CopySettings(const Bry_DX8_Texture& other) {
    // AddRef comes before Release because both objects may already hold the same texture. With the
    // order reversed, a count of 1 could drop to 0 and destroy the texture just before it is
    // stored again.
    if (other.pTexture_) other.pTexture_->AddRef();
    if (pTexture_) pTexture_->Release();
    pTexture_ = other.pTexture_;
    iReloadPending_ = other.iReloadPending_;
    std::memcpy(szSourceFileName_, other.szSourceFileName_, sizeof szSourceFileName_);
    iMipMapLevels_ = other.iMipMapLevels_;
    iDesiredWidth_ = other.iDesiredWidth_;
    iDesiredHeight_ = other.iDesiredHeight_;
    bPublicTexture_ = other.bPublicTexture_;
    bForceARGB_ = other.bForceARGB_;
    bNormalMap_ = other.bNormalMap_;
    iNormalMapType_ = other.iNormalMapType_;
    bUseTextureCompression_ = other.bUseTextureCompression_;
    bUseBufferAlpha_ = other.bUseBufferAlpha_;
    bUseAlphaOnMipmap_ = other.bUseAlphaOnMipmap_;
    pAlphaTexture_ = other.pAlphaTexture_;
    originalImageInfo_ = other.originalImageInfo_;

    // Pointer and size change together: if the source has no buffer or malloc fails, this object
    // ends with null and 0, never a size without memory behind it.
    char* buffer = nullptr;
    int size = 0;
    if (other.pTextureBuffer_ && other.iBufferSize_ > 0) {
        buffer = static_cast<char*>(std::malloc(static_cast<size_t>(other.iBufferSize_)));
        if (buffer) {
            std::memcpy(buffer, other.pTextureBuffer_, static_cast<size_t>(other.iBufferSize_));
            size = other.iBufferSize_;
        }
    }
    std::free(pTextureBuffer_);
    pTextureBuffer_ = buffer;
    iBufferSize_ = size;
}

Bry_DX8_Texture::~Bry_DX8_Texture() {
    if (pTexture_) pTexture_->Release();
    pTexture_ = nullptr;
    std::free(pTextureBuffer_);
}

ChannelType Bry_DX8_Texture::GetChannelType() {
    ChannelType t;
    std::strcpy(t.szTypeName, "Texture");
    t.guidType = GUID_BryDX8TextureType;
    t.guidBaseType = GUID_ZelChannelType;
    return t;
}

// Puts the alpha texture on the host's list after the base class has added its own entries. A
// negative FindItem result counts as absent, so a texture that is already listed is not added
// twice.
void Bry_DX8_Texture::DoDependencyInit(Zel_List* list) {
    Bry_DX8_D3DDeviceUse::DoDependencyInit(list);
    if (list && pAlphaTexture_ && list->FindItem(pAlphaTexture_) < 0)
        list->AddItem(static_cast<Zel_Channel*>(pAlphaTexture_));
}

// Gives up the device texture but keeps the settings, file name and buffer. It does not set
// iReloadPending_, so a reload has to be requested separately.
void Bry_DX8_Texture::InvalidateDeviceObjects() { Release(); }

// Drops this object's one reference. Nulling the pointer makes a second call harmless and keeps
// the destructor from releasing again.
void Bry_DX8_Texture::Release() {
    if (pTexture_) pTexture_->Release();
    pTexture_ = nullptr;
}

// With no texture held, this passes null, which unbinds whatever the stage had. A negative stage
// is ignored, as the cast to DWORD would turn -1 into 4294967295.
void Bry_DX8_Texture::SetTexture(int stage) {
    IDirect3DDevice9* device = GetDirect3dDevice();
    if (device && stage >= 0) device->SetTexture(static_cast<DWORD>(stage), pTexture_);
}

// Remembers the name (for ReloadTexture) but decodes nothing.
bool Bry_DX8_Texture::LoadTextureFromFile(char* fileName) {
    // CheckBufferUpdate passes szSourceFileName_ itself, and the pointer comparison avoids a
    // strncpy onto its own source. A longer name is cut to the array size less one, and the
    // terminator is written by hand because strncpy adds none when the name fills the space.
    if (fileName && fileName != szSourceFileName_) {
        std::strncpy(szSourceFileName_, fileName, sizeof szSourceFileName_ - 1);
        szSourceFileName_[sizeof szSourceFileName_ - 1] = '\0';
    }
    return false;
}

bool Bry_DX8_Texture::LoadTextureFromMemory(char*, int) { return false; }

// Replaces the stored buffer with a private copy, then hands that copy, not the caller's memory,
// to LoadTextureFromMemory. The copy stays even when that load returns false, as the base version
// does. Null data or a size of 0 or less clears the buffer and passes null and 0 on.
bool Bry_DX8_Texture::LoadTextureFromMemoryAndCopyBuffer(char* data, int size) {
    std::free(pTextureBuffer_);
    pTextureBuffer_ = nullptr;
    iBufferSize_ = 0;
    if (data && size > 0) {
        pTextureBuffer_ = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
        if (!pTextureBuffer_) return false;
        std::memcpy(pTextureBuffer_, data, static_cast<size_t>(size));
        iBufferSize_ = size;
    }
    return LoadTextureFromMemory(pTextureBuffer_, iBufferSize_);
}

void Bry_DX8_Texture::SetMipMapLevels(int levels) { iMipMapLevels_ = levels; }
int Bry_DX8_Texture::GetMipMapLevels() { return iMipMapLevels_; }

// Returns an all-zero description when there is no texture, the level is negative or the query
// fails, so callers can test for a Width of 0. The second memset discards anything a failed call
// may have written.
D3DSURFACE_DESC Bry_DX8_Texture::GetTextureDescription(int level) {
    D3DSURFACE_DESC desc;
    std::memset(&desc, 0, sizeof desc);
    if (pTexture_ && level >= 0 && FAILED(pTexture_->GetLevelDesc(static_cast<UINT>(level), &desc)))
        std::memset(&desc, 0, sizeof desc);
    return desc;
}

// A null rectangle with flags 0 locks the whole level for reading and writing. Each successful
// lock needs an UnlockTexture call with the same level, made before Release drops the texture.
LONG Bry_DX8_Texture::LockTexture(int level, D3DLOCKED_RECT& lockedRect) {
    if (!pTexture_ || level < 0) return D3DERR_INVALIDCALL;
    return pTexture_->LockRect(static_cast<UINT>(level), &lockedRect, nullptr, 0);
}

void Bry_DX8_Texture::UnlockTexture(int level) {
    if (pTexture_ && level >= 0) pTexture_->UnlockRect(static_cast<UINT>(level));
}

// Tells only whether a texture pointer is held, not whether its contents have been loaded.
bool Bry_DX8_Texture::GetIfValidTexture() { return pTexture_ != nullptr; }

void Bry_DX8_Texture::SetDesiredHeight(int height) { iDesiredHeight_ = height; }
void Bry_DX8_Texture::SetDesiredWidth(int width) { iDesiredWidth_ = width; }
int Bry_DX8_Texture::GetDesiredHeight() { return iDesiredHeight_; }
int Bry_DX8_Texture::GetDesiredWidth() { return iDesiredWidth_; }

// Like ReloadTexture, only raises the flag; the load waits for CheckBufferUpdate. Several requests
// before that call merge into one load.
void Bry_DX8_Texture::RestoreTexture() { iReloadPending_ = 1; }

Bry_DX8_Texture* Bry_DX8_Texture::CreateTumbNailTexture(int, int) { return nullptr; }

// Stores the pointer without taking a reference, so the alpha texture must stay alive while this
// object may still list it in DoDependencyInit. Null is refused and leaves the earlier link in
// place.
bool Bry_DX8_Texture::AddAlphaTexture(Bry_DX8_Texture* alphaTexture) {
    if (!alphaTexture) return false;
    pAlphaTexture_ = alphaTexture;
    return true;
}

// Copies level 0 only, and the unnamed flag has no effect. UpdateSurface needs a source in system
// memory, a target in the default pool and matching formats; otherwise it fails and the result is
// false. Copying a texture onto itself is refused.
bool Bry_DX8_Texture::CopyOurselvesIntoTexture(Bry_DX8_Texture* target, bool) {
    IDirect3DDevice9* device = GetDirect3dDevice();
    IDirect3DTexture9* dst = target ? target->GetTexture() : nullptr;
    if (!device || !pTexture_ || !dst || dst == pTexture_) return false;
    IDirect3DSurface9* from = nullptr;
    IDirect3DSurface9* to = nullptr;
    // The chain stops at the first failure. Both pointers start as null, so the cleanup below
    // releases just the surfaces that were obtained: if the first call fails, neither is released.
    bool ok = SUCCEEDED(pTexture_->GetSurfaceLevel(0, &from)) &&
              SUCCEEDED(dst->GetSurfaceLevel(0, &to)) &&
              SUCCEEDED(device->UpdateSurface(from, nullptr, to, nullptr));
    if (to) to->Release();
    if (from) from->Release();
    return ok;
}

void Bry_DX8_Texture::CheckAplhaRefresh() {}

bool Bry_DX8_Texture::GetIfPublicTexture() { return bPublicTexture_; }
void Bry_DX8_Texture::SetIfPublicTexture(bool isPublic) { bPublicTexture_ = isPublic; }
void Bry_DX8_Texture::SetForceARGB(bool force) { bForceARGB_ = force; }

// Hands out the pointer without AddRef; a caller that keeps it beyond this object's Release must
// add its own reference.
IDirect3DTexture9* Bry_DX8_Texture::GetTexture() { return pTexture_; }

void Bry_DX8_Texture::SetIsNormalMap(bool isNormalMap) { bNormalMap_ = isNormalMap; }
bool Bry_DX8_Texture::GetIsNormalMap() { return bNormalMap_; }
void Bry_DX8_Texture::SetNormalMapType(int type) { iNormalMapType_ = type; }
int Bry_DX8_Texture::GetNormalMapType() { return iNormalMapType_; }
void Bry_DX8_Texture::CreateNormalMap() {}

// The memory still belongs to this object, and the pointer goes stale at the next buffer load,
// assignment or destruction.
char* Bry_DX8_Texture::GetTextureBuffer() { return pTextureBuffer_; }
int Bry_DX8_Texture::GetBufferSize() { return iBufferSize_; }

void Bry_DX8_Texture::SetUseTextureCompression(bool use) { bUseTextureCompression_ = use; }
bool Bry_DX8_Texture::GetUseTextureCompression() { return bUseTextureCompression_; }

bool Bry_DX8_Texture::LoadALphaFromFile(char*) { return false; }
bool Bry_DX8_Texture::AddAlphaFromInternalBuffer(char*, int) { return false; }
bool Bry_DX8_Texture::GetIfUseBufferAlpha() { return bUseBufferAlpha_; }
void Bry_DX8_Texture::ClearUseBufferAlpha() { bUseBufferAlpha_ = false; }
void Bry_DX8_Texture::SetUseAlphaOnMipmap(bool use) { bUseAlphaOnMipmap_ = use; }
bool Bry_DX8_Texture::GetUseAlphaOnMipmap() { return bUseAlphaOnMipmap_; }

// Carries out a pending reload. The flag is cleared before loading, so a failed load is not
// retried on the next call, and a request raised during the load survives for the next one.
void Bry_DX8_Texture::CheckBufferUpdate() {
    if (!iReloadPending_) return;
    iReloadPending_ = 0;
    if (szSourceFileName_[0]) LoadTextureFromFile(szSourceFileName_);
}

D3DXIMAGE_INFO Bry_DX8_Texture::GetOriginalImageInfo() { return originalImageInfo_; }

void Bry_DX8_Texture::ReloadTexture() { iReloadPending_ = 1; }

// --- Module entry points --------------------------------------------------------

namespace {
ChannelType g_type;  // constructed with the host's defaults at load
}

// Every call rewrites the same static descriptor, so the returned pointer stays the same and
// remains valid while the module is loaded.
extern "C" __attribute__((visibility("default"))) ChannelType* GetType() {
    std::strcpy(g_type.szTypeName, "Texture");
    g_type.guidType = GUID_BryDX8TextureType;
    g_type.guidBaseType = GUID_ZelChannelType;
    g_type.iTypeFlags = 0;
    return &g_type;
}

extern "C" __attribute__((visibility("default"))) Zel_Channel* InitDLL() {
    return new (std::nothrow) Bry_DX8_Texture;
}
