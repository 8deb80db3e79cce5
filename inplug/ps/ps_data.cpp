// ps_data(): the PS header (kept until the next one), the frame class and envelope borders, and
// the Huffman-coded IID, ICC and (in the extension) IPD/OPD deltas of each envelope, decoded in
// frequency or in time. The frame is read into a copy and kept only when all of it is good.
#include "bit_reader.h"
#include "ps/ps_stages.h"
#include "ps/ps_tables.h"

namespace {

// Turns one bounded bit span into quantiser indices per envelope, starting from the state the last
// good frame left. ps_read_data works on local copies of the header, the frame and the index
// history, and a single flag gathers every failure. Each parameter first has its history brought
// to the current band count by reference_at, then read_envelope adds Huffman deltas from
// read_value to it, envelope by envelope. The copies go back into the state together at the end,
// so the order of the reads is the bitstream's order and must not change.
constexpr int num_env_table[2][4] = {{0, 1, 2, 4}, {1, 2, 3, 4}};

// One codeword; the trees are complete, so every path ends within the longest code.
int read_value(bit_reader &br, const ps_codebook &book) {
    int node = 0;
    for (;;) {
        const int entry = book.tree[node][read_bit(br)];
        // Leaves are stored negative so that they can't be taken for node numbers: with an offset
        // of 7, a leaf of -10 gives 10 - 1 - 7 = 2.
        if (entry < 0) return -entry - 1 - book.offset;
        node = entry;
    }
}

// A reference set at another resolution brought to n bands (for time-delta decoding after a
// change of mode).
void reference_at(const int8_t *prev, int n_prev, int n, int8_t *out) {
    if (n_prev == n) {
        for (int b = 0; b < n; ++b) out[b] = prev[b];
        return;
    }
    int8_t full[PS_MAX_PAR] = {}, twenty[PS_MAX_PAR] = {};
    for (int b = 0; b < n_prev; ++b) full[b] = prev[b];
    // Every change of resolution goes through 20 bands. A set of 5 is handled as the lower half of
    // a set of 10, the rest staying zero, and 17 likewise as part of 34.
    if (n_prev == 10 || n_prev == 5) {
        ps_map_10_to_20(full, twenty, 10);
    } else if (n_prev == 34 || n_prev == 17) {
        ps_map_34_to_20(full, twenty);
    } else {
        // Also taken for 11 bands and for an empty history (n_prev 0), where the reference comes
        // out all zero.
        for (int b = 0; b < 20; ++b) twenty[b] = full[b];
    }
    if (n == 10 || n == 5) {
        // Each coarse band takes the even one of its pair: band 3 reads twenty[6].
        for (int b = 0; b < n; ++b) out[b] = twenty[2 * b];
    } else if (n == 34 || n == 17) {
        ps_map_20_to_34(twenty, full, false);
        for (int b = 0; b < n; ++b) out[b] = full[b];
    } else {
        for (int b = 0; b < n; ++b) out[b] = twenty[b];
    }
}

// One envelope's values of one parameter: deltas over frequency (from 0 for the first band) or
// over time (from `ref`). Plain values must stay within [-limit, limit] (0..limit for ICC);
// phases wrap modulo 8.
bool read_envelope(bit_reader &br, const ps_codebook &book, bool dt, const int8_t *ref, int n,
                   int lowest, int highest, bool wrap, int8_t *out) {
    int prev = 0;
    for (int b = 0; b < n; ++b) {
        int v = (dt ? ref[b] : prev) + read_value(br, book);
        // The mask also brings negative sums into range: 6 + 5 becomes 3, and 0 - 1 becomes 7.
        if (wrap)
            v &= 7;
        else if (v < lowest || v > highest)
            return false;
        out[b] = int8_t(v);
        prev = v;
    }
    return true;
}

} // namespace

