// RecordingRenderer: a video renderer on the DirectShow base classes that
// keeps what the graph gives it, for the graph manager's tests: the
// connection's type, the newest frame, how many frames were drawn and
// received while paused, and the times of the samples.
//
// Threads: the base calls the overrides on the connecting and the streaming
// thread; the accessors are for the test's thread and take the recorder's
// lock.
#pragma once

#include <windows.h>
#include <atlbase.h>
#include <dshow.h>
#include <streams.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "TestMedia.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

class RecordingRenderer final : public CBaseVideoRenderer {
public:
    // With one reference for the caller.
    static RecordingRenderer* Create();

    IBaseFilter* Filter() { return static_cast<IBaseFilter*>(this); }
    // Refuse every type offered from now on.
    void RefuseEveryType(bool refuse);
    // Answer no IMediaSeeking / IMediaPosition from now on (a renderer that
    // does not pass seeking upstream).
    void RefuseSeeking(bool refuse);
    // How often IMediaSeeking or IMediaPosition was asked of the renderer.
    int SeekingQueries() const;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT DoRenderSample(IMediaSample* pSample) override;
    void OnReceiveFirstSample(IMediaSample* pSample) override;

    struct Format {
        GUID majortype{}, subtype{}, formattype{};
        LONG width = 0;
        LONG height = 0;  // biHeight as given
        DWORD sizeImage = 0;
        WORD bitCount = 0;
    };
    Format ConnectedFormat() const;
    int FramesDrawn() const;
    int FirstSamples() const;
    // Waits until at least count frames were drawn (DoRenderSample), at most
    // ms milliseconds.
    bool WaitForFrames(int count, int ms) const;
    // Waits until a frame arrives whose top half has the colour, at most ms.
    bool WaitForTopColour(test_media::Rgb colour, int ms) const;
    // A pixel of the newest frame, row 0 being the top of the picture.
    test_media::Rgb Pixel(int x, int y) const;
    // Start and stop times of every sample drawn, in order.
    std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> SampleTimes() const;
    // Bytes of the newest sample (GetActualDataLength).
    LONG LastSampleLength() const;
    void ResetCounts();

private:
    explicit RecordingRenderer(HRESULT* phr);
    test_media::Rgb PixelLocked(int x, int y) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    bool refuse_ = false;
    bool refuseSeeking_ = false;
    int seekingQueries_ = 0;
    Format format_;
    std::vector<BYTE> frame_;  // the newest sample as it came: bottom-up rows
    LONG lastLength_ = 0;
    int frames_ = 0;
    int firstSamples_ = 0;
    std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> times_;
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
