/*
 * Recognises the form of a stream from its first bytes and unpacks the ADIF, ADTS and program
 * config headers into plain structs. The readers take fields from a bit_reader strictly in stream
 * order, so even a read whose value is dropped is needed to keep the later fields in place. ADTS
 * has two routes to the same fields: the bit_reader one checks just the sync word, while the one
 * on plain memory also rejects unusable values and consumes nothing.
 */
#include "stream_headers.h"

#include <cstring>

const int32_t sampling_rates[12] = {96000, 88200, 64000, 48000, 44100, 32000,
                                    24000, 22050, 16000, 12000, 11025, 8000};

stream_mode detect_stream_mode(const uint8_t first[4]) {
    if (std::memcmp(first, "ADIF", 4) == 0) return stream_mode::adif;
    // The sync word is twelve set bits: 0xFF and the upper half of the next byte. What matches
    // neither pattern counts as raw; mp4 is never answered.
    if (first[0] == 0xFF && (first[1] & 0xF0) == 0xF0) return stream_mode::adts;
    return stream_mode::raw;
}

namespace {

// The counts come from fields of at most four bits, so at most 15 of the 16 slots are filled;
// slots past the count keep their old contents.
void read_elements(bit_reader &br, element_list &list, bool with_flag) {
    for (int i = 0; i < list.count; ++i) {
        list.flag[i] = with_flag ? int32_t(read_bits(br, 1)) : 0;
        list.tag[i] = int32_t(read_bits(br, 4));
    }
}

} // namespace

int read_program_config(bit_reader &br, program_config &pce) {
    const int tag = int(read_bits(br, 4));
    pce.tag = tag;
    pce.profile = int32_t(read_bits(br, 2));
    pce.sampling_index = int32_t(read_bits(br, 4));
    pce.front.count = int32_t(read_bits(br, 4));
    pce.side.count = int32_t(read_bits(br, 4));
    pce.back.count = int32_t(read_bits(br, 4));
    pce.lfe.count = int32_t(read_bits(br, 2));
    pce.assoc.count = int32_t(read_bits(br, 3));
    pce.coupling.count = int32_t(read_bits(br, 4));
    pce.mono_mixdown_present = int32_t(read_bits(br, 1));
    // An absent mixdown leaves its element field untouched, so the present flag has to be tested
    // before the value is used.
    if (pce.mono_mixdown_present) pce.mono_mixdown_element = int32_t(read_bits(br, 4));
    pce.stereo_mixdown_present = int32_t(read_bits(br, 1));
    if (pce.stereo_mixdown_present) pce.stereo_mixdown_element = int32_t(read_bits(br, 4));
    pce.matrix_mixdown_present = int32_t(read_bits(br, 1));
    if (pce.matrix_mixdown_present) {
        pce.matrix_mixdown_idx = int32_t(read_bits(br, 2));
        pce.pseudo_surround_enable = int32_t(read_bits(br, 1));
    }
    read_elements(br, pce.front, true);
    read_elements(br, pce.side, true);
    read_elements(br, pce.back, true);
    // Entries of lfe and assoc are 4 bits long, without the flag bit that makes the others 5.
    read_elements(br, pce.lfe, false);
    read_elements(br, pce.assoc, false);
    read_elements(br, pce.coupling, true);
    byte_align(br);
    const int comment_bytes = int(read_bits(br, 8));
    for (int i = 0; i < comment_bytes; ++i) pce.comment[i] = char(read_bits(br, 8));
    // The 8-bit length allows at most 255 characters, so the terminator still fits in the 256
    // bytes.
    pce.comment[comment_bytes] = '\0';
    return tag;
}

void read_adif_fixed(bit_reader &br, adif_header &h) {
    for (int i = 0; i < 4; ++i) read_bits(br, 8); // adif_id
    h.copyright_id_present = int32_t(read_bits(br, 1));
    if (h.copyright_id_present)
        for (int i = 0; i < 9; ++i) read_bits(br, 8);
    read_bits(br, 1); // original_copy
    read_bits(br, 1); // home
    h.bitstream_type = int32_t(read_bits(br, 1));
    h.bitrate = int32_t(read_bits(br, 23));
    h.num_program_config_elements = int32_t(read_bits(br, 4));
}

bool read_adts_header(bit_reader &br, int layout_bits, adts_header &h) {
    // On a mismatch these 12 bits are already consumed and `h` is unchanged.
    if (read_bits(br, 12) != 0xFFF) return false;
    read_adts_fields(br, layout_bits, h);
    return true;
}

void read_adts_fields(bit_reader &br, int layout_bits, adts_header &h) {
    h.id = int32_t(read_bits(br, 1));
    h.layer = int32_t(read_bits(br, 2));
    h.protection_absent = int32_t(read_bits(br, 1));
    h.profile = int32_t(read_bits(br, 2));
    h.sampling_index = int32_t(read_bits(br, 4));
    h.private_bit = int32_t(read_bits(br, 1));
    h.channel_configuration = int32_t(read_bits(br, 3));
    h.original_copy = int32_t(read_bits(br, 1));
    h.home = int32_t(read_bits(br, 1));
    h.emphasis = layout_bits == ADTS_LAYOUT_EMPHASIS ? int32_t(read_bits(br, 2)) : 0;
    h.copyright_bit = int32_t(read_bits(br, 1));
    h.copyright_start = int32_t(read_bits(br, 1));
    h.frame_length = int32_t(read_bits(br, 13));
    h.buffer_fullness = int32_t(read_bits(br, 11));
    h.raw_blocks = int32_t(read_bits(br, 2));
}

bool peek_adts_header(const uint8_t *data, size_t size, int layout_bits, adts_header &h) {
    // The whole header lies in the first eight bytes: the fields of read_adts_header taken from
    // one 64-bit word, without a bit reader (every frame's header is read this way, some twice).
    if (size < 8) return false;
    uint64_t word = 0;
    // The first byte ends up on top, so take(12) lowers `left` to 52 and yields the top 12 bits.
    for (int i = 0; i < 8; ++i) word = word << 8 | data[i];
    int left = 64;
    const auto take = [&](int n) {
        left -= n;
        return int32_t((word >> left) & ((uint64_t(1) << n) - 1));
    };
    if (take(12) != 0xFFF) return false;
    h.id = take(1);
    h.layer = take(2);
    h.protection_absent = take(1);
    h.profile = take(2);
    h.sampling_index = take(4);
    h.private_bit = take(1);
    h.channel_configuration = take(3);
    h.original_copy = take(1);
    h.home = take(1);
    h.emphasis = layout_bits == ADTS_LAYOUT_EMPHASIS ? take(2) : 0;
    h.copyright_bit = take(1);
    h.copyright_start = take(1);
    h.frame_length = take(13);
    h.buffer_fullness = take(11);
    h.raw_blocks = take(2);
    // 7 or 8 bytes by layout, plus 2 for the CRC when protection_absent is 0; by now `h` is filled
    // even if the answer is false.
    const int header_bytes = (layout_bits + 7) / 8 + (h.protection_absent ? 0 : 2);
    return h.layer == 0 && h.sampling_index < 12 && h.frame_length > header_bytes;
}
