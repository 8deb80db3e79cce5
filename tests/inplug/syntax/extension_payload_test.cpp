// Fill elements and their extension payloads: each type read or passed over by its count, the
// SBR payloads kept as spans tagged with their channel element, and nothing read past the count.
#include <gtest/gtest.h>

#include "bit_writer.h"
#include "syntax/element_ids.h"
#include "syntax/extension_payload.h"

namespace {

// The count field of a fill element (with its escape for 15 and more bytes).
void put_count(bit_writer &w, int bytes) {
    if (bytes < 15) {
        w.put(uint32_t(bytes), 4);
    } else {
        w.put(15, 4);
        w.put(uint32_t(bytes - 14), 8);
    }
}

// `bytes` bytes of an SBR payload of the type: the type, then a recognisable pattern.
void put_sbr(bit_writer &w, int type, int bytes) {
    w.put(uint32_t(type), 4);
    for (int i = 0; i < 2 * bytes - 1; ++i) w.put(0xA, 4);
}

constexpr uint32_t MARK = 0x2D5; // 10 bits just after the fill element

} // namespace

TEST(ExtensionPayload, SbrPayloadsAreSpansOfTheirCountTaggedWithTheirElement) {
    struct sbr_case {
        const char *what;
        int lead_bits; // where the fill element starts in the block
        int type;
        int bytes;
    };
    const sbr_case cases[] = {
        {"SBR data at a byte boundary", 0, EXT_SBR_DATA, 9},
        {"SBR data with a CRC, unaligned", 5, EXT_SBR_DATA_CRC, 12},
        {"SBR data through the count's escape", 3, EXT_SBR_DATA, 200},
        {"the longest count", 7, EXT_SBR_DATA_CRC, 14 + 255},
    };
    for (const sbr_case &c : cases) {
        SCOPED_TRACE(c.what);
        bit_writer w;
        w.put(0, c.lead_bits);
        put_count(w, c.bytes);
        const uint64_t payload_at = w.bits;
        put_sbr(w, c.type, c.bytes);
        w.put(MARK, 10);
        bit_reader br = w.reader();
        br.pos = uint64_t(c.lead_bits);
        frame_extensions x;
        reset_frame_extensions(x);
        EXPECT_EQ(read_fill_element(br, x, 2, ELEMENT_CPE), c.bytes);
        EXPECT_EQ(read_bits(br, 10), MARK);
        ASSERT_EQ(x.sbr_count, 1);
        const sbr_payload &p = x.sbr[0];
        EXPECT_EQ(p.span.data, w.bytes.data());
        EXPECT_EQ(p.span.first_bit, payload_at + 4);
        EXPECT_EQ(p.span.bits, uint32_t(c.bytes) * 8 - 4);
        EXPECT_EQ(p.crc, c.type == EXT_SBR_DATA_CRC);
        EXPECT_EQ(p.element_index, 2);
        EXPECT_EQ(p.element_id, ELEMENT_CPE);
        EXPECT_EQ(sbr_payload_of(x, 2), &x.sbr[0]);
        EXPECT_EQ(sbr_payload_of(x, 1), nullptr);
        EXPECT_EQ(x.skipped, 0);
    }
}

TEST(ExtensionPayload, DynamicRangeInfoThenAnotherPayloadInOneCount) {
    // 1 + 1 (tag) + 2 (excluded channels) + 3 (bands) + 1 (reference level) + 2 bytes.
    bit_writer w;
    put_count(w, 10);
    w.put(EXT_DYNAMIC_RANGE, 4);
    w.put(1, 1);             // pce_tag_present
    w.put(5, 4);             // pce_instance_tag
    w.put(0, 4);             // drc_tag_reserved_bits
    w.put(1, 1);             // excluded_chns_present
    w.put_bits("1000001 1"); // exclude_mask 0..6, additional_excluded_chns
    w.put_bits("0100000 0"); // exclude_mask 7..13
    w.put(1, 1);             // drc_bands_present
    w.put(1, 4);             // drc_band_incr: two bands
    w.put(0, 4);             // drc_interpolation_scheme
    w.put(40, 8);            // drc_band_top[0]
    w.put(255, 8);           // drc_band_top[1]
    w.put(1, 1);             // prog_ref_level_present
    w.put(96, 7);            // prog_ref_level
    w.put(0, 1);
    w.put_bits("1 0000011"); // dyn_rng_sgn, dyn_rng_ctl of band 0
    w.put_bits("0 1111111"); // and of band 1
    w.put(MARK, 10);
    bit_reader br = w.reader();
    frame_extensions x;
    reset_frame_extensions(x);
    EXPECT_EQ(read_fill_element(br, x, 0, ELEMENT_SCE), 10);
    EXPECT_EQ(read_bits(br, 10), MARK);
    ASSERT_EQ(x.drc_count, 1);
    EXPECT_EQ(x.skipped, 0);
    const dynamic_range_info &d = x.drc;
    EXPECT_EQ(d.pce_instance_tag, 5);
    EXPECT_EQ(d.excluded_channels, 14);
    EXPECT_EQ(d.exclude_mask, (uint64_t(1) << 0) | (uint64_t(1) << 6) | (uint64_t(1) << 8));
    EXPECT_EQ(d.num_bands, 2);
    EXPECT_EQ(d.band_top[0], 40);
    EXPECT_EQ(d.band_top[1], 255);
    EXPECT_EQ(d.prog_ref_level, 96);
    EXPECT_EQ(d.dyn_rng_sgn[0], 1);
    EXPECT_EQ(d.dyn_rng_ctl[0], 3);
    EXPECT_EQ(d.dyn_rng_sgn[1], 0);
    EXPECT_EQ(d.dyn_rng_ctl[1], 127);
    EXPECT_EQ(x.sbr_count, 0);

    // The shortest dynamic_range_info (one byte) leaves the rest of the count to an SBR payload.
    bit_writer v;
    put_count(v, 6);
    v.put(EXT_DYNAMIC_RANGE, 4);
    v.put(0, 4); // nothing present: one band
    v.put_bits("0 0000001");
    put_sbr(v, EXT_SBR_DATA, 4);
    v.put(MARK, 10);
    br = v.reader();
    reset_frame_extensions(x);
    read_fill_element(br, x, 1, ELEMENT_SCE);
    EXPECT_EQ(read_bits(br, 10), MARK);
    EXPECT_EQ(x.drc_count, 1);
    EXPECT_EQ(x.drc.num_bands, 1);
    EXPECT_EQ(x.drc.dyn_rng_ctl[0], 1);
    ASSERT_EQ(x.sbr_count, 1);
    EXPECT_EQ(x.sbr[0].span.first_bit, 4u + 16 + 4);
    EXPECT_EQ(x.sbr[0].span.bits, 4u * 8 - 4);
}

