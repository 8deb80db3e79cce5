// The SBR element driver: a payload read and checked against the element's header and tables
// before anything of it is kept, and a frame of each channel through analysis, HF generation,
// HF adjustment, the parametric stereo hook and synthesis.
#include "sbr/sbr_decoder.h"

#include "ps/ps_decoder.h"

#include <algorithm>
#include <cstring>

namespace {

// CRC of bs_sbr_crc_bits: x^10 + x^9 + x^5 + x^4 + x + 1 over the payload's remaining bits.
uint32_t crc10(const bit_reader &from, uint64_t end) {
    bit_reader br = from;
    uint32_t crc = 0;
    while (br.pos < end) {
        const uint32_t bit = read_bit(br);
        const uint32_t top = (crc >> 9) & 1;
        crc = (crc << 1) & 0x3ff;
        if (top ^ bit) crc ^= 0x233;
    }
    return crc;
}

bool same_tables_header(const sbr_header &a, const sbr_header &b) {
    return a.start_freq == b.start_freq && a.stop_freq == b.stop_freq &&
           a.freq_scale == b.freq_scale && a.alter_scale == b.alter_scale &&
           a.xover_band == b.xover_band && a.noise_bands == b.noise_bands;
}

void channel_init(sbr_channel_state &s) {
    std::memset(&s, 0, sizeof s);
    qmf_analysis_reset(s.analysis);
    qmf_synthesis_reset(s.synthesis);
    s.prev_end_slot = SBR_SLOTS;
    s.prev_l_a = -1;
}

// Analysis of the frame's core into slots 8..39 of the low band, after moving the last eight.
void analyse(sbr_channel_state &s, const float *core) {
    std::memmove(s.xlow_re[0], s.xlow_re[SBR_SLOTS], SBR_T_HFGEN * sizeof s.xlow_re[0]);
    std::memmove(s.xlow_im[0], s.xlow_im[SBR_SLOTS], SBR_T_HFGEN * sizeof s.xlow_im[0]);
    qmf_analysis_frame(s.analysis, core, SBR_SLOTS, s.xlow_re + SBR_T_HFGEN,
                       s.xlow_im + SBR_T_HFGEN);
}

// The matrix of the frame: the low band (delayed by t_HFGen - t_HFAdj slots) below kx, the
// adjusted high band above it; slots the previous frame's last envelope reached into take its
// bands.
void assemble(sbr_channel_state &s, int kx, int m, bool high, sbr_qmf_matrix &x) {
    const int reach = std::max(s.prev_end_slot - SBR_SLOTS, 0);
    for (int l = 0; l < SBR_SLOTS; ++l) {
        const bool old = l < reach;
        const int lk = old ? s.prev_kx : kx;
        const int hm = old ? s.prev_m : (high ? m : 0);
        const float *yr = old ? s.y_prev_re[l] : s.y_re[l];
        const float *yi = old ? s.y_prev_im[l] : s.y_im[l];
        float *re = x.re[l], *im = x.im[l];
        std::memcpy(re, s.xlow_re[l + SBR_T_HFADJ], size_t(lk) * sizeof(float));
        std::memcpy(im, s.xlow_im[l + SBR_T_HFADJ], size_t(lk) * sizeof(float));
        std::memcpy(re + lk, yr + lk, size_t(hm) * sizeof(float));
        std::memcpy(im + lk, yi + lk, size_t(hm) * sizeof(float));
        std::memset(re + lk + hm, 0, size_t(SBR_BANDS - lk - hm) * sizeof(float));
        std::memset(im + lk + hm, 0, size_t(SBR_BANDS - lk - hm) * sizeof(float));
    }
}

void synthesize(sbr_channel_state &s, const sbr_qmf_matrix &x, float *out) {
    qmf_synthesis_frame(s.synthesis, x.re, x.im, SBR_SLOTS, out);
}

} // namespace

void sbr_element_init(sbr_element &e, int channels, int rate) {
    std::memset(&e, 0, sizeof e);
    e.channels = channels;
    e.rate = rate;
    channel_init(e.ch[0]);
    channel_init(e.ch[1]);
}

