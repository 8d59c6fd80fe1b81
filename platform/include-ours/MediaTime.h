// Time in the media framework's unit, 100 ns (REFERENCE_TIME), and the
// conversions the module, the base classes and the graph manager share:
// milliseconds (the channel's positions, 32-bit floats), seconds (REFTIME,
// the unit of IMediaPosition) and nanoseconds (the pipeline's clock).
//
// Conversions from floating point saturate: NaN counts as 0, and a value
// beyond the 64-bit range as its largest or smallest count, so that a caller
// handing in any double never meets undefined behaviour.
#pragma once

#include <windows.h>

#include <cmath>
#include <limits>

constexpr LONGLONG kUnitsPerSecond = 10000000;
constexpr LONGLONG kUnitsPerMillisecond = 10000;
constexpr LONGLONG kNanosecondsPerUnit = 100;

// A double count of units as a whole count, truncated toward 0, saturated.
inline LONGLONG UnitsFromDouble(double dUnits) {
    if (std::isnan(dUnits)) return 0;
    // 2^63 is exact as a double; the largest LONGLONG is not.
    constexpr double kLimit = 9223372036854775808.0;
    if (dUnits >= kLimit) return std::numeric_limits<LONGLONG>::max();
    if (dUnits <= -kLimit) return std::numeric_limits<LONGLONG>::min();
    return static_cast<LONGLONG>(dUnits);
}

// Seconds (REFTIME) to units and back.
inline LONGLONG UnitsFromSeconds(double dSeconds) {
    return UnitsFromDouble(dSeconds * static_cast<double>(kUnitsPerSecond));
}
inline double SecondsFromUnits(LONGLONG llUnits) {
    return static_cast<double>(llUnits) / static_cast<double>(kUnitsPerSecond);
}

// Whole milliseconds to units; units to the channel's float milliseconds
// (units times 0.0001).
constexpr LONGLONG UnitsFromMilliseconds(ULONG ulMilliseconds) {
    return static_cast<LONGLONG>(ulMilliseconds) * kUnitsPerMillisecond;
}
inline float MillisecondsFromUnits(LONGLONG llUnits) {
    return static_cast<float>(llUnits) * 0.0001f;
}

// The pipeline's nanoseconds to units (truncated toward 0) and back
// (saturated).
constexpr LONGLONG UnitsFromNanoseconds(LONGLONG llNanoseconds) {
    return llNanoseconds / kNanosecondsPerUnit;
}
constexpr LONGLONG NanosecondsFromUnits(LONGLONG llUnits) {
    return llUnits > std::numeric_limits<LONGLONG>::max() / kNanosecondsPerUnit
               ? std::numeric_limits<LONGLONG>::max()
           : llUnits < std::numeric_limits<LONGLONG>::min() / kNanosecondsPerUnit
               ? std::numeric_limits<LONGLONG>::min()
               : llUnits * kNanosecondsPerUnit;
}
