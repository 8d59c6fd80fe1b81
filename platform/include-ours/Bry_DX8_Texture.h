// The base texture module (0C00D568-F72D-498D-A8DE-0894850C09A3): the host's
// texture channel. It adds 42 virtual operations after Bry_DX8_D3DDeviceUse's,
// in the order below; texture channels of other modules derive from it and
// override what they need.
//
// The base loads no images itself (LoadTextureFromFile and its kin answer
// false); it keeps the settings, hands out and releases pTexture_, binds it,
// and describes and locks its levels.
//
// Threads: the host's drawing thread.
#pragma once

#include <Bry_DX8_D3DDeviceUse.h>
#include <d3d9.h>
#include <d3dx9.h>

#if defined(_WIN32)
#if defined(BRY_DX8_TEXTURE_BUILD)
#define BRY_DX8_TEXTURE_API __declspec(dllexport)
#else
#define BRY_DX8_TEXTURE_API __declspec(dllimport)
#endif
#else
#define BRY_DX8_TEXTURE_API __attribute__((visibility("default")))
#endif

// The base texture channel type; its module carries the same identifier as name.
// {0C00D568-F72D-498D-A8DE-0894850C09A3}
DEFINE_GUID(GUID_BryDX8TextureType, 0x0C00D568, 0xF72D, 0x498D, 0xA8, 0xDE, 0x08, 0x94, 0x85, 0x0C,
            0x09, 0xA3);

class BRY_DX8_TEXTURE_API Bry_DX8_Texture : public Bry_DX8_D3DDeviceUse {
public:
    Bry_DX8_Texture();
    // Copies the settings; the copy shares the texture (one reference added)
    // and gets its own copy of the texture buffer.
    Bry_DX8_Texture(const Bry_DX8_Texture& other);
    Bry_DX8_Texture& operator=(const Bry_DX8_Texture& other);
    // Releases pTexture_ and frees the texture buffer.
    ~Bry_DX8_Texture() override;

    // "Texture", GUID_BryDX8TextureType, base GUID_ZelChannelType, flags 0.
    ChannelType GetChannelType() override;
    // The base part, then the alpha texture (when one was added).
    void DoDependencyInit(Zel_List* list) override;
    // Releases pTexture_ (default-pool objects do not survive a device reset).
    void InvalidateDeviceObjects() override;

    // --- Own virtual operations, in table order (42) ---
    // Releases pTexture_ and sets it to null.
    virtual void Release();
    // Binds pTexture_ (may be null) to `stage` of the device; nothing without a device.
    virtual void SetTexture(int stage);
    // The base decodes no images: false. Derived types load their media here.
    virtual bool LoadTextureFromFile(char* fileName);
    virtual bool LoadTextureFromMemory(char* data, int size);
    // Keeps a copy of the bytes as the texture buffer, then LoadTextureFromMemory.
    virtual bool LoadTextureFromMemoryAndCopyBuffer(char* data, int size);
    virtual void SetMipMapLevels(int levels);
    virtual int GetMipMapLevels();
    // GetLevelDesc of pTexture_; all zeros without a texture or on failure.
    virtual D3DSURFACE_DESC GetTextureDescription(int level);
    // LockRect of the level (whole, flags 0); the HRESULT, or D3DERR_INVALIDCALL
    // without a texture.
    virtual LONG LockTexture(int level, D3DLOCKED_RECT& lockedRect);
    virtual void UnlockTexture(int level);
    // pTexture_ is not null.
    virtual bool GetIfValidTexture();
    virtual void SetDesiredHeight(int height);
    virtual void SetDesiredWidth(int width);
    virtual int GetDesiredHeight();
    virtual int GetDesiredWidth();
    // Marks the texture for reloading (iReloadPending_ = 1), as ReloadTexture.
    virtual void RestoreTexture();
    // Not offered by the base: null.
    virtual Bry_DX8_Texture* CreateTumbNailTexture(int width, int height);
    // Remembers the texture whose alpha is to be used (borrowed); false for null.
    virtual bool AddAlphaTexture(Bry_DX8_Texture* alphaTexture);
    // Copies level 0 of pTexture_ into level 0 of the target's texture
    // (UpdateSurface); false without both textures and a device, or when the
    // device refuses. The flag is ignored.
    virtual bool CopyOurselvesIntoTexture(Bry_DX8_Texture* target, bool withAlpha);
    virtual void CheckAplhaRefresh();
    virtual bool GetIfPublicTexture();
    virtual void SetIfPublicTexture(bool isPublic);
    virtual void SetForceARGB(bool force);
    // pTexture_ itself (no reference added).
    virtual IDirect3DTexture9* GetTexture();
    virtual void SetIsNormalMap(bool isNormalMap);
    virtual bool GetIsNormalMap();
    virtual void SetNormalMapType(int type);
    virtual int GetNormalMapType();
    virtual void CreateNormalMap();
    // The bytes kept by LoadTextureFromMemoryAndCopyBuffer (null when none).
    virtual char* GetTextureBuffer();
    virtual int GetBufferSize();
    virtual void SetUseTextureCompression(bool use);
    virtual bool GetUseTextureCompression();
    // The base decodes no images: false.
    virtual bool LoadALphaFromFile(char* fileName);
    virtual bool AddAlphaFromInternalBuffer(char* data, int size);
    virtual bool GetIfUseBufferAlpha();
    virtual void ClearUseBufferAlpha();
    virtual void SetUseAlphaOnMipmap(bool use);
    virtual bool GetUseAlphaOnMipmap();
    // If a reload is pending: clears iReloadPending_ and, when the channel
    // remembers a source file name, calls LoadTextureFromFile with it.
    virtual void CheckBufferUpdate();
    // What the base last learnt of its source image (all zeros: nothing).
    virtual D3DXIMAGE_INFO GetOriginalImageInfo();
    // Marks the texture for reloading at the next CheckBufferUpdate.
    virtual void ReloadTexture();

protected:
    // The texture the host draws; one reference owned by the channel.
    IDirect3DTexture9* pTexture_;
    // Nonzero: the texture is to be reloaded from szSourceFileName_ at the
    // next CheckBufferUpdate. A derived channel that fills pTexture_ itself
    // clears it after creating its texture, so the base never loads over it.
    LONG iReloadPending_;
    // The image file the base would reload from (empty: none).
    char szSourceFileName_[260];

private:
    void CopySettings(const Bry_DX8_Texture& other);

    int iMipMapLevels_;
    int iDesiredWidth_;
    int iDesiredHeight_;
    bool bPublicTexture_;
    bool bForceARGB_;
    bool bNormalMap_;
    int iNormalMapType_;
    bool bUseTextureCompression_;
    bool bUseBufferAlpha_;
    bool bUseAlphaOnMipmap_;
    char* pTextureBuffer_;
    int iBufferSize_;
    Bry_DX8_Texture* pAlphaTexture_;
    D3DXIMAGE_INFO originalImageInfo_;
};
