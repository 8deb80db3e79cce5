// The payloads of fill elements, read by their extension_type: fill bytes, dynamic range
// information, and the SBR data of the channel element before them, kept as a span of the raw
// data block's bits for the SBR decoder to read. Every payload is read through a reader bounded
// to the fill element's count, and the element is left at its count whatever the payloads say.
#pragma once

#include <cstdint>

#include "bit_reader.h"

// extension_type (4 bits).
enum : int32_t {
    EXT_FILL = 0,
    EXT_FILL_DATA = 1,
    EXT_DATA_ELEMENT = 2,
    EXT_DYNAMIC_RANGE = 11,
    EXT_SAC_DATA = 12,
    EXT_SBR_DATA = 13,
    EXT_SBR_DATA_CRC = 14,
};

// Bits of a raw data block: `bits` of them from bit `first_bit` of `data`, all within the
// block's bytes.
struct bit_span {
    const uint8_t *data;
    uint64_t first_bit;
    uint32_t bits;
};

// One sbr_extension_data: the span starts after extension_type, at bs_sbr_crc_bits when `crc`
// (EXT_SBR_DATA_CRC), else at bs_header_flag, and runs to the end of the payload's count.
struct sbr_payload {
    bit_span span;
    bool crc;
    // The channel element it belongs to, the last one before the fill element: its index among
    // the frame's channel elements and its id_syn_ele; -1 for a fill element before any.
    int32_t element_index;
    int32_t element_id;
};

constexpr int MAX_DRC_BANDS = 17;     // drc_band_incr (4 bits) + 1
constexpr int MAX_EXCLUDED_BITS = 64; // exclude_mask bits kept (7 per byte of them)

// dynamic_range_info as sent; nothing applies it.
struct dynamic_range_info {
    int32_t pce_instance_tag; // -1 without pce_tag_present
    int32_t drc_tag_reserved_bits;
    int32_t excluded_channels; // exclude_mask bits read (a multiple of 7)
    uint64_t exclude_mask;     // bit i: channel i is excluded
    int32_t drc_interpolation_scheme;
    int32_t num_bands; // 1 unless drc_bands_present
    uint8_t band_top[MAX_DRC_BANDS];
    int32_t prog_ref_level; // -1 without prog_ref_level_present
    uint8_t dyn_rng_sgn[MAX_DRC_BANDS];
    uint8_t dyn_rng_ctl[MAX_DRC_BANDS];
};

// A frame has at most eight channel elements, each with its SBR payload; more are not kept.
constexpr int MAX_SBR_PAYLOADS = 8;

// What the fill elements of one raw data block carried; reset at the start of each block.
struct frame_extensions {
    int32_t sbr_count;
    sbr_payload sbr[MAX_SBR_PAYLOADS];
    int32_t drc_count; // dynamic_range_info payloads read (the last one is kept)
    dynamic_range_info drc;
    int32_t skipped; // payloads of other types, or that did not fit their count
};

inline void reset_frame_extensions(frame_extensions &x) {
    x.sbr_count = 0;
    x.drc_count = 0;
    x.skipped = 0;
}

// Reads a fill element from after its id: the count (with its escape) and the extension
// payloads within it, and leaves `br` just past the count. The SBR payloads are tagged with
// the channel element before the fill element (element_index -1 and element_id -1: none).
// Answers the count in bytes.
int read_fill_element(bit_reader &br, frame_extensions &x, int element_index, int element_id);

// Reads one extension_payload of at most `bytes` bytes at `br` (bounded to them); answers the
// bytes it used, `bytes` for the types that fill their count.
int read_extension_payload(bit_reader &br, int bytes, frame_extensions &x, int element_index,
                           int element_id);

// The SBR payload that belongs to the channel element at `element_index`, or null.
inline const sbr_payload *sbr_payload_of(const frame_extensions &x, int element_index) {
    for (int i = 0; i < x.sbr_count; ++i)
        if (x.sbr[i].element_index == element_index) return &x.sbr[i];
    return nullptr;
}