sbr_payload_result sbr_read_payload(sbr_element &e, const uint8_t *data, uint64_t first,
                                    uint64_t bits, bool crc) {
    bit_reader br;
    const uint64_t end = first + bits;
    bit_reader_init(br, data, size_t((end + 7) / 8));
    br.pos = first;
    // A payload that fails leaves the element's data behind what the stream's next payloads are
    // coded against (their deltas, their header): the element waits for the next header, and
    // its frames have no high band until then (as ffmpeg's decoder does).
    auto fail = [&e] {
        e.have_header = false;
        for (sbr_channel_state &c : e.ch) c.prev_l_a = -1;
        return sbr_payload_result::bad;
    };
    if (crc) {
        if (bits < 10) return fail();
        const uint32_t check = read_bits(br, 10);
        if (crc10(br, end) != check) return fail();
    }
    sbr_header h = e.header;
    sbr_freq_tables t = e.tables;
    bool new_tables = false, reset = false;
    if (read_bit(br)) {
        if (!sbr_read_header(br, h)) return fail();
        if (!e.have_header || std::memcmp(&h, &e.header, sizeof h) != 0) {
            if (!sbr_make_freq_tables(h, e.rate, t)) return fail();
            new_tables = true;
            reset = !e.have_header || !same_tables_header(h, e.header);
        }
    } else if (!e.have_header) {
        return sbr_payload_result::no_header;
    }
    sbr_channel_data parsed[2];
    bool coupling = false;
    sbr_ps_span ps{};
    if (!sbr_read_data(br, end, h, t, e.channels, e.ch, parsed, coupling, ps)) return fail();
    if (new_tables) {
        e.header = h;
        e.tables = t;
        e.have_header = true;
        e.reset = e.reset || reset;
    }
    std::memcpy(e.data, parsed, sizeof parsed);
    e.coupling = coupling;
    e.have_data = true;
    e.ps = ps;
    e.ps.data = data;
    e.ps.size = br.size;
    for (int c = 0; c < e.channels; ++c) {
        const sbr_channel_data &d = e.data[c];
        sbr_channel_state &s = e.ch[c];
        std::memcpy(s.last_env, d.env[d.num_env - 1], sizeof s.last_env);
        s.last_freq_res = d.freq_res[d.num_env - 1];
        std::memcpy(s.last_noise, d.noise[d.num_noise - 1], sizeof s.last_noise);
    }
    return sbr_payload_result::ok;
}

bool sbr_ps_apply(sbr_element &e, sbr_qmf_matrix &mono, sbr_qmf_matrix &right) {
    if (e.parametric == nullptr) return false;
    ps_state &ps = *e.parametric;
    if (e.ps.bits > 0) ps_read_data(ps, e.ps.data, e.ps.size, e.ps.first, e.ps.bits);
    // Until the stream's first PS data the element stays one channel.
    if (!ps.ready || !ps.active) return false;
    // The low band's analysis runs SBR_T_HFGEN - SBR_T_HFADJ slots ahead of the matrix: the
    // hybrid filters read the six that follow the frame from it.
    static_assert(SBR_XLOW_SLOTS - (SBR_SLOTS + SBR_T_HFADJ) == PS_HYBRID_DELAY);
    const sbr_channel_state &s = e.ch[0];
    // Above the last SBR band (the core's bands without a header) the matrix is zero.
    const int top = e.have_header ? e.tables.kx + e.tables.m : 32;
    ps_apply(ps, mono.re, mono.im, right.re, right.im, SBR_SLOTS,
             s.xlow_re + SBR_SLOTS + SBR_T_HFADJ, s.xlow_im + SBR_SLOTS + SBR_T_HFADJ, top);
    return true;
}

int sbr_decode_frame(sbr_element &e, const float *const core[2], float *const out[2]) {
    const bool high = e.have_data && e.have_header;
    sbr_levels levels[2];
    if (high) sbr_dequantise(e.tables, e.data, e.coupling, e.channels, levels);
    // A frame without SBR data passes its whole core (all 32 low bands), with no high band.
    const int kx = high ? e.tables.kx : 32;
    const int m = high ? e.tables.m : 0;
    for (int c = 0; c < e.channels; ++c) {
        sbr_channel_state &s = e.ch[c];
        analyse(s, core[c]);
        if (high) {
            const int first = 2 * e.data[c].t_e[0];
            for (int l = 0; l < first; ++l) {
                std::memset(s.y_re[l], 0, sizeof s.y_re[l]);
                std::memset(s.y_im[l], 0, sizeof s.y_im[l]);
            }
            sbr_hf_generate(s, e.tables, e.data[c], e.reset);
            sbr_hf_adjust(s, e.header, e.tables, e.data[c], levels[c], e.reset);
        }
        assemble(s, kx, m, high, e.x[c]);
        // What this frame's last envelope reaches into the next.
        std::memcpy(s.y_prev_re, s.y_re[SBR_SLOTS], sizeof s.y_prev_re);
        std::memcpy(s.y_prev_im, s.y_im[SBR_SLOTS], sizeof s.y_prev_im);
        s.prev_kx = kx;
        s.prev_m = high ? m : 0;
        s.prev_end_slot = high ? 2 * e.data[c].t_e[e.data[c].num_env] : SBR_SLOTS;
    }
    int written = e.channels;
    if (e.channels == 1 && out[1] != nullptr && sbr_ps_apply(e, e.x[0], e.x[1])) {
        synthesize(e.ch[1], e.x[1], out[1]);
        written = 2;
    }
    for (int c = 0; c < e.channels; ++c) synthesize(e.ch[c], e.x[c], out[c]);
    e.reset = false;
    e.have_data = false;
    e.ps.bits = 0;
    return written;
}
