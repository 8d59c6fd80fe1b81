// Textures in memory and their level surfaces, with the pools' lock rules.
#include "d3d9_objects.h"

#include <standin/com_standin.h>

#include <cstring>

namespace swd3d {

// Builds each level at once, with memory of its own and one Surface that points back here. The
// surfaces live as long as the texture, so GetSurfaceLevel can hand out plain pointers to them.
Texture::Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage,
                 D3DFORMAT format, D3DPOOL pool)
    : device_(device), format_(format), usage_(usage), pool_(pool), bpp_(BytesPerTexel(format)) {
    levels_.resize(levels);
    for (UINT i = 0; i < levels; ++i) {
        Level& l = levels_[i];
        // A level halves the one above it but stops at 1 texel a side. A 256x64 texture has 2x1 at
        // level 7: 256 >> 7 is 2, and 64 >> 7 is 0, which becomes 1.
        l.width = width >> i ? width >> i : 1;
        l.height = height >> i ? height >> i : 1;
        l.pitch = RowPitch(l.width, bpp_);
        // The trailing parentheses zero the block, so a level locked before anything was written
        // reads as zeros.
        l.bits.reset(new BYTE[static_cast<size_t>(l.pitch) * l.height]());
    }
    surfaces_.reserve(levels);
    for (UINT i = 0; i < levels; ++i) surfaces_.push_back(std::make_unique<Surface>(this, i));
    // Only once nothing can throw any more: the device counts the resource.
    device_->AddResource(pool_);
    StandInObjectCreated();
}

// The surfaces go first because they hold a plain pointer to this texture. Device and pool are
// copied out so that the last call needs no member of this object.
Texture::~Texture() {
    surfaces_.clear();
    levels_.clear();
    Device* device = device_;
    D3DPOOL pool = pool_;
    StandInObjectDestroyed();
    device->RemoveResource(pool);  // may end the device object
}

// The dynamic_cast gives null for an object that has the interface but is not a Texture, so a null
// result can mean an absent object or a foreign one.
Texture* Texture::From(IDirect3DBaseTexture9* p) { return p ? dynamic_cast<Texture*>(p) : nullptr; }

// Does not check the level: GetLevelDesc tests it beforehand, and a Surface passes the level it
// was built with.
void Texture::Describe(UINT level, D3DSURFACE_DESC* desc) const {
    const Level& l = levels_[level];
    desc->Format = format_;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = usage_;
    desc->Pool = pool_;
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->MultiSampleQuality = 0;
    desc->Width = l.width;
    desc->Height = l.height;
}

// Serves both Texture::LockRect and Surface::LockRect. A level takes one lock at a time whatever
// the rectangle, so two separate rectangles of one level cannot be locked together, while
// different levels can.
HRESULT Texture::LockLevel(UINT level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect,
                           DWORD flags) {
    if (!pLockedRect) return D3DERR_INVALIDCALL;
    // Cleared before the other checks, so that a later refusal leaves the caller a null pointer
    // and not an old one.
    pLockedRect->Pitch = 0;
    pLockedRect->pBits = nullptr;
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    // Video memory is out of the application's reach unless made dynamic.
    if (pool_ == D3DPOOL_DEFAULT && !(usage_ & D3DUSAGE_DYNAMIC)) return D3DERR_INVALIDCALL;
    if ((flags & D3DLOCK_DISCARD) && !(usage_ & D3DUSAGE_DYNAMIC)) return D3DERR_INVALIDCALL;
    // The mutex covers the test and the setting of the locked flag, so of two threads that lock
    // the same level one gets D3DERR_INVALIDCALL. It is released on return; from then until
    // UnlockLevel the flag alone marks the level as taken.
    std::lock_guard lock(mutex_);
    Level& l = levels_[level];
    const RECT whole{0, 0, static_cast<LONG>(l.width), static_cast<LONG>(l.height)};
    const RECT r = pRect ? *pRect : whole;
    if (!RectInside(r, l.width, l.height)) return D3DERR_INVALIDCALL;
    if (l.locked) return D3DERR_INVALIDCALL;
    l.locked = true;
    pLockedRect->Pitch = static_cast<INT>(l.pitch);
    // The pointer is to the rectangle's first texel, while the pitch stays that of the whole
    // level. With a pitch of 1024 and 4 bytes a texel, left 4 and top 2 give 2 * 1024 + 4 * 4 =
    // 2064 bytes in.
    pLockedRect->pBits =
        l.bits.get() + static_cast<size_t>(r.top) * l.pitch + static_cast<size_t>(r.left) * bpp_;
    ++device_->stats().locks;
    return D3D_OK;
}

