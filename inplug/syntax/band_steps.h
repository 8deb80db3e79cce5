// Long windows decoded section by section: the end and gain of every band of a rate's own long
// layout, filled once per frame, which a run of codewords steps through band after band.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/vector_forms.h"
#include "syntax/band_tables.h"
#include "syntax/section_layout.h"
#include "syntax/spectral_tables.h"

// A band of a long window as a run of codewords steps through it, filled once per frame: the low
// 32 bits of the address of its end in the frame's coefficients (which tell the addresses within
// the frame apart) and its gain, side by side, so that a run carries one pointer for both.
struct band_step {
    uint32_t end;
    float gain;
};

// The long layout of each sampling-rate row, made once at load: the byte offset of each band's
// end and the band of every group of four bins. The long layouts are the rows' own tables, so a
// layout is known by its pointer.
struct long_band_indexes {
    uint8_t band_of[16][256];
    uint32_t end_offset[16][64];
    bool valid[16];
    long_band_indexes();
};
SPECTRAL_TABLE_VISIBILITY extern const long_band_indexes long_band_index;

// The row whose long layout a long window's is, or -1 when it is none of them or its bands are
// not whole groups of four bins in order.
inline int long_row_of(const frame_layout &fl) {
    for (int r = 0; r < 16; ++r)
        if (sampling_rate_table[r].long_tops == fl.tops &&
            sampling_rate_table[r].long_bands == fl.bands)
            return long_band_index.valid[r] ? r : -1;
    return -1;
}

using band_steps_fn = void (*)(band_step *, const uint32_t *, const int16_t *, int, const float *);

// The entry of the chosen level, taken once for the process (an object, not chosen_form, so that
// the codeword loops reach it directly): fills the steps as fill_band_steps_at does.
struct band_step_forms {
    band_steps_fn fill;
};
SPECTRAL_TABLE_VISIBILITY extern const band_step_forms band_step_form;

// The steps of the first `bands` (at most 64) bands of a long window of coefficients `coefs`
// whose band ends lie `end_offset` bytes in, each gain by its scale factor modulo 256, then a
// step {0, 0}: the form of the given level (the tests compare them).
void fill_band_steps_at(vector_level level, band_step *steps, const uint32_t *end_offset,
                        const int16_t *scale_factors, int bands, const float *coefs);

// Where a run of codewords puts its next tuple, and that tuple's gain. step<D>() moves on by one
// tuple, into the next band (or piece) without a branch when the tuple fills one.
//
// The bands of a long window follow each other: the band steps on when the place reaches its
// end, and the gain is the band's.
struct long_cursor {
    const band_step *band;
    float *at;
    float g;
    float *out() const { return at; }
    float gain() const { return g; }
    template <int D> [[gnu::always_inline]] void step() {
        at += D;
        band += size_t(uint32_t(reinterpret_cast<uintptr_t>(at)) == band->end);
        g = band->gain;
    }
};
