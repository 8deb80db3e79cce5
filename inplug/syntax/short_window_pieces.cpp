#include "syntax/short_window_pieces.h"

#include "syntax/spectral_tables.h"

namespace {

// Bands b to last - 1 of a group of W windows from piece k on, each band's windows in turn: the
// window count known when compiling, so a band is straight-line code with constant offsets.
// Answers the next piece; ORs each width less one and each scale factor into `seen`.
template <int W>
int gather_group(const int16_t *tops, int bands, int b, int last, const int16_t *sf_row, float *row,
                 int k, section_pieces &p, uint32_t &seen) {
    int lo = b ? tops[b - 1] : 0;
    for (; b < last; ++b, k += W) {
        const int hi = tops[b];
        seen |= uint32_t(hi - lo - 1);
        for (int i = 0; i < W; ++i) {
            const int v = sf_row[i * bands + b];
            seen |= uint32_t(v);
            p.starts[k + i] = row + i * 128 + lo;
            p.ends[k + i] = row + i * 128 + hi;
            p.gains[k + i] = spectral_table.scale_gain[v & 255];
        }
        lo = hi;
    }
    return k;
}

using gather_group_fn = int (*)(const int16_t *, int, int, int, const int16_t *, float *, int,
                                section_pieces &, uint32_t &);

// By the group's window count (1 to 8, as make_frame_layout admits). A call per group through the
// table took fewer instructions than the forms inlined into one function, whose set-up serves
// all eight.
constexpr gather_group_fn gather_groups[9] = {
    nullptr,         gather_group<1>, gather_group<2>, gather_group<3>, gather_group<4>,
    gather_group<5>, gather_group<6>, gather_group<7>, gather_group<8>,
};

} // namespace

bool gather_pieces(const frame_layout &fl, int s, int end, const int16_t *scale_factors,
                   float *coefs, section_pieces &p) {
    // At most 16 bands a window: a section's pieces, at most one per band of each of the 8
    // windows, then always fit.
    if (fl.bands > section_pieces::MAX / 8) return false;
    const int bands = fl.bands;
    int g = s / bands;
    int b = s - g * bands;
    int k = 0;
    // A scale factor outside 0 to 255 or a band of no bins (whose width less one wraps round)
    // leaves a bit above the low 8 in `seen`.
    uint32_t seen = 0;
    int values = 0;
    for (int n = end - s; n > 0; ++g, b = 0) {
        const int w0 = fl.first_window[g];
        const int windows = fl.first_window[g + 1] - w0;
        const int last = n < bands - b ? b + n : bands;
        n -= last - b;
        values += (fl.tops[last - 1] - (b ? fl.tops[b - 1] : 0)) * windows;
        const int16_t *sf_row = scale_factors + w0 * bands;
        float *row = coefs + w0 * 128;
        k = gather_groups[windows](fl.tops, bands, b, last, sf_row, row, k, p, seen);
    }
    if (seen > 255u) return false;
    p.starts[k] = p.ends[k] = nullptr;
    p.gains[k] = 0.0f;
    p.tuples = values;
    return true;
}