// Only clears the flag, as the application wrote straight into the level's memory and nothing has
// to be copied back. A level that is not locked is refused.
HRESULT Texture::UnlockLevel(UINT level) {
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    std::lock_guard lock(mutex_);
    Level& l = levels_[level];
    if (!l.locked) return D3DERR_INVALIDCALL;
    l.locked = false;
    return D3D_OK;
}

STDMETHODIMP Texture::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // IUnknown yields the same pointer as the other three, which COM relies on to tell whether two
    // references mean one object.
    if (riid == IID_IUnknown || riid == IID_IDirect3DResource9 ||
        riid == IID_IDirect3DBaseTexture9 || riid == IID_IDirect3DTexture9) {
        *ppv = static_cast<IDirect3DTexture9*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) Texture::AddRef() { return ++refs_; }

STDMETHODIMP_(ULONG) Texture::Release() {
    // The count is kept in a local because the object may be gone by the return. The Release of a
    // level surface ends up here too.
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
}

STDMETHODIMP Texture::GetDevice(IDirect3DDevice9** ppDevice) {
    if (!ppDevice) return D3DERR_INVALIDCALL;
    // The caller gets a reference of its own and has to release it.
    device_->AddRef();
    *ppDevice = device_;
    return D3D_OK;
}

// Blocks of bytes copied in and out, as Direct3D keeps them; a block that
// holds an interface (D3DSPD_IUNKNOWN) is not served.
STDMETHODIMP Texture::SetPrivateData(REFGUID refguid, const void* pData, DWORD SizeOfData,
                                     DWORD Flags) {
    if (Flags != 0) return E_NOTIMPL;
    if (!pData && SizeOfData != 0) return D3DERR_INVALIDCALL;
    const BYTE* bytes = static_cast<const BYTE*>(pData);
    // The copy is made before the lock, which keeps the allocation out of it. A null pData with
    // size 0 stores an empty block, which GetPrivateData then finds with size 0.
    std::vector<BYTE> block(bytes, bytes + SizeOfData);
    std::lock_guard<std::mutex> lock(privateMutex_);
    // A block under the same GUID is replaced, so a GUID occurs once and the searches below can
    // stop at the first match.
    for (auto& entry : privateData_) {
        if (IsEqualGUID(entry.first, refguid)) {
            entry.second = std::move(block);
            return D3D_OK;
        }
    }
    privateData_.emplace_back(refguid, std::move(block));
    return D3D_OK;
}

STDMETHODIMP Texture::GetPrivateData(REFGUID refguid, void* pData, DWORD* pSizeOfData) {
    if (!pSizeOfData) return D3DERR_INVALIDCALL;
    std::lock_guard<std::mutex> lock(privateMutex_);
    for (const auto& entry : privateData_) {
        if (!IsEqualGUID(entry.first, refguid)) continue;
        const DWORD size = static_cast<DWORD>(entry.second.size());
        // Without a buffer the caller learns the size, and that is a success;
        // a buffer too small gets the size and D3DERR_MOREDATA.
        if (!pData) {
            *pSizeOfData = size;
            return D3D_OK;
        }
        if (*pSizeOfData < size) {
            *pSizeOfData = size;
            return D3DERR_MOREDATA;
        }
        // An empty vector may give a null data(), which memcpy must not get even for 0 bytes.
        if (size) std::memcpy(pData, entry.second.data(), size);
        *pSizeOfData = size;
        return D3D_OK;
    }
    return D3DERR_NOTFOUND;
}

STDMETHODIMP Texture::FreePrivateData(REFGUID refguid) {
    std::lock_guard<std::mutex> lock(privateMutex_);
    for (auto it = privateData_.begin(); it != privateData_.end(); ++it) {
        if (IsEqualGUID(it->first, refguid)) {
            privateData_.erase(it);
            return D3D_OK;
        }
    }
    return D3DERR_NOTFOUND;
}

STDMETHODIMP_(DWORD) Texture::SetPriority(DWORD PriorityNew) {
    if (pool_ != D3DPOOL_MANAGED) return 0;  // only managed resources have a priority
    return priority_.exchange(PriorityNew);
}
STDMETHODIMP_(DWORD) Texture::GetPriority() { return priority_.load(); }
STDMETHODIMP_(void) Texture::PreLoad() {}
STDMETHODIMP_(D3DRESOURCETYPE) Texture::GetType() { return D3DRTYPE_TEXTURE; }

