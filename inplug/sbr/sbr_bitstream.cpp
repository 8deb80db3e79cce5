// The SBR payload: sbr_header, and sbr_data of a single channel or channel pair element with
// its grid, dtdf, invf, envelope, noise, sinusoidal coding and extended data. Envelope and
// noise values are delta-decoded here, against the previous envelope of the channel where the
// delta runs over time. Every field is range-checked where it is read; a reader that runs past
// the payload fails it.
#include <cstring>

#include "sbr/sbr_decoder.h"
#include "sbr/sbr_tables.h"

namespace {

// The class says which frame borders may move: a FIX side keeps the nominal 0 or 16, a VAR side
// reads an offset of 0 to 3 from the stream. Borders count pairs of QMF slots (later stages double
// them), so a trailing border of 18 ends at slot 36 and reaches 4 slots into the next frame.
enum frame_class { FIXFIX = 0, FIXVAR = 1, VARFIX = 2, VARVAR = 3 };

// One codeword of a book; answers its value (the leaf's symbol minus LAV).
int read_codeword(bit_reader &br, const sbr_codebook &book) {
    // Walks the book's binary tree from the root, one stream bit choosing the child at each node.
    // Non-negative entries are node indices and negative ones are leaves: an entry of -1 is symbol
    // 0 and so gives -lav, an entry of -1 - lav gives 0.
    int node = 0;
    // Every codeword is at most 20 bits: the tree's depth bounds the loop.
    for (int depth = 0; depth < 32; ++depth) {
        const int next = book.nodes[node][read_bit(br)];
        if (next < 0) return -next - 1 - book.lav;
        node = next;
    }
    // Reached only if 32 bits led to no leaf; the caller then sees a delta of zero.
    return 0;
}

// The smallest number of bits that can number v different values: 1 gives 0, 3 gives 2, 5 gives 3.
// read_grid sizes the pointer field with it.
int ceil_log2(int v) {
    int bits = 0;
    while ((1 << bits) < v) ++bits;
    return bits;
}

// Reads the frame's time grid: the envelope borders t_e, the resolution of each envelope, the
// transient envelope l_a and the noise floor borders t_q. Inner borders come from relative widths,
// counted forward from the leading border and backward from the trailing one. On success the
// borders rise strictly, so no envelope is empty; on false d is only partly filled.
bool read_grid(bit_reader &br, const sbr_header &h, sbr_channel_data &d) {
    d.frame_class = int(read_bits(br, 2));
    d.amp_res = h.amp_res;
    int abs_lead = 0, abs_trail = 16, n_rel_lead = 0, n_rel_trail = 0, pointer = 0;
    int rel_lead[4] = {}, rel_trail[4] = {};
    switch (d.frame_class) {
    case FIXFIX: {
        d.num_env = 1 << read_bits(br, 2);
        // The two bits can ask for 8 envelopes; rejecting that here comes before freq_res and
        // rel_lead are filled by count.
        if (d.num_env > 4) return false;
        // A single fixed envelope overrides the header's resolution. The change is kept in d and
        // not in the header, because read_envelope picks its codebooks and start width from
        // d.amp_res.
        if (d.num_env == 1) d.amp_res = 0;
        const uint8_t res = uint8_t(read_bit(br));
        for (int l = 0; l < d.num_env; ++l) d.freq_res[l] = res;
        n_rel_lead = d.num_env - 1;
        // Equal widths: four envelopes give steps of 4 and borders 0, 4, 8, 12, 16.
        for (int l = 0; l < n_rel_lead; ++l) rel_lead[l] = 16 / d.num_env;
        break;
    }
    case FIXVAR: {
        abs_trail = int(read_bits(br, 2)) + 16;
        n_rel_trail = int(read_bits(br, 2));
        d.num_env = n_rel_trail + 1;
        for (int l = 0; l < n_rel_trail; ++l) rel_trail[l] = 2 * int(read_bits(br, 2)) + 2;
        pointer = int(read_bits(br, ceil_log2(d.num_env + 1)));
        // This class sends the resolutions from the last envelope back to the first, in line with
        // its widths, which also count back from the trailing border.
        for (int l = 0; l < d.num_env; ++l) d.freq_res[d.num_env - 1 - l] = uint8_t(read_bit(br));
        break;
    }
    case VARFIX: {
        abs_lead = int(read_bits(br, 2));
        n_rel_lead = int(read_bits(br, 2));
        d.num_env = n_rel_lead + 1;
        for (int l = 0; l < n_rel_lead; ++l) rel_lead[l] = 2 * int(read_bits(br, 2)) + 2;
        pointer = int(read_bits(br, ceil_log2(d.num_env + 1)));
        for (int l = 0; l < d.num_env; ++l) d.freq_res[l] = uint8_t(read_bit(br));
        break;
    }
    default: {
        abs_lead = int(read_bits(br, 2));
        abs_trail = int(read_bits(br, 2)) + 16;
        n_rel_lead = int(read_bits(br, 2));
        n_rel_trail = int(read_bits(br, 2));
        d.num_env = n_rel_lead + n_rel_trail + 1;
        // Three leading and three trailing widths would make 7 envelopes, so the count is checked
        // before it indexes t_e and freq_res.
        if (d.num_env > SBR_MAX_ENV) return false;
        for (int l = 0; l < n_rel_lead; ++l) rel_lead[l] = 2 * int(read_bits(br, 2)) + 2;
        for (int l = 0; l < n_rel_trail; ++l) rel_trail[l] = 2 * int(read_bits(br, 2)) + 2;
        pointer = int(read_bits(br, ceil_log2(d.num_env + 1)));
        for (int l = 0; l < d.num_env; ++l) d.freq_res[l] = uint8_t(read_bit(br));
        break;
    }
    }
    // The field can hold more than the grid allows: with 4 envelopes it has 3 bits, and 6 and 7
    // are refused. The value num_env + 1 passes here, but with more than one envelope the check on
    // middle refuses it.
    if (pointer > d.num_env + 1) return false;
    const int L = d.num_env;
    d.t_e[0] = uint8_t(abs_lead);
    d.t_e[L] = uint8_t(abs_trail);
    int border = abs_lead;
    for (int l = 1; l <= n_rel_lead; ++l) {
        border += rel_lead[l - 1];
        d.t_e[l] = uint8_t(border);
    }
    border = abs_trail;
    // Fills what the leading widths left, from the end backward. With a trailing border of 18, no
    // leading widths and trailing widths 2 and 4, t_e becomes 0, 12, 16, 18.
    for (int l = L - 1; l > n_rel_lead; --l) {
        border -= rel_trail[L - 1 - l];
        // Checked before the cast, since a negative border would wrap to a large uint8_t.
        if (border < 0) return false;
        d.t_e[l] = uint8_t(border);
    }
    // Also catches leading and trailing borders that meet or cross, which the two loops above
    // cannot see.
    for (int l = 0; l < L; ++l)
        if (d.t_e[l] >= d.t_e[l + 1]) return false;

    // The transient envelope and the noise floors' middle border.
    int middle = 0;
    // The pointer counts from the front for VARFIX and from the back for the classes with a
    // variable end. With 3 envelopes and pointer 2, VARFIX gives l_a 1 and middle 1, while FIXVAR
    // gives 2 for both. An l_a of -1 means no transient envelope.
    switch (d.frame_class) {
    case FIXFIX:
        d.l_a = -1;
        middle = L / 2;
        break;
    case VARFIX:
        d.l_a = pointer > 1 ? pointer - 1 : -1;
        middle = pointer == 0 ? 1 : pointer == 1 ? L - 1 : pointer - 1;
        break;
    default:
        d.l_a = pointer > 0 ? L + 1 - pointer : -1;
        middle = pointer > 1 ? L + 1 - pointer : L - 1;
        break;
    }
    if (d.l_a > L) return false;
    d.num_noise = L > 1 ? 2 : 1;
    d.t_q[0] = d.t_e[0];
    if (L == 1) {
        d.t_q[1] = d.t_e[1];
    } else {
        // The middle border has to split the envelopes into two non-empty groups, one for each
        // noise floor.
        if (middle <= 0 || middle >= L) return false;
        d.t_q[1] = d.t_e[middle];
        d.t_q[2] = d.t_e[L];
    }
    return true;
}

// Gives the second channel of a coupled pair the grid of the first, including the amp_res that
// read_grid may have overridden. Levels, invf modes and sinusoids are not part of it and are
// filled separately.
void copy_grid(const sbr_channel_data &from, sbr_channel_data &to) {
    to.frame_class = from.frame_class;
    to.num_env = from.num_env;
    to.num_noise = from.num_noise;
    to.amp_res = from.amp_res;
    to.l_a = from.l_a;
    std::memcpy(to.freq_res, from.freq_res, sizeof to.freq_res);
    std::memcpy(to.t_e, from.t_e, sizeof to.t_e);
    std::memcpy(to.t_q, from.t_q, sizeof to.t_q);
}

// The delta direction of each envelope and noise floor: 0 runs over frequency within the envelope,
// 1 over time from the one before. Only the entries that the grid's counts cover are set.
struct dtdf {
    uint8_t env[SBR_MAX_ENV], noise[SBR_MAX_NOISE];
};

void read_dtdf(bit_reader &br, const sbr_channel_data &d, dtdf &f) {
    for (int l = 0; l < d.num_env && l < SBR_MAX_ENV; ++l) f.env[l] = uint8_t(read_bit(br));
    for (int l = 0; l < d.num_noise && l < SBR_MAX_NOISE; ++l) f.noise[l] = uint8_t(read_bit(br));
}

void read_invf(bit_reader &br, const sbr_freq_tables &t, sbr_channel_data &d) {
    // Two bits keep the mode within 0 to 3, which chirp in the HF generation uses directly as a
    // table index.
    for (int i = 0; i < t.n_q; ++i) d.invf_mode[i] = uint8_t(read_bits(br, 2));
}

// The band of the other resolution a band's time delta refers to.
int map_band(const sbr_freq_tables &t, int res, int prev_res, int k) {
    // Example: if the previous resolution has borders 10, 14, 20, a band starting at 12 refers to
    // its band 0 and one starting at 14 to its band 1. The search stops at the last band, so the
    // index stays valid.
    if (res == prev_res) return k;
    const int start = t.f_table[res][k];
    const uint8_t *prev = t.f_table[prev_res];
    int i = 0;
    // The previous resolution's band that holds this band's start.
    while (i + 1 < t.n[prev_res] && prev[i + 1] <= start) ++i;
    return i;
}

// Decodes the envelopes in time order, as a time delta needs the finished values of the one
// before. Values are not checked while they accumulate; levels_in_range does that once the channel
// is read.
void read_envelope(bit_reader &br, const sbr_freq_tables &t, const sbr_channel_state &s,
                   const dtdf &f, bool balance, sbr_channel_data &d) {
    const bool coarse = d.amp_res != 0;
    // Balance values are coded at half resolution, so start values and deltas are both doubled.
    const int step = balance ? 2 : 1;
    const sbr_codebook &t_book =
        sbr_codebooks[balance ? (coarse ? SBR_T_ENV_BAL_3_0 : SBR_T_ENV_BAL_1_5)
                              : (coarse ? SBR_T_ENV_3_0 : SBR_T_ENV_1_5)];
    const sbr_codebook &f_book =
        sbr_codebooks[balance ? (coarse ? SBR_F_ENV_BAL_3_0 : SBR_F_ENV_BAL_1_5)
                              : (coarse ? SBR_F_ENV_3_0 : SBR_F_ENV_1_5)];
    // The width keeps a start value within 0 to 127: 7 bits reach 127 for fine levels, and 6 bits
    // doubled reach 126 for fine balance.
    const int start_bits = (balance ? 5 : 6) + (coarse ? 0 : 1);
    for (int l = 0; l < d.num_env; ++l) {
        const int res = d.freq_res[l];
        const int bands = t.n[res];
        if (f.env[l] == 0) {
            int v = step * int(read_bits(br, start_bits));
            d.env[l][0] = int16_t(v);
            for (int k = 1; k < bands; ++k) {
                v += step * read_codeword(br, f_book);
                d.env[l][k] = int16_t(v);
            }
        } else {
            // The first envelope continues from the last one of the previous accepted payload,
            // which sbr_read_payload stores with its resolution. That resolution may differ, hence
            // the mapping of bands.
            const int16_t *prev = l == 0 ? s.last_env : d.env[l - 1];
            const int prev_res = l == 0 ? s.last_freq_res : d.freq_res[l - 1];
            for (int k = 0; k < bands; ++k)
                d.env[l][k] =
                    int16_t(prev[map_band(t, res, prev_res, k)] + step * read_codeword(br, t_book));
        }
    }
}

void read_noise(bit_reader &br, const sbr_freq_tables &t, const sbr_channel_state &s, const dtdf &f,
                bool balance, sbr_channel_data &d) {
    const int step = balance ? 2 : 1;
    const sbr_codebook &t_book = sbr_codebooks[balance ? SBR_T_NOISE_BAL_3_0 : SBR_T_NOISE_3_0];
    // Deltas over frequency share the coarse envelope books; only those over time have noise books
    // of their own.
    const sbr_codebook &f_book = sbr_codebooks[balance ? SBR_F_ENV_BAL_3_0 : SBR_F_ENV_3_0];
    for (int l = 0; l < d.num_noise; ++l) {
        if (f.noise[l] == 0) {
            int v = step * int(read_bits(br, 5));
            d.noise[l][0] = int16_t(v);
            for (int k = 1; k < t.n_q; ++k) {
                v += step * read_codeword(br, f_book);
                d.noise[l][k] = int16_t(v);
            }
        } else {
            // Noise bands have a single layout, so a time delta refers to the same index without
            // map_band.
            const int16_t *prev = l == 0 ? s.last_noise : d.noise[l - 1];
            for (int k = 0; k < t.n_q; ++k)
                d.noise[l][k] = int16_t(prev[k] + step * read_codeword(br, t_book));
        }
    }
}

// Delta-decoded envelope values run from 0 to 127 (balance values too) and noise floor values
// from 0 to 30: a payload whose values leave that range does not fit the stream it claims to
// be part of (its deltas were coded against other values), and is not used.
bool levels_in_range(const sbr_freq_tables &t, const sbr_channel_data &d) {
    // Only the bands of each envelope's own resolution are looked at, as read_envelope writes
    // nothing beyond them.
    for (int l = 0; l < d.num_env; ++l)
        for (int k = 0; k < t.n[d.freq_res[l]]; ++k)
            if (d.env[l][k] < 0 || d.env[l][k] > 127) return false;
    return true;
}

void read_sinusoids(bit_reader &br, const sbr_freq_tables &t, sbr_channel_data &d) {
    d.add_harmonic_flag = read_bit(br) != 0;
    // Cleared even when the flag is off, so that no band keeps a sinusoid from earlier contents.
    // The flags that follow are one for each band of resolution 1.
    std::memset(d.add_harmonic, 0, sizeof d.add_harmonic);
    if (d.add_harmonic_flag)
        for (int k = 0; k < t.n[1]; ++k) d.add_harmonic[k] = uint8_t(read_bit(br));
}

// sbr_extended_data: the parametric stereo data is left for its own reader, by position.
bool read_extended_data(bit_reader &br, uint64_t end, sbr_ps_span &ps) {
    if (!read_bit(br)) return true;
    int count = int(read_bits(br, 4));
    // 15 is an escape: a following byte is added to it, so the largest size is 15 + 255 = 270
    // bytes.
    if (count == 15) count += int(read_bits(br, 8));
    const uint64_t bits = uint64_t(count) * 8;
    const uint64_t start = br.pos;
    if (start + bits > end) return false;
    // A size of zero leaves no room for the 2-bit id.
    if (bits >= 8) {
        const int id = int(read_bits(br, 2));
        if (id == 2) {
            ps.first = br.pos;
            // The span starts after the id: 4 bytes give 32 bits, of which 30 are left for the
            // reader.
            ps.bits = bits - 2;
        }
    }
    // Moves to the declared end whatever was read of the data, so unknown ids are skipped.
    br.pos = start + bits;
    return true;
}

} // namespace

