// A texture renderer on the real software device, with helpers to build
// samples and read the frame back; the live-object count is checked at the
// end of every test.
#pragma once

#include <CTextureRenderer.h>
#include <dshow_test_support.h>

#include <d3d9.h>
#include <d3dx9.h>
#include <standin/com_standin.h>
#include <standin/d3d9_standin.h>

#include <gtest/gtest.h>

#include "tests/support/TestDevice.h"

#include <array>
#include <cmath>
#include <functional>
#include <vector>

using Bgr = std::array<BYTE, 3>;  // blue, green, red

// Fills sample rows in memory order: row(i) is the i-th row as stored.
inline void FillSample(dshow_test::MemorySample* s, LONG width, LONG rows,
                       const std::function<Bgr(LONG col, LONG memRow)>& pixel) {
    const LONG stride = dshow_test::Rgb24Stride(width);
    BYTE* data = s->Data();
    for (LONG r = 0; r < rows; ++r)
        for (LONG c = 0; c < width; ++c) {
            Bgr p = pixel(c, r);
            std::memcpy(data + r * stride + c * 3, p.data(), 3);
        }
}

// The bytes GetPixelValue reports, back as blue, green, red.
inline Bgr PixelBytes(CTextureRenderer* r, LONG x, LONG y) {
    D3DXVECTOR3 v = r->GetPixelValue(x, y);
    auto b = [](float f) { return static_cast<BYTE>(std::lround(f * 255.0f)); };
    return {b(v.z), b(v.y), b(v.x)};
}

class TextureRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        baseline_ = StandInLiveObjectCount();
        StandInD3DXResetHooks();
        device_ = test_support::CreateTestDevice(&d3d_);
        ASSERT_NE(device_, nullptr);
        HRESULT hr = E_FAIL;
        renderer_ = new CTextureRenderer(nullptr, &hr);
        ASSERT_EQ(hr, S_OK);
        filter_ = renderer_;
        renderer_->SetDevice(device_);
    }

    void TearDown() override {
        if (filter_) filter_->Stop();
        if (connector_) connector_->DisconnectBoth();
        pin_.Release();
        if (graph_) graph_->RemoveAll();
        renderer_ = nullptr;
        filter_.Release();
        connector_.Release();
        graph_.Release();
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
        StandInD3DXResetHooks();
        EXPECT_EQ(StandInLiveObjectCount(), baseline_) << "an object was not released";
    }

    HRESULT SetType(LONG width, LONG height) {
        CMediaType mt = dshow_test::MakeVideoInfoType(width, height);
        return SetMediaType(&mt);
    }
    // As the base class calls them: a media type under the filter's
    // interface lock, a sample under the renderer lock too.
    HRESULT SetMediaType(const CMediaType* mt) {
        CAutoLock lock(renderer_->InterfaceLock());
        return renderer_->SetMediaType(mt);
    }
    HRESULT Render(IMediaSample* sample) {
        CAutoLock lock(renderer_->InterfaceLock());
        CAutoLock renderLock(renderer_->RendererLock());
        return renderer_->DoRenderSample(sample);
    }

    // Puts the filter in a test graph and connects a test output pin to "In".
    HRESULT ConnectWith(const CMediaType& mt) {
        graph_.Attach(new dshow_test::TestGraph());
        HRESULT hr = graph_->AddFilter(filter_, OLESTR("TEXTURERENDERER"));
        if (FAILED(hr)) return hr;
        hr = filter_->FindPin(OLESTR("In"), &pin_);
        if (FAILED(hr)) return hr;
        connector_.Attach(new dshow_test::ConnectorPin());
        return connector_->ConnectTo(pin_, mt);
    }

    // Level 0 of the renderer's texture as blue, green, red, alpha bytes.
    std::vector<BYTE> TextureBytes(UINT* width = nullptr, UINT* height = nullptr) {
        StandInTexturePixels px;
        EXPECT_TRUE(StandInReadTexturePixels(renderer_->GetTexture(), 0, &px));
        if (width) *width = px.Width;
        if (height) *height = px.Height;
        return px.Bytes;
    }

    LONG baseline_ = 0;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    CTextureRenderer* renderer_ = nullptr;  // owned by filter_
    CComPtr<IBaseFilter> filter_;
    CComPtr<dshow_test::TestGraph> graph_;
    CComPtr<IPin> pin_;
    CComPtr<dshow_test::ConnectorPin> connector_;
};
