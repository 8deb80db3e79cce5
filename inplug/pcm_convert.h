// Float to signed 16-bit: saturate, then round halves away from zero. Used for the PCM output and
// the long-term prediction history.
#pragma once

#include <cstdint>
#include <cstring>

inline int16_t pcm_from_float(float x) {
    int32_t pattern;
    std::memcpy(&pattern, &x, sizeof pattern);
    if (pattern > 0x46FFFE00) return 32767;  // above 32767.0, +inf, NaN with a clear sign bit
    if (!(x >= -32768.0f)) return -32768;    // below -32768.0, -inf, NaN with the sign bit set
    double y = x > 0.0f ? double(x) + 0.5 : double(x) - 0.5;
    return int16_t(y);
}