bool sbr_read_header(bit_reader &br, sbr_header &h) {
    h.amp_res = uint8_t(read_bit(br));
    h.start_freq = uint8_t(read_bits(br, 4));
    h.stop_freq = uint8_t(read_bits(br, 4));
    h.xover_band = uint8_t(read_bits(br, 3));
    read_bits(br, 2); // bs_reserved
    const bool extra_1 = read_bit(br) != 0;
    const bool extra_2 = read_bit(br) != 0;
    // Fields of an absent extra part go back to these defaults and do not keep the previous
    // header's values, although the caller passes in a copy of that header.
    h.freq_scale = 2;
    h.alter_scale = 1;
    h.noise_bands = 2;
    if (extra_1) {
        h.freq_scale = uint8_t(read_bits(br, 2));
        h.alter_scale = uint8_t(read_bit(br));
        h.noise_bands = uint8_t(read_bits(br, 2));
    }
    h.limiter_bands = 2;
    h.limiter_gains = 2;
    h.interpol_freq = 1;
    h.smoothing_mode = 1;
    if (extra_2) {
        h.limiter_bands = uint8_t(read_bits(br, 2));
        h.limiter_gains = uint8_t(read_bits(br, 2));
        h.interpol_freq = uint8_t(read_bit(br));
        h.smoothing_mode = uint8_t(read_bit(br));
    }
    // An overrun is noticed only here, so on false h may hold meaningless fields; the caller reads
    // into a copy and drops it.
    return !bits_overrun(br);
}

