// The frame's parameters on the grid of the hybrid layout: band counts of the modes, the maps
// between 10, 20 and 34 parameter bands, and the envelope borders (fixed or variable).
#include "ps/ps_stages.h"

namespace {

// 34-band parameter band from 20-band ones: which 20-band bands each covers (two entries, the
// same twice when one is enough). Bands 1 and 4 straddle two 20-band bands.
constexpr uint8_t from20[34][2] = {
    {0, 0},   {0, 1},   {1, 1},   {2, 2},   {2, 3},   {3, 3},   {4, 4},   {4, 4},   {5, 5},
    {5, 5},   {6, 6},   {7, 7},   {8, 8},   {8, 8},   {9, 9},   {9, 9},   {10, 10}, {11, 11},
    {12, 12}, {13, 13}, {14, 14}, {14, 14}, {15, 15}, {15, 15}, {16, 16}, {16, 16}, {17, 17},
    {17, 17}, {18, 18}, {18, 18}, {18, 18}, {18, 18}, {19, 19}, {19, 19},
};

// 20-band parameter band from 34-band ones: the 34-band bands it covers with their weights.
struct from34_row {
    uint8_t first, count;
    uint8_t weight[4];
};
constexpr from34_row from34[20] = {
    {0, 2, {2, 1}},  {1, 2, {1, 2}},  {3, 2, {2, 1}},  {4, 2, {1, 2}},        {6, 2, {1, 1}},
    {8, 2, {1, 1}},  {10, 1, {1}},    {11, 1, {1}},    {12, 2, {1, 1}},       {14, 2, {1, 1}},
    {16, 1, {1}},    {17, 1, {1}},    {18, 1, {1}},    {19, 1, {1}},          {20, 2, {1, 1}},
    {22, 2, {1, 1}}, {24, 2, {1, 1}}, {26, 2, {1, 1}}, {28, 4, {1, 1, 1, 1}}, {32, 2, {1, 1}},
};

template <class T> T average34(const T *in, int b) {
    const from34_row &r = from34[b];
    double sum = 0;
    int weights = 0;
    for (int i = 0; i < r.count; ++i) {
        sum += double(in[r.first + i]) * r.weight[i];
        weights += r.weight[i];
    }
    return T(sum / weights);
}

// One parameter's indices as coded (n bands) on the layout's grid (20 or 34 bands).
void to_grid(const int8_t *in, int n, bool is34, int8_t *out, bool average) {
    int8_t twenty[PS_MAX_PAR] = {};
    const int8_t *src = in;
    if (n == 10 || n == 5) {
        ps_map_10_to_20(in, twenty, n);
        src = twenty;
        n = 2 * n;
    }
    if (is34 && n <= 20) {
        int8_t full[20] = {};
        for (int b = 0; b < n; ++b) full[b] = src[b];
        ps_map_20_to_34(full, out, average);
    } else if (!is34 && n > 20) {
        ps_map_34_to_20(src, out);
    } else {
        for (int b = 0; b < n; ++b) out[b] = src[b];
    }
}

} // namespace

int ps_iid_bands(int mode) {
    static const int bands[3] = {10, 20, 34};
    return bands[mode % 3];
}

int ps_phase_bands(int mode) {
    static const int bands[3] = {5, 11, 17};
    return bands[mode % 3];
}

void ps_map_10_to_20(const int8_t *in, int8_t *out, int n_in) {
    for (int b = 0; b < n_in; ++b) out[2 * b] = out[2 * b + 1] = in[b];
}

void ps_map_20_to_34(const int8_t *in, int8_t *out, bool average) {
    for (int b = 0; b < 34; ++b) {
        const int a = in[from20[b][0]], c = in[from20[b][1]];
        out[b] = int8_t(average ? (a + c) / 2 : a);
    }
}

void ps_map_34_to_20(const int8_t *in, int8_t *out) {
    for (int b = 0; b < 20; ++b) out[b] = average34(in, b);
}

void ps_map_matrix(float (*h)[4], bool to34) {
    float old[PS_MAX_PAR][4];
    for (int b = 0; b < PS_MAX_PAR; ++b)
        for (int i = 0; i < 4; ++i) old[b][i] = h[b][i];
    for (int i = 0; i < 4; ++i) {
        float col[PS_MAX_PAR];
        for (int b = 0; b < PS_MAX_PAR; ++b) col[b] = old[b][i];
        for (int b = 0; b < (to34 ? 34 : 20); ++b) {
            if (to34)
                h[b][i] = 0.5f * (col[from20[b][0]] + col[from20[b][1]]);
            else
                h[b][i] = average34(col, b);
        }
    }
}

bool ps_layout_frame(const ps_state &ps, int slots, ps_envelopes &env, bool &is34) {
    const ps_header_fields &h = ps.header;
    const ps_frame_data &f = ps.frame;
    env.count = 0;
    env.appended = false;
    if (!ps.frame_read || !ps.frame_good) return true;
    if ((h.enable_iid && h.iid_mode % 3 == 2) || (h.enable_icc && h.icc_mode % 3 == 2))
        is34 = true;
    else if (h.enable_iid || h.enable_icc)
        is34 = false;
    // A frame without new parameters keeps the last ones (zero for a parameter it disables)
    // over one envelope to its end.
    const bool held = f.num_env == 0;
    const ps_index_history &last = ps.last;
    int count = held ? 1 : f.num_env;
    for (int e = 0; e < count; ++e)
        env.border[e] = f.frame_class && !held ? f.border[e] : slots * (e + 1) / count - 1;
    if (env.border[count - 1] >= slots) return false;

    const int pars = is34 ? 34 : 20;
    env.fine_iid = h.iid_mode >= 3;
    env.mixing_b = h.icc_mode >= 3;
    const bool phases = h.enable_ext && (held ? last.n_ipd > 0 : f.enable_ipdopd);
    env.n_phase = phases ? (is34 ? 17 : 11) : 0;
    for (int e = 0; e < count; ++e) {
        for (int b = 0; b < pars; ++b) env.iid[e][b] = env.icc[e][b] = 0;
        for (int b = 0; b < PS_MAX_PAR; ++b) env.ipd[e][b] = env.opd[e][b] = 0;
        const int8_t *iid = held ? last.iid : f.iid[e], *icc = held ? last.icc : f.icc[e];
        if (h.enable_iid && (!held || last.n_iid > 0))
            to_grid(iid, ps_iid_bands(h.iid_mode), is34, env.iid[e], true);
        if (h.enable_icc && (!held || last.n_icc > 0))
            to_grid(icc, ps_iid_bands(h.icc_mode), is34, env.icc[e], true);
        if (phases) {
            // The phases' bands are the first bands of the IID grid.
            int8_t ipd[PS_MAX_PAR] = {}, opd[PS_MAX_PAR] = {};
            const int n = ps_phase_bands(h.iid_mode), grid = ps_iid_bands(h.iid_mode);
            for (int b = 0; b < n; ++b) {
                ipd[b] = held ? last.ipd[b] : f.ipd[e][b];
                opd[b] = held ? last.opd[b] : f.opd[e][b];
            }
            to_grid(ipd, grid, is34, env.ipd[e], false);
            to_grid(opd, grid, is34, env.opd[e], false);
            for (int b = env.n_phase; b < PS_MAX_PAR; ++b) env.ipd[e][b] = env.opd[e][b] = 0;
        }
    }
    if (env.border[count - 1] < slots - 1) {
        env.border[count] = slots - 1;
        env.appended = true;
        ++count;
    }
    env.count = count;
    return true;
}
