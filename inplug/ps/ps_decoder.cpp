// The frame's run of parametric stereo: slot by slot, hybrid analysis, decorrelation, mixing with
// the matrix interpolated between envelopes, and hybrid synthesis of both sides.
#include <algorithm>
#include <cstring>

#include "ps/ps_stages.h"

namespace {

void set_identity(float (*h_re)[4], float (*h_im)[4]) {
    for (int b = 0; b < PS_MAX_PAR; ++b) {
        h_re[b][0] = h_re[b][1] = 1.0f;
        h_re[b][2] = h_re[b][3] = 0.0f;
        for (int i = 0; i < 4; ++i) h_im[b][i] = 0.0f;
    }
}

} // namespace

void ps_init(ps_state &ps) {
    // Only marked: the state is made fresh when PS data first comes, so that a stream without
    // any never touches it.
    ps.ready = false;
}

void ps_start(ps_state &ps) {
    if (ps.ready) return;
    static const ps_state fresh;
    ps = fresh;
    set_identity(ps.h_re, ps.h_im);
    ps.ready = true;
}

void ps_apply(ps_state &ps, float (*re)[PS_QMF_BANDS], float (*im)[PS_QMF_BANDS],
              float (*right_re)[PS_QMF_BANDS], float (*right_im)[PS_QMF_BANDS], int slots,
              const float (*ahead_re)[PS_AHEAD_BANDS], const float (*ahead_im)[PS_AHEAD_BANDS],
              int top) {
    ps_start(ps);
    if (slots > PS_MAX_SLOTS) slots = PS_MAX_SLOTS;
    bool is34 = ps.is34;
    const bool good = ps_layout_frame(ps, slots, ps.env, is34);
    const bool mono = ps.frame_read && (!ps.frame_good || !good);
    if (is34 != ps.is34) {
        // The hybrid bands change: the matrix moves to the new grid, the decorrelator and the
        // phase history start again.
        ps_map_matrix(ps.h_re, is34);
        ps_map_matrix(ps.h_im, is34);
        ps_decorrelation_reset(ps);
        std::memset(ps.ipd_hist, 0, sizeof(ps.ipd_hist));
        std::memset(ps.opd_hist, 0, sizeof(ps.opd_hist));
        ps.is34 = is34;
    }
    const ps_layout &lay = ps_layout_of(is34);
    // The hybrid bands of the QMF bands with signal; when they shrink, what the bands left out
    // still held is dropped.
    // The frame's first slots may still carry the last frame's bands.
    top = std::clamp(top, PS_MAX_SPLIT, PS_QMF_BANDS);
    const int reach = std::max(top, ps.top);
    ps.top = top;
    const int bands = reach - lay.split + lay.first_whole;
    if (bands < ps.bands) ps_decorrelation_clear_above(ps, bands);
    ps.bands = bands;

    // The targets: the envelopes' matrices, or for a frame without new parameters the last
    // matrix held over the frame; a bad frame is mono throughout.
    ps_matrices targets;
    int count = ps.env.count;
    int border[PS_MAX_ENV];
    if (mono) {
        set_identity(ps.h_re, ps.h_im);
        count = 0;
    }
    if (count == 0) {
        count = 1;
        border[0] = slots - 1;
        std::memcpy(targets.re[0], ps.h_re, sizeof(ps.h_re));
        std::memcpy(targets.im[0], ps.h_im, sizeof(ps.h_im));
    } else {
        ps_envelope_matrices(ps, targets);
        for (int e = 0; e < count; ++e) border[e] = ps.env.border[e];
    }
    bool phases = false;
    for (int e = 0; e < count && !phases; ++e)
        for (int b = 0; b < lay.pars && !phases; ++b)
            for (int i = 0; i < 4; ++i) phases = phases || targets.im[e][b][i] != 0.0f;
    for (int b = 0; b < lay.pars && !phases; ++b)
        for (int i = 0; i < 4; ++i) phases = phases || ps.h_im[b][i] != 0.0f;

    // The split bands' rows: the last six slots of the frame before, this frame's, then the
    // six slots after it, which the hybrid filters reach ahead to.
    constexpr int back = PS_HYBRID_DELAY;
    for (int n = 0; n < slots; ++n) {
        std::memcpy(ps.qmf_re[back + n], re[n], sizeof(ps.qmf_re[0]));
        std::memcpy(ps.qmf_im[back + n], im[n], sizeof(ps.qmf_im[0]));
    }
    for (int j = 0; j < PS_HYBRID_DELAY; ++j)
        for (int p = 0; p < PS_MAX_SPLIT; ++p) {
            ps.qmf_re[back + slots + j][p] = ahead_re ? ahead_re[j][p] : 0.0f;
            ps.qmf_im[back + slots + j][p] = ahead_im ? ahead_im[j][p] : 0.0f;
        }

    ps_band_matrices matrices;
    float d_re[PS_MAX_HYBRID], d_im[PS_MAX_HYBRID];
    int start = -1;
    for (int e = 0; e < count; ++e) {
        // The matrix moves linearly from the last envelope's (reached at `start`) to this
        // one's (reached at its last slot).
        ps_spread_matrices(lay, ps.h_re, ps.h_im, targets.re[e], targets.im[e], matrices);
        const int length = border[e] - start;
        for (int n = start + 1; n <= border[e]; ++n) {
            const float w = float(n - start) / float(length);
            const int row = ps_signal_row(ps);
            ps_hybrid_analysis(ps.qmf_re, ps.qmf_im, n, re[n], im[n], is34, ps.s_re[row],
                               ps.s_im[row]);
            ps_decorrelate(ps, bands, d_re, d_im);
            ps_mix_slot(lay, bands, matrices, w, phases, ps.s_re[row], ps.s_im[row], d_re, d_im,
                        re[n], im[n], right_re[n], right_im[n]);
        }
        std::memcpy(ps.h_re, targets.re[e], sizeof(ps.h_re));
        std::memcpy(ps.h_im, targets.im[e], sizeof(ps.h_im));
        start = border[e];
    }

    std::memmove(ps.qmf_re[0], ps.qmf_re[slots], sizeof(ps.qmf_re[0]) * back);
    std::memmove(ps.qmf_im[0], ps.qmf_im[slots], sizeof(ps.qmf_im[0]) * back);
    if (mono) set_identity(ps.h_re, ps.h_im);
    ps.frame_read = false;
    ps.frame_good = false;
}
