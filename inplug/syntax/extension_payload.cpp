#include "syntax/extension_payload.h"

namespace {

// Reads of one payload that stop at its end: a field that would run past it reads as zero and
// marks the payload as not fitting, and the position never passes the end.
struct bounded_reader {
    bit_reader &br;
    uint64_t end;
    bool over = false;

    uint32_t read(int n) {
        if (br.pos + uint64_t(n) > end) {
            over = true;
            br.pos = end;
            return 0;
        }
        return read_bits(br, n);
    }
};

// dynamic_range_info after its extension_type; answers the bytes it takes, counting the one
// that extension_type starts.
int read_dynamic_range(bounded_reader &r, dynamic_range_info &d) {
    int n = 1;
    d = dynamic_range_info{};
    d.pce_instance_tag = -1;
    d.prog_ref_level = -1;
    d.num_bands = 1;
    if (r.read(1)) { // pce_tag_present
        d.pce_instance_tag = int32_t(r.read(4));
        d.drc_tag_reserved_bits = int32_t(r.read(4));
        ++n;
    }
    if (r.read(1)) { // excluded_chns_present: excluded_channels(), 7 mask bits a byte
        bool more = true;
        while (more && !r.over) {
            for (int i = 0; i < 7; ++i) {
                const uint64_t bit = r.read(1);
                if (d.excluded_channels < MAX_EXCLUDED_BITS)
                    d.exclude_mask |= bit << d.excluded_channels;
                ++d.excluded_channels;
            }
            more = r.read(1) != 0; // additional_excluded_chns
            ++n;
        }
    }
    if (r.read(1)) { // drc_bands_present
        const int incr = int(r.read(4));
        d.drc_interpolation_scheme = int32_t(r.read(4));
        ++n;
        d.num_bands = 1 + incr;
        for (int i = 0; i < d.num_bands; ++i, ++n) d.band_top[i] = uint8_t(r.read(8));
    }
    if (r.read(1)) { // prog_ref_level_present
        d.prog_ref_level = int32_t(r.read(7));
        r.read(1); // prog_ref_level_reserved_bits
        ++n;
    }
    for (int i = 0; i < d.num_bands; ++i, ++n) {
        d.dyn_rng_sgn[i] = uint8_t(r.read(1));
        d.dyn_rng_ctl[i] = uint8_t(r.read(7));
    }
    return n;
}

} // namespace

int read_extension_payload(bit_reader &br, int bytes, frame_extensions &x, int element_index,
                           int element_id) {
    const uint64_t start = br.pos;
    bounded_reader r{br, start + uint64_t(bytes) * 8};
    const int type = int(r.read(4));
    switch (type) {
    case EXT_DYNAMIC_RANGE: {
        dynamic_range_info d;
        const int used = read_dynamic_range(r, d);
        if (r.over || used > bytes) break;
        x.drc = d;
        x.drc_count += 1;
        return used;
    }
    case EXT_SBR_DATA:
    case EXT_SBR_DATA_CRC:
        // The span must lie within the block's bytes; a payload past them is not kept (the
        // block itself is then refused for running past its bytes).
        if (r.over || r.end > bits_total(br) || x.sbr_count == MAX_SBR_PAYLOADS) break;
        x.sbr[x.sbr_count++] = {{br.data, start + 4, uint32_t(bytes) * 8 - 4},
                                type == EXT_SBR_DATA_CRC,
                                element_index,
                                element_id};
        br.pos = r.end;
        return bytes;
    case EXT_FILL:
    case EXT_FILL_DATA: // fill_nibble and fill_bytes: nothing to keep
        br.pos = r.end;
        return bytes;
    default:
        break;
    }
    // Any other type, and a payload that does not fit its count, is passed over by it.
    x.skipped += 1;
    br.pos = r.end;
    return bytes;
}

int read_fill_element(bit_reader &br, frame_extensions &x, int element_index, int element_id) {
    int count = int(read_bits(br, 4));
    if (count == 15) count += int(read_bits(br, 8)) - 1;
    const uint64_t end = br.pos + uint64_t(count) * 8;
    for (int left = count; left > 0;)
        left -= read_extension_payload(br, left, x, element_index, element_id);
    br.pos = end;
    return count;
}