// Parses one payload into data and ps without changing the channel states, which only supply the
// levels for time deltas. On false the outputs are partly written and must be dropped, as
// sbr_read_payload does by parsing into locals.
bool sbr_read_data(bit_reader &br, uint64_t end, const sbr_header &h, const sbr_freq_tables &t,
                   int channels, const sbr_channel_state *states, sbr_channel_data *data,
                   bool &coupling, sbr_ps_span &ps) {
    ps.bits = 0;
    coupling = false;
    if (read_bit(br)) read_bits(br, channels == 2 ? 8 : 4); // bs_data_extra: bs_reserved
    dtdf f[2];
    if (channels == 1) {
        if (!read_grid(br, h, data[0])) return false;
        read_dtdf(br, data[0], f[0]);
        read_invf(br, t, data[0]);
        read_envelope(br, t, states[0], f[0], false, data[0]);
        read_noise(br, t, states[0], f[0], false, data[0]);
        read_sinusoids(br, t, data[0]);
    } else {
        coupling = read_bit(br) != 0;
        if (coupling) {
            if (!read_grid(br, h, data[0])) return false;
            // Has to come before the second read_dtdf, which takes its number of flags from
            // data[1]'s grid.
            copy_grid(data[0], data[1]);
            read_dtdf(br, data[0], f[0]);
            read_dtdf(br, data[1], f[1]);
            read_invf(br, t, data[0]);
            std::memcpy(data[1].invf_mode, data[0].invf_mode, sizeof data[1].invf_mode);
            read_envelope(br, t, states[0], f[0], false, data[0]);
            read_noise(br, t, states[0], f[0], false, data[0]);
            // Under coupling the second channel carries balance values, and each channel's noise
            // follows its envelopes directly. Without coupling both envelopes come before both
            // noise floors, so the two branches cannot share one order.
            read_envelope(br, t, states[1], f[1], true, data[1]);
            read_noise(br, t, states[1], f[1], true, data[1]);
        } else {
            if (!read_grid(br, h, data[0]) || !read_grid(br, h, data[1])) return false;
            read_dtdf(br, data[0], f[0]);
            read_dtdf(br, data[1], f[1]);
            read_invf(br, t, data[0]);
            read_invf(br, t, data[1]);
            read_envelope(br, t, states[0], f[0], false, data[0]);
            read_envelope(br, t, states[1], f[1], false, data[1]);
            read_noise(br, t, states[0], f[0], false, data[0]);
            read_noise(br, t, states[1], f[1], false, data[1]);
        }
        read_sinusoids(br, t, data[0]);
        read_sinusoids(br, t, data[1]);
    }
    // The reader's buffer is rounded up to whole bytes, so up to 7 bits beyond end can be read
    // without an overrun; the position is what tells.
    if (br.pos > end) return false;
    for (int c = 0; c < channels; ++c)
        if (!levels_in_range(t, data[c])) return false;
    if (!read_extended_data(br, end, ps)) return false;
    // Needed again for a payload that was used up exactly before the extension flag, whose bit
    // then lies past end.
    return br.pos <= end;
}
