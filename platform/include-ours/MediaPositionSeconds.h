// IMediaPosition's calls in seconds (REFTIME), carried out over an
// IMediaSeeking in 100 ns units: the one place where an object that answers
// both (the graph manager, its renderer-seeking front, the base renderer's
// pass-through) turns one into the other.
//
// A read gives its seconds only when the seeking call succeeds (the result
// is the seeking call's); a setting converts with MediaTime.h's saturating
// conversion (NaN is 0).
#pragma once

#include <windows.h>
#include <dshow.h>

#include "MediaTime.h"

namespace media_position {

// A read of an IMediaSeeking in units (duration, position, stop, preroll),
// given in seconds.
template <class Read>
HRESULT ReadSeconds(REFTIME* pSeconds, Read read) {
    if (!pSeconds) return E_POINTER;
    LONGLONG units = 0;
    const HRESULT hr = read(&units);
    if (SUCCEEDED(hr)) *pSeconds = SecondsFromUnits(units);
    return hr;
}

inline HRESULT GetDuration(IMediaSeeking* seeking, REFTIME* pSeconds) {
    return ReadSeconds(pSeconds, [seeking](LONGLONG* p) { return seeking->GetDuration(p); });
}
inline HRESULT GetCurrentPosition(IMediaSeeking* seeking, REFTIME* pSeconds) {
    return ReadSeconds(pSeconds, [seeking](LONGLONG* p) { return seeking->GetCurrentPosition(p); });
}
inline HRESULT GetStopTime(IMediaSeeking* seeking, REFTIME* pSeconds) {
    return ReadSeconds(pSeconds, [seeking](LONGLONG* p) { return seeking->GetStopPosition(p); });
}
inline HRESULT GetPrerollTime(IMediaSeeking* seeking, REFTIME* pSeconds) {
    return ReadSeconds(pSeconds, [seeking](LONGLONG* p) { return seeking->GetPreroll(p); });
}

inline HRESULT PutCurrentPosition(IMediaSeeking* seeking, REFTIME seconds) {
    LONGLONG units = UnitsFromSeconds(seconds);
    return seeking->SetPositions(&units, AM_SEEKING_AbsolutePositioning, nullptr,
                                 AM_SEEKING_NoPositioning);
}
inline HRESULT PutStopTime(IMediaSeeking* seeking, REFTIME seconds) {
    LONGLONG units = UnitsFromSeconds(seconds);
    return seeking->SetPositions(nullptr, AM_SEEKING_NoPositioning, &units,
                                 AM_SEEKING_AbsolutePositioning);
}

}  // namespace media_position
