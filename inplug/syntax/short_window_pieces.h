// Short windows decoded section by section: a section's codewords run across the windows of
// each group, band after band, so the section is gathered first into pieces (each window's part
// of a band, with its gain) that a cursor steps through.
#pragma once

#include <cstddef>
#include <cstdint>

#include "syntax/section_layout.h"

// The pieces of a short-window section in the order of its codewords: each window's part of a
// band, with its gain; then a stop no position reaches.
struct section_pieces {
    static constexpr int MAX = 128; // 8 short windows of 16 bands
    float *starts[MAX + 1];
    float *ends[MAX + 1];
    float gains[MAX + 1];
    int tuples; // values over all pieces, divided by the codebook's dimension later
};

// False when a piece is empty, a scale factor lies outside 0 to 255 (whose gain may overflow) or
// there are too many pieces: the section then goes band by band. The checks are gathered into
// one flag tested after the loop, so each band costs a few loads and stores and no branch.
bool gather_pieces(const frame_layout &fl, int s, int end, const int16_t *scale_factors,
                   float *coefs, section_pieces &p);

// Where a run of codewords puts its next tuple, and that tuple's gain (as long_cursor,
// band_steps.h): each piece is a place of its own.
struct piece_cursor {
    const section_pieces *p;
    float *at;
    ptrdiff_t k;
    float g;
    float *out() const { return at; }
    float gain() const { return g; }
    template <int D> [[gnu::always_inline]] void step() {
        at += D;
        // By masks rather than a select, which compilers may turn into a branch.
        const uintptr_t next = uintptr_t(0) - uintptr_t(at == p->ends[k]);
        k += ptrdiff_t(next & 1);
        at = reinterpret_cast<float *>((reinterpret_cast<uintptr_t>(at) & ~next) |
                                       (reinterpret_cast<uintptr_t>(p->starts[k]) & next));
        g = p->gains[k];
    }
};
