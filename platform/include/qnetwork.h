// IAMNetworkStatus: what a network source tells of its reception, among it
// how far it has refilled its buffer while playback waits for data
// (get_BufferingProgress, 0 to 100). An automation interface (IDispatch).
#pragma once

#include <windows.h>
#include <unknwn.h>
#include <oleauto.h>
#include <oaidl.h>

DEFINE_GUID(IID_IAMNetworkStatus, 0xfa2aa8f3, 0x8b62, 0x11d0, 0xa5, 0x20, 0x00, 0x00, 0x00, 0x00,
            0x00, 0x00);

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IAMNetworkStatus : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_ReceivedPackets(LONG* pReceivedPackets) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RecoveredPackets(LONG* pRecoveredPackets) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_LostPackets(LONG* pLostPackets) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ReceptionQuality(LONG* pReceptionQuality) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BufferingCount(LONG* pBufferingCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsBroadcast(VARIANT_BOOL* pIsBroadcast) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BufferingProgress(LONG* pBufferingProgress) = 0;
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
