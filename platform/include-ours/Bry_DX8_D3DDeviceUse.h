// The device-use module (AF4D1F4D-A7A2-4E82-80AC-F5A16ABB6DE7): the base of
// channels that own Direct3D objects. It adds two virtual operations after
// Zel_Channel's 15 and hands out the host's Direct3D device.
//
// Threads: the host's drawing thread.
#pragma once

#include <Vantor.h>

#if defined(_WIN32)
#if defined(BRY_DX8_D3DDEVICEUSE_BUILD)
#define BRY_DX8_D3DDEVICEUSE_API __declspec(dllexport)
#else
#define BRY_DX8_D3DDEVICEUSE_API __declspec(dllimport)
#endif
#else
#define BRY_DX8_D3DDEVICEUSE_API __attribute__((visibility("default")))
#endif

struct IDirect3DDevice9;

// The device-use channel type; its module carries the same identifier as name.
// {AF4D1F4D-A7A2-4E82-80AC-F5A16ABB6DE7}
DEFINE_GUID(GUID_BryDX8D3DDeviceUseType, 0xAF4D1F4D, 0xA7A2, 0x4E82, 0x80, 0xAC, 0xF5, 0xA1, 0x6A,
            0xBB, 0x6D, 0xE7);

class BRY_DX8_D3DDEVICEUSE_API Bry_DX8_D3DDeviceUse : public Zel_Channel {
public:
    Bry_DX8_D3DDeviceUse();
    Bry_DX8_D3DDeviceUse(const Bry_DX8_D3DDeviceUse& other);
    Bry_DX8_D3DDeviceUse& operator=(const Bry_DX8_D3DDeviceUse& other);
    ~Bry_DX8_D3DDeviceUse() override;

    // "D3DDeviceUse", GUID_BryDX8D3DDeviceUseType, base GUID_ZelChannelType.
    ChannelType GetChannelType() override;

    // --- Own virtual operations, in table order (after Zel_Channel's 15) ---
    // The host is about to lose or reset the device: give up every object that
    // lives on it (default-pool resources). Does nothing here.
    virtual void InvalidateDeviceObjects();
    // The whole graphics system goes away; calls InvalidateDeviceObjects.
    virtual void InvalidateDirectGraphics();

    // The device of the channel's host context (Zel_HostContext
    // GetDirect3dDevice), null when the host has none. Borrowed: no reference
    // is added and none is to be released.
    IDirect3DDevice9* GetDirect3dDevice() const;
};