bool ps_read_data(ps_state &ps, const uint8_t *data, size_t size, uint64_t first, uint64_t bits) {
    ps_start(ps);
    // Set before anything can fail, so that an early return leaves a frame that ps_apply plays as
    // mono.
    ps.frame_read = true;
    ps.frame_good = false;
    const uint64_t total = uint64_t(size) * 8;
    // Compared by subtraction, since first + bits could wrap around in 64 bits.
    if (first > total || bits > total - first) {
        ++ps.bad_frames;
        return false;
    }
    const uint64_t end = first + bits;
    bit_reader br;
    bit_reader_init(br, data, size);
    br.pos = first;

    // A mode whose parameter is switched off keeps its earlier value here; the phases still take
    // their band count from iid_mode.
    ps_header_fields h = ps.header;
    bool seen = ps.header_seen;
    ps_frame_data f;
    ps_index_history last = ps.last;
    bool ok = true;
    if (read_bit(br)) { // enable_ps_header
        seen = true;
        h.enable_iid = read_bit(br);
        if (h.enable_iid) {
            h.iid_mode = int(read_bits(br, 3));
            ok = ok && h.iid_mode <= 5;
        }
        h.enable_icc = read_bit(br);
        if (h.enable_icc) {
            h.icc_mode = int(read_bits(br, 3));
            ok = ok && h.icc_mode <= 5;
        }
        h.enable_ext = read_bit(br);
    }
    // Without a header the modes, and so the data's layout, are unknown.
    ok = ok && seen;
    if (ok) {
        f.frame_class = int(read_bit(br));
        f.num_env = num_env_table[f.frame_class][read_bits(br, 2)];
        if (f.frame_class)
            for (int e = 0; e < f.num_env; ++e) {
                f.border[e] = uint8_t(read_bits(br, 5));
                // Borders must rise strictly, so each envelope covers at least one slot; 4, 4 is
                // refused.
                ok = ok && (e == 0 || f.border[e] > f.border[e - 1]);
            }
    }
    const bool fine = h.iid_mode >= 3;
    const int iid_limit = fine ? 15 : 7;
    if (ok && h.enable_iid) {
        const int n = ps_iid_bands(h.iid_mode);
        int8_t ref[PS_MAX_PAR];
        // Converted even when no envelope follows, because the history may have to move to the new
        // band count.
        reference_at(last.iid, last.n_iid, n, ref);
        for (int e = 0; e < f.num_env && ok; ++e) {
            const bool dt = read_bit(br);
            const ps_codebook &book =
                ps_codebooks[fine ? (dt ? PS_IID_DT_FINE : PS_IID_DF_FINE)
                                  : (dt ? PS_IID_DT_COARSE : PS_IID_DF_COARSE)];
            // Only the first envelope leans on the previous frame; later ones take their time
            // deltas from the envelope before.
            ok = read_envelope(br, book, dt, e ? f.iid[e - 1] : ref, n, -iid_limit, iid_limit,
                               false, f.iid[e]);
        }
        if (f.num_env) {
            for (int b = 0; b < n; ++b) last.iid[b] = f.iid[f.num_env - 1][b];
            // No new envelopes: the held indices stay, but are stored at the band count now in
            // force.
            last.n_iid = n;
        } else if (last.n_iid != n) {
            for (int b = 0; b < n; ++b) last.iid[b] = ref[b];
            last.n_iid = n;
        }
    } else if (ok) {
        // A count of zero makes the next time-delta reference all zero.
        last.n_iid = 0;
    }
    if (ok && h.enable_icc) {
        const int n = ps_iid_bands(h.icc_mode);
        int8_t ref[PS_MAX_PAR];
        reference_at(last.icc, last.n_icc, n, ref);
        for (int e = 0; e < f.num_env && ok; ++e) {
            const bool dt = read_bit(br);
            ok = read_envelope(br, ps_codebooks[dt ? PS_ICC_DT : PS_ICC_DF], dt,
                               e ? f.icc[e - 1] : ref, n, 0, 7, false, f.icc[e]);
        }
        if (f.num_env) {
            for (int b = 0; b < n; ++b) last.icc[b] = f.icc[f.num_env - 1][b];
            last.n_icc = n;
        } else if (last.n_icc != n) {
            for (int b = 0; b < n; ++b) last.icc[b] = ref[b];
            last.n_icc = n;
        }
    } else if (ok) {
        last.n_icc = 0;
    }
    bool phases = false;
    if (ok && h.enable_ext) {
        int count = int(read_bits(br, 4)); // ps_extension_size
        // 15 is an escape: 15 followed by 20 means 35 bytes, or 280 bits.
        if (count == 15) count += int(read_bits(br, 8));
        int64_t left = int64_t(count) * 8;
        // Fewer than 8 bits left over are padding, not another extension.
        while (ok && left > 7) {
            const int id = int(read_bits(br, 2));
            left -= 2;
            if (id != 0) { // reserved extensions: skipped
                skip_bits(br, uint64_t(left));
                left = 0;
                break;
            }
            const uint64_t start = br.pos;
            phases = read_bit(br); // enable_ipdopd
            if (phases) {
                const int n = ps_phase_bands(h.iid_mode);
                int8_t ipd_ref[PS_MAX_IPD], opd_ref[PS_MAX_IPD];
                reference_at(last.ipd, last.n_ipd, n, ipd_ref);
                reference_at(last.opd, last.n_ipd, n, opd_ref);
                for (int e = 0; e < f.num_env; ++e) {
                    bool dt = read_bit(br);
                    // The result can be ignored, as wrapped values are never out of range.
                    read_envelope(br, ps_codebooks[dt ? PS_IPD_DT : PS_IPD_DF], dt,
                                  e ? f.ipd[e - 1] : ipd_ref, n, 0, 7, true, f.ipd[e]);
                    dt = read_bit(br);
                    read_envelope(br, ps_codebooks[dt ? PS_OPD_DT : PS_OPD_DF], dt,
                                  e ? f.opd[e - 1] : opd_ref, n, 0, 7, true, f.opd[e]);
                }
                if (f.num_env) {
                    for (int b = 0; b < n; ++b) {
                        last.ipd[b] = f.ipd[f.num_env - 1][b];
                        last.opd[b] = f.opd[f.num_env - 1][b];
                    }
                    last.n_ipd = n;
                } else if (last.n_ipd != n) {
                    for (int b = 0; b < n; ++b) last.ipd[b] = ipd_ref[b], last.opd[b] = opd_ref[b];
                    last.n_ipd = n;
                }
            }
            skip_bits(br, 1); // reserved_ps
            // The two id bits are already taken off; a negative remainder means the phase data
            // overran its declared size, which fails the frame.
            left -= int64_t(br.pos - start);
            ok = left >= 0;
        }
        if (left > 0) skip_bits(br, uint64_t(left));
    }
    if (ok && !phases) last.n_ipd = 0;
    f.enable_ipdopd = phases;
    // Checked once for all the reads above, since the reader itself was set up over the whole
    // buffer.
    ok = ok && br.pos <= end;
    if (!ok) {
        ++ps.bad_frames;
        return false;
    }
    // Reached only by a good frame, so a header that came in a refused one is dropped with it.
    ps.header = h;
    ps.header_seen = true;
    ps.frame = f;
    ps.last = last;
    ps.frame_good = true;
    ps.active = true;
    return true;
}