TEST(ExtensionPayload, OtherPayloadsAreSkippedByTheirCount) {
    struct skip_case {
        const char *what;
        int type;
        int bytes;
        std::string body; // after the type; the count's other bits are zero
        int skipped;
    };
    const skip_case cases[] = {
        {"fill", EXT_FILL, 3, "0000", 0},
        {"fill data", EXT_FILL_DATA, 4, "0000 10100101 10100101 10100101", 0},
        {"a data element", EXT_DATA_ELEMENT, 5, "0000 00000011", 1},
        {"SAC data", EXT_SAC_DATA, 2, "1111", 1},
        {"a reserved type", 7, 1, "1111", 1},
        // Bands claimed past the count: the record is not kept and the bits after the count
        // are not read (they would be band tops).
        {"dynamic range info longer than its count", EXT_DYNAMIC_RANGE, 2, "0 0 1 1111 0000", 1},
        {"an excluded-channel run past the count", EXT_DYNAMIC_RANGE, 1, "0100", 1},
    };
    for (const skip_case &c : cases) {
        SCOPED_TRACE(c.what);
        bit_writer w;
        w.put(0, 3);
        put_count(w, c.bytes);
        const uint64_t end = w.bits + uint64_t(c.bytes) * 8;
        w.put(uint32_t(c.type), 4);
        w.put_string(c.body);
        while (w.bits < end) w.put(0, 1);
        // Ones after the count: a reader that ran on would see band tops and more bands.
        w.put(0xFFFFFFFFu, 32);
        bit_reader br = w.reader();
        br.pos = 3;
        frame_extensions x;
        reset_frame_extensions(x);
        read_fill_element(br, x, -1, -1);
        EXPECT_EQ(br.pos, end);
        EXPECT_EQ(x.skipped, c.skipped);
        EXPECT_EQ(x.drc_count, 0);
        EXPECT_EQ(x.sbr_count, 0);
    }
}

TEST(ExtensionPayload, SpansOutsideTheBlockOrBeyondTheRecordAreNotKept) {
    // A count that runs past the block's bytes: the span would leave them.
    bit_writer w;
    put_count(w, 14);
    put_sbr(w, EXT_SBR_DATA, 4);
    bit_reader br = w.reader();
    frame_extensions x;
    reset_frame_extensions(x);
    read_fill_element(br, x, 0, ELEMENT_SCE);
    EXPECT_EQ(x.sbr_count, 0);
    EXPECT_EQ(x.skipped, 1);
    EXPECT_TRUE(bits_overrun(br));

    // One fill element per channel element of the largest frame, and one more.
    bit_writer v;
    for (int e = 0; e <= MAX_SBR_PAYLOADS; ++e) {
        put_count(v, 3);
        put_sbr(v, EXT_SBR_DATA, 3);
    }
    br = v.reader();
    reset_frame_extensions(x);
    for (int e = 0; e <= MAX_SBR_PAYLOADS; ++e) read_fill_element(br, x, e, ELEMENT_SCE);
    EXPECT_EQ(x.sbr_count, MAX_SBR_PAYLOADS);
    EXPECT_EQ(x.skipped, 1);
    EXPECT_EQ(x.sbr[MAX_SBR_PAYLOADS - 1].element_index, MAX_SBR_PAYLOADS - 1);
    EXPECT_FALSE(bits_overrun(br));
}
