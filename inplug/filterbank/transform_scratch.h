// The working memory of one decoder's transforms. Each decoder owns one and passes it down, so
// decoders on different threads never share a work area; nothing in it lasts from one call to
// the next.
#pragma once

struct transform_scratch {
    // The FFT's 512 complex values, for either transform size and direction.
    alignas(64) float work[1024];
    // The AVX2 short windows' rows of frame samples, one window per lane.
    alignas(64) float rows[1024];
    // An inverse transform's 2048 outputs, where the plain synthesis windows them afterwards.
    alignas(64) float block[2048];
};