STDMETHODIMP_(DWORD) Texture::SetLOD(DWORD LODNew) {
    if (pool_ != D3DPOOL_MANAGED) return 0;  // only managed textures have a LOD
    // A value past the end is held to the last level: with 4 levels, 9 becomes 3. The caller gets
    // the former LOD back.
    if (LODNew >= levels_.size()) LODNew = static_cast<DWORD>(levels_.size()) - 1;
    return lod_.exchange(LODNew);
}
STDMETHODIMP_(DWORD) Texture::GetLOD() { return lod_.load(); }
STDMETHODIMP_(DWORD) Texture::GetLevelCount() { return static_cast<DWORD>(levels_.size()); }

STDMETHODIMP Texture::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE FilterType) {
    if (FilterType != D3DTEXF_POINT && FilterType != D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
    autoGenFilter_ = FilterType;
    return D3D_OK;
}
STDMETHODIMP_(D3DTEXTUREFILTERTYPE) Texture::GetAutoGenFilterType() {
    return autoGenFilter_.load();
}
STDMETHODIMP_(void) Texture::GenerateMipSubLevels() {}

STDMETHODIMP Texture::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) {
    if (!pDesc || Level >= levels_.size()) return D3DERR_INVALIDCALL;
    Describe(Level, pDesc);
    return D3D_OK;
}

STDMETHODIMP Texture::GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) {
    if (!ppSurfaceLevel) return D3DERR_INVALIDCALL;
    *ppSurfaceLevel = nullptr;
    if (Level >= surfaces_.size()) return D3DERR_INVALIDCALL;
    AddRef();  // a level surface shares the texture's reference count
    *ppSurfaceLevel = surfaces_[Level].get();
    return D3D_OK;
}

STDMETHODIMP Texture::LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect,
                               DWORD Flags) {
    return LockLevel(Level, pLockedRect, pRect, Flags);
}

STDMETHODIMP Texture::UnlockRect(UINT Level) { return UnlockLevel(Level); }

STDMETHODIMP Texture::AddDirtyRect(const RECT*) { return D3D_OK; }

// --- Surface ---------------------------------------------------------------------------------

Surface::Surface(Texture* owner, UINT level) : owner_(owner), level_(level) {
    StandInObjectCreated();
}

Surface::~Surface() { StandInObjectDestroyed(); }

Surface* Surface::From(IDirect3DSurface9* p) { return p ? dynamic_cast<Surface*>(p) : nullptr; }

STDMETHODIMP Surface::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirect3DResource9 || riid == IID_IDirect3DSurface9) {
        *ppv = static_cast<IDirect3DSurface9*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// A surface has no count of its own, so holding one keeps the whole texture alive. The last
// Release through a surface deletes the texture and this surface with it.
STDMETHODIMP_(ULONG) Surface::AddRef() { return owner_->AddRef(); }
STDMETHODIMP_(ULONG) Surface::Release() { return owner_->Release(); }

STDMETHODIMP Surface::GetDevice(IDirect3DDevice9** ppDevice) { return owner_->GetDevice(ppDevice); }
STDMETHODIMP Surface::SetPrivateData(REFGUID, const void*, DWORD, DWORD) { return E_NOTIMPL; }
STDMETHODIMP Surface::GetPrivateData(REFGUID, void*, DWORD*) { return E_NOTIMPL; }
STDMETHODIMP Surface::FreePrivateData(REFGUID) { return E_NOTIMPL; }
STDMETHODIMP_(DWORD) Surface::SetPriority(DWORD) { return 0; }
STDMETHODIMP_(DWORD) Surface::GetPriority() { return 0; }
STDMETHODIMP_(void) Surface::PreLoad() {}
STDMETHODIMP_(D3DRESOURCETYPE) Surface::GetType() { return D3DRTYPE_SURFACE; }

STDMETHODIMP Surface::GetContainer(REFIID riid, void** ppContainer) {
    if (!ppContainer) return D3DERR_INVALIDCALL;
    // The texture's QueryInterface takes the reference and sets the result to null for an
    // interface it does not know.
    return owner_->QueryInterface(riid, ppContainer);
}

STDMETHODIMP Surface::GetDesc(D3DSURFACE_DESC* pDesc) {
    if (!pDesc) return D3DERR_INVALIDCALL;
    owner_->Describe(level_, pDesc);
    return D3D_OK;
}

// Shares the level's locked flag with Texture::LockRect, so a level locked through the texture is
// refused here, and either side can unlock it.
STDMETHODIMP Surface::LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
    return owner_->LockLevel(level_, pLockedRect, pRect, Flags);
}

STDMETHODIMP Surface::UnlockRect() { return owner_->UnlockLevel(level_); }

STDMETHODIMP Surface::GetDC(HDC*) { return E_NOTIMPL; }
STDMETHODIMP Surface::ReleaseDC(HDC) { return E_NOTIMPL; }

}  // namespace swd3d
