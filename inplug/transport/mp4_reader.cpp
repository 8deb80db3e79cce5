/*
 * Opens an MP4 file on its first usable AAC track and hands out that track's access units as file
 * offset, size and duration. mp4_open picks the track, sets up its sample tables and fragment
 * defaults, measures the durations and derives the gapless length. mp4_next_sample then draws from
 * the tables until their samples are used up, and from the movie fragments after that. Both paths
 * keep their place in mp4_reader, and the first failure or the end is recorded in r.end, which
 * stops further reading. Tables are read through small windows, so the byte source must outlive
 * the reader.
 */
#include "transport/mp4_reader.h"

#include <cstdio>
#include <cstring>

namespace {

// Says that no entry of the sample-to-chunk table is loaded yet; 0 cannot say it, being the index
// of the first entry.
constexpr uint32_t NO_ENTRY = 0xFFFFFFFFu;

// ---------------------------------------------------------------------------------------------
// Table windows.

void table_init(mp4_table &t, uint64_t start, uint64_t end) {
    t.start = start;
    // An end before the start becomes an empty table, so the subtractions from t.end elsewhere
    // cannot wrap.
    t.end = end < start ? start : end;
    t.held_at = 0;
    t.held = 0;
}

// n (at most 16) bytes at file offset `at` inside the table, or nullptr when they are not.
const uint8_t *table_bytes(mp4_table &t, const byte_source &src, uint64_t at, uint32_t n) {
    // The pointer returned leads into the table's own window, which the next call on the same
    // table may refill: take the values out before asking for more.
    if (at < t.start || at > t.end || n > t.end - at) return nullptr;
    if (t.held && at >= t.held_at && at - t.held_at + n <= t.held)
        return t.bytes + (at - t.held_at);
    // The window is filled forward from `at`, which suits the walks here, as they move upwards. A
    // request that begins before it or runs past its end loads a new one.
    const uint64_t left = t.end - at;
    const uint32_t want = left < MP4_TABLE_CACHE_BYTES ? uint32_t(left) : MP4_TABLE_CACHE_BYTES;
    if (!source_read(src, at, t.bytes, want)) {
        // The failed read may have overwritten part of the window, so nothing in it counts as
        // held.
        t.held = 0;
        return nullptr;
    }
    t.held_at = at;
    t.held = want;
    return t.bytes;
}

// a * rate / timescale rounded to nearest, without overflowing for any 64-bit a.
uint64_t rescale(uint64_t a, uint32_t rate, uint32_t timescale) {
    // Split into whole seconds and a rest, so that neither product overflows. For 90000 at
    // timescale 48000 and rate 44100: 1 * 44100, plus 42000 * 44100 / 48000 = 38587.5 rounded up
    // to 38588, makes 82688. The timescale must not be 0.
    const uint64_t whole = a / timescale;
    const uint64_t part = a % timescale;
    // A result too large is held at half the 64-bit range; mp4_gapless_for later cuts it to the
    // samples that exist.
    if (whole > (UINT64_MAX / 2) / (rate ? rate : 1)) return UINT64_MAX / 2;
    return whole * rate + (part * rate + timescale / 2) / timescale;
}

// ---------------------------------------------------------------------------------------------
// Small reads of box contents.

bool read_at(const byte_source &src, const mp4_box &b, uint64_t at, uint8_t *dst, uint32_t n) {
    return at >= b.body && at <= b.end && n <= b.end - at && source_read(src, at, dst, n);
}

// A damaged box counts as absent here. Code that has to tell the two apart, such as the walk over
// the fragments, calls mp4_find_box itself.
bool find(const byte_source &src, const mp4_box &parent, uint32_t type, mp4_box &out) {
    return mp4_find_box(src, parent, type, out) == box_result::ok;
}

// Timescale of an mvhd or mdhd box.
bool read_timescale(const byte_source &src, mp4_box b, uint32_t &timescale) {
    uint32_t version, flags;
    uint8_t v[4];
    if (!mp4_read_full_box(src, b, version, flags)) return false;
    // Creation and modification times come first, 8 bytes each in version 1 and 4 bytes each in
    // version 0.
    if (!read_at(src, b, b.body + (version == 1 ? 16 : 8), v, 4)) return false;
    timescale = get_be32(v);
    // Zero is refused because the timescale becomes a divisor in rescale.
    return timescale != 0;
}

// Printed through "%s", so a percent sign in the line would stay as it is; a line too long for the
// field is cut.
void say(mp4_reader &r, const char *line) {
    std::snprintf(r.message, sizeof r.message, "%s", line);
}

// ---------------------------------------------------------------------------------------------
// The sample entry and its esds.

const char *entry_name(uint32_t type) {
    // Sample entry types that are recognised but not decoded, for the message that refuses them.
    // An unlisted type gives nullptr, and read_track then prints the four characters themselves.
    static const struct {
        char code[5];
        const char *name;
    } names[] = {
        {"alac", "ALAC"},
        {".mp3", "MP3"},
        {"Opus", "Opus"},
        {"ac-3", "AC-3"},
        {"ec-3", "E-AC-3"},
        {"ac-4", "AC-4"},
        {"fLaC", "FLAC"},
        {"samr", "AMR"},
        {"sawb", "AMR-WB"},
        {"lpcm", "PCM"},
        {"sowt", "PCM"},
        {"twos", "PCM"},
        {"ipcm", "PCM"},
        {"fpcm", "PCM"},
        {"in24", "PCM"},
        {"fl32", "PCM"},
        {"ulaw", "u-law"},
        {"alaw", "A-law"},
        {"mha1", "MPEG-H 3D"},
        {"mhm1", "MPEG-H 3D"},
        {"dtsc", "DTS"},
        {"dtsh", "DTS-HD"},
        {"enca", "encrypted audio"},
    };
    for (const auto &n : names)
        if (fourcc(n.code) == type) return n.name;
    return nullptr;
}

// Codecs other than AAC that an mp4a entry may announce in its esds. For nullptr the caller prints
// the number in hex.
const char *object_type_indication_name(uint32_t oti) {
    switch (oti) {
    case 0x69:
    case 0x6B:
        return "MP3";
    case 0xA5:
        return "AC-3";
    case 0xA6:
        return "E-AC-3";
    case 0xA9:
        return "DTS";
    case 0xAD:
        return "Opus";
    case 0xDD:
        return "Vorbis";
    case 0xE1:
        return "QCELP";
    default:
        return nullptr;
    }
}

// One descriptor of an esds at `at` (below `end`): tag, then a size of up to four 7-bit groups.
// Moves `at` past it.
bool read_descriptor(const uint8_t *d, size_t &at, size_t end, uint32_t &tag, size_t &body,
                     size_t &body_end) {
    // A descriptor takes at least two bytes, its tag and one byte of size.
    if (at >= end || end - at < 2) return false;
    tag = d[at++];
    uint32_t size = 0;
    for (int i = 0;; ++i) {
        // A fifth size byte is refused, so the size stays below 2^28 and the shift cannot
        // overflow.
        if (at == end || i == 4) return false;
        const uint8_t b = d[at++];
        // The bytes 81 05 give (1 << 7) | 5 = 133, and the padded form 80 80 80 22 gives 34.
        size = (size << 7) | (b & 0x7F);
        if (!(b & 0x80)) break;
    }
    if (size > end - at) return false;
    body = at;
    body_end = at + size;
    // `at` moves past the whole content; nested descriptors are read by separate calls that start
    // inside body and end at body_end.
    at = body_end;
    return true;
}

// What parse_esds takes out of an esds. dsi counts from the start of the buffer that was parsed,
// so it has a meaning only together with that buffer.
struct esds_fields {
    uint32_t object_type_indication;
    uint32_t avg_bit_rate;
    size_t dsi;        // offset of the DecoderSpecificInfo's bytes
    uint32_t dsi_size; // 0: none
};

// Finds the DecoderConfigDescriptor (inside an ES_Descriptor, or on its own as some writers put
// it) and its DecoderSpecificInfo in the `n` bytes of an esds body.
bool parse_esds(const uint8_t *d, size_t n, esds_fields &f) {
    uint32_t tag;
    size_t at = 0, body, body_end;
    if (!read_descriptor(d, at, n, tag, body, body_end)) return false;
    if (tag == 0x03) {
        if (body_end - body < 3) return false;
        const uint8_t flags = d[body + 2];
        // A 16-bit id and the flags byte come first; the optional fields follow in the order of
        // the tests below, and each one present moves q on.
        size_t q = body + 3;
        if (flags & 0x80) q += 2; // dependsOn_ES_ID
        if (flags & 0x40) {       // URL
            if (q >= body_end) return false;
            q += 1 + size_t(d[q]);
        }
        if (flags & 0x20) q += 2; // OCR_ES_Id
        const size_t es_end = body_end;
        // Passes over other descriptors until the decoder configuration turns up. The skips above
        // may have moved q beyond the end, which the test here catches.
        do {
            if (q > es_end || !read_descriptor(d, q, es_end, tag, body, body_end)) return false;
        } while (tag != 0x04);
    } else if (tag != 0x04) {
        return false;
    }
    // Thirteen fixed bytes: the object type indication is the first of them and the average bit
    // rate the last four. Nested descriptors start right behind.
    if (body_end - body < 13) return false;
    f.object_type_indication = d[body];
    f.avg_bit_rate = (uint32_t(d[body + 9]) << 24) | (uint32_t(d[body + 10]) << 16) |
                     (uint32_t(d[body + 11]) << 8) | d[body + 12];
    f.dsi = 0;
    f.dsi_size = 0;
    size_t q = body + 13, inner, inner_end;
    // A missing or broken nested descriptor merely ends the search with dsi_size at 0, and
    // read_mp4a then falls back to the fields of the sample entry.
    while (read_descriptor(d, q, body_end, tag, inner, inner_end)) {
        if (tag == 0x05) {
            f.dsi = inner;
            f.dsi_size = uint32_t(inner_end - inner);
            break;
        }
    }
    return true;
}

// `other` is audio that was understood but is not decoded here, `damaged` an entry that cannot be
// used. For the first audio track, mp4_open answers refused to the one and damaged to the other
// when no track is chosen.
enum class entry_result { aac, other, damaged };

// An mp4a sample entry: its esds (directly or inside a QuickTime 'wave' box) to a configuration.
entry_result read_mp4a(mp4_reader &r, const byte_source &src, mp4_box entry) {
    uint8_t fixed[28];
    if (!read_at(src, entry, entry.body, fixed, 28)) {
        say(r, "MP4 audio sample entry is truncated");
        return entry_result::damaged;
    }
    const uint16_t version = get_be16(fixed + 8); // QuickTime sound description version
    r.entry_channels = get_be16(fixed + 16);
    // The rate is a 16.16 fixed-point number: 0xAC440000 is 44100 Hz.
    const uint32_t entry_rate = get_be32(fixed + 24) >> 16;
    // The extra fields of versions 1 and 2 have to be skipped before the search for child boxes,
    // which would otherwise take them for a box header.
    entry.body += 28 + (version == 1 ? 16 : version == 2 ? 36 : 0);
    if (entry.body > entry.end) {
        say(r, "MP4 audio sample entry is truncated");
        return entry_result::damaged;
    }
    mp4_box esds, wave;
    if (!find(src, entry, fourcc("esds"), esds) &&
        !(find(src, entry, fourcc("wave"), wave) && find(src, wave, fourcc("esds"), esds))) {
        say(r, "MP4 audio is mp4a without an elementary stream descriptor (esds)");
        return entry_result::damaged;
    }
    uint32_t v, flags;
    uint8_t body[512];
    if (!mp4_read_full_box(src, esds, v, flags)) {
        say(r, "MP4 esds box is truncated");
        return entry_result::damaged;
    }
    const uint64_t have = esds.end - esds.body;
    // At most 512 bytes are parsed, and n is the limit that parse_esds holds the descriptors to.
    const uint32_t n = have < sizeof body ? uint32_t(have) : uint32_t(sizeof body);
    esds_fields f;
    if (!source_read(src, esds.body, body, n) || !parse_esds(body, n, f)) {
        say(r, "MP4 esds box is damaged");
        return entry_result::damaged;
    }
    const uint32_t oti = f.object_type_indication;
    r.avg_bit_rate = f.avg_bit_rate;
    const bool mpeg4_aac = oti == 0x40;
    const bool mpeg2_aac = oti >= 0x66 && oti <= 0x68;
    if (!mpeg4_aac && !mpeg2_aac) {
        const char *name = object_type_indication_name(oti);
        if (name)
            std::snprintf(r.message, sizeof r.message, "MP4 audio is %s, not AAC", name);
        else
            std::snprintf(r.message, sizeof r.message,
                          "MP4 audio of object type indication 0x%02X is not AAC", unsigned(oti));
        return entry_result::other;
    }
    if (f.dsi_size) {
        char why[128];
        const asc_result a =
            read_audio_specific_config(body + f.dsi, f.dsi_size, r.config, why, sizeof why);
        if (a != asc_result::ok) {
            std::snprintf(r.message, sizeof r.message, "MP4 audio: %s", why);
            return a == asc_result::damaged ? entry_result::damaged : entry_result::other;
        }
        return entry_result::aac;
    }
    // No decoder-specific info (ffmpeg writes none when it fragments an ADTS stream with an
    // empty moov): the profile comes from an MPEG-2 indication, or is taken as LC, and the rate
    // and channels from the sample entry.
    const int32_t index = sampling_index_for_rate(entry_rate);
    // The entry's rate must equal a rate of the table exactly, and just mono and stereo are
    // accepted, since there the channel count serves as the channel configuration.
    if (entry_rate != uint32_t(sampling_rates[index]) || r.entry_channels < 1 ||
        r.entry_channels > 2) {
        say(r, "MP4 AAC audio without an AudioSpecificConfig");
        return entry_result::damaged;
    }
    // A track tried earlier may have left values here. The zeros also leave he_aac off, so no SBR
    // is assumed.
    std::memset(&r.config, 0, sizeof r.config);
    // The indications 0x66, 0x67 and 0x68 become the object types 1, 2 and 3: Main, LC and SSR.
    r.config.object_type = mpeg2_aac ? int32_t(oti - 0x65) : 2;
    r.config.sampling_index = index;
    r.config.sample_rate = entry_rate;
    r.config.channel_config = r.entry_channels;
    return entry_result::aac;
}

// ---------------------------------------------------------------------------------------------
// Sample tables.

uint32_t entries_held(const mp4_table &t, uint32_t count, uint32_t entry_bytes) {
    // Whole entries count: 100 bytes hold eight entries of 12 bytes, so a stated count of 1000
    // becomes 8. An entry size of 0 means that no chunk offset table was found and gives 0.
    const uint64_t held = entry_bytes ? (t.end - t.start) / entry_bytes : 0;
    return held < count ? uint32_t(held) : count;
}

// Finds the tables and reads their headers, leaving the entries to the walk. A missing table is
// not reported here: its count stays 0, and next_chunk stops with bad_table if it needs chunks or
// runs that are not there. A missing stts leaves the default duration in force.
void setup_tables(mp4_reader &r, const byte_source &src, const mp4_box &stbl) {
    mp4_sample_tables &t = r.tables;
    std::memset(&t, 0, sizeof t);
    t.stsc_entry = NO_ENTRY;
    mp4_box b;
    uint32_t v, flags;
    uint8_t h[8];
    if (find(src, stbl, fourcc("stsz"), b) && mp4_read_full_box(src, b, v, flags) &&
        read_at(src, b, b.body, h, 8)) {
        t.fixed_size = get_be32(h);
        // Kept as stated, since a common size comes without entries to check it against. Where
        // sizes are listed, the walk stops at the first one missing from the box.
        t.sample_count = get_be32(h + 4);
        t.field_bits = 32;
        table_init(t.sizes, b.body + 8, b.end);
    } else if (find(src, stbl, fourcc("stz2"), b) && mp4_read_full_box(src, b, v, flags) &&
               read_at(src, b, b.body, h, 8)) {
        // Three reserved bytes precede the width of an entry in bits. With a width other than 4, 8
        // or 16 the table is given up by setting its count to 0.
        t.field_bits = h[3];
        t.sample_count = get_be32(h + 4);
        if (t.field_bits != 4 && t.field_bits != 8 && t.field_bits != 16) t.sample_count = 0;
        table_init(t.sizes, b.body + 8, b.end);
    }
    // When stco is found, b already holds it; otherwise the next condition looks for co64, whose
    // offsets take 8 bytes instead of 4.
    const bool co64 = !find(src, stbl, fourcc("stco"), b);
    if ((!co64 || find(src, stbl, fourcc("co64"), b)) && mp4_read_full_box(src, b, v, flags) &&
        read_at(src, b, b.body, h, 4)) {
        t.chunk_count = get_be32(h);
        t.offset_bytes = co64 ? 8 : 4;
        table_init(t.chunks, b.body + 4, b.end);
    }
    if (find(src, stbl, fourcc("stsc"), b) && mp4_read_full_box(src, b, v, flags) &&
        read_at(src, b, b.body, h, 4)) {
        t.stsc_count = get_be32(h);
        table_init(t.stsc, b.body + 4, b.end);
    }
    if (find(src, stbl, fourcc("stts"), b) && mp4_read_full_box(src, b, v, flags) &&
        read_at(src, b, b.body, h, 4)) {
        t.stts_count = get_be32(h);
        table_init(t.stts, b.body + 4, b.end);
    }
    t.stts_delta = CORE_FRAME_SAMPLES; // until the table says: a core frame at the core rate
    // The counts that drive loops are held to the entries their boxes really hold, so a count
    // that lies never walks past its table.
    t.chunk_count = entries_held(t.chunks, t.chunk_count, t.offset_bytes);
    t.stsc_count = entries_held(t.stsc, t.stsc_count, 12);
    t.stts_count = entries_held(t.stts, t.stts_count, 8);
}

// Records why reading ended and returns false, so a failing step can leave with a single return.
// mp4_next_sample yields nothing more once a reason is set.
bool stop(mp4_reader &r, mp4_end why) {
    r.end = why;
    return false;
}

// Steps to the next chunk that holds samples: its run of the sample-to-chunk table and offset.
bool next_chunk(mp4_reader &r) {
    mp4_sample_tables &t = r.tables;
    const byte_source &src = *r.src;
    // Loops because a run may state zero samples per chunk; such chunks are passed over. The chunk
    // count bounds the loop.
    while (t.chunk_left == 0) {
        if (t.chunk >= t.chunk_count) return stop(r, mp4_end::bad_table);
        ++t.chunk;
        // An entry covers the chunks from its first one up to the next entry's: with (1, 3
        // samples) and (4, 2 samples), chunks 1 to 3 hold three samples and chunk 4 on hold two. A
        // run_next_chunk of 0 marks the last entry, which holds for the rest.
        if (t.stsc_entry == NO_ENTRY || (t.run_next_chunk && t.chunk >= t.run_next_chunk)) {
            const uint32_t e = t.stsc_entry == NO_ENTRY ? 0 : t.stsc_entry + 1;
            if (e >= t.stsc_count) return stop(r, mp4_end::bad_table);
            const uint8_t *p = table_bytes(t.stsc, src, t.stsc.start + uint64_t(e) * 12, 12);
            if (!p) return stop(r, mp4_end::bad_table);
            const uint32_t first = get_be32(p);
            t.run_samples = get_be32(p + 4);
            // The first entry has to begin at chunk 1. A later one begins at the chunk just
            // reached, because run_next_chunk, read from that same entry, brought the walk here.
            if (e == 0 ? first != 1 : first != t.chunk) return stop(r, mp4_end::bad_table);
            t.run_next_chunk = 0;
            if (e + 1 < t.stsc_count) {
                // This call may refill the window behind p, which is why first and run_samples
                // were copied out above.
                p = table_bytes(t.stsc, src, t.stsc.start + uint64_t(e + 1) * 12, 4);
                // First chunks must rise from entry to entry; otherwise a run would end before it
                // began.
                if (!p || get_be32(p) <= first) return stop(r, mp4_end::bad_table);
                t.run_next_chunk = get_be32(p);
            }
            t.stsc_entry = e;
        }
        t.chunk_left = t.run_samples;
    }
    // Chunks are numbered from 1, the offsets from 0.
    const uint64_t at = t.chunks.start + uint64_t(t.chunk - 1) * t.offset_bytes;
    const uint8_t *p = table_bytes(t.chunks, src, at, t.offset_bytes);
    if (!p) return stop(r, mp4_end::bad_table);
    t.next_offset = t.offset_bytes == 8 ? get_be64(p) : get_be32(p);
    return true;
}

// Takes one sample from the tables: its size from the size table, its duration from stts. The
// offset is not listed per sample: it starts at the chunk's offset and grows by the size of each
// sample handed out, so the samples have to be taken in order.
bool next_table_sample(mp4_reader &r, mp4_sample &s) {
    mp4_sample_tables &t = r.tables;
    const byte_source &src = *r.src;
    if (t.chunk_left == 0 && !next_chunk(r)) return false;
    uint32_t size = t.fixed_size;
    // A common size other than 0 holds for the whole track, and the table is then not read.
    if (t.field_bits == 32 && size == 0) {
        const uint8_t *p = table_bytes(t.sizes, src, t.sizes.start + uint64_t(t.sample) * 4, 4);
        if (!p) return stop(r, mp4_end::bad_table);
        size = get_be32(p);
    } else if (t.field_bits != 32) {
        // Entries of 4 bits lie two to a byte, the high half first: sample 3 begins at bit 12,
        // which is the low half of byte 1.
        const uint64_t bit = uint64_t(t.sample) * t.field_bits;
        const uint8_t *p = table_bytes(t.sizes, src, t.sizes.start + bit / 8,
                                       t.field_bits / 8 + (t.field_bits == 4));
        if (!p) return stop(r, mp4_end::bad_table);
        size = t.field_bits == 16  ? get_be16(p)
               : t.field_bits == 8 ? p[0]
                                   : uint32_t(bit % 8 ? p[0] & 0x0F : p[0] >> 4);
    }
    // Entries covering zero samples are stepped over. Once the table is used up or cannot be read,
    // stts_delta keeps its last value, so further samples repeat that duration.
    while (t.stts_left == 0 && t.stts_entry < t.stts_count) {
        const uint8_t *p = table_bytes(t.stts, src, t.stts.start + uint64_t(t.stts_entry) * 8, 8);
        ++t.stts_entry;
        if (!p) {
            t.stts_entry = t.stts_count;
            break;
        }
        t.stts_left = get_be32(p);
        t.stts_delta = get_be32(p + 4);
    }
    if (t.stts_left) --t.stts_left;
    // Tested in two steps, since offset + size could wrap around.
    if (t.next_offset > src.size || size > src.size - t.next_offset)
        return stop(r, mp4_end::outside_file);
    s.offset = t.next_offset;
    s.size = size;
    s.duration = t.stts_delta;
    t.next_offset += size;
    --t.chunk_left;
    ++t.sample;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Movie fragments.

constexpr uint32_t TFHD_BASE_OFFSET = 0x01, TFHD_DESCRIPTION = 0x02, TFHD_DURATION = 0x08,
                   TFHD_SIZE = 0x10, TFHD_BASE_IS_MOOF = 0x20000;
// The bits from 0x100 up each add a 4-byte field to an entry of the run, in the order of the bits;
// the two lower ones add fields ahead of the entries.
constexpr uint32_t TRUN_DATA_OFFSET = 0x01, TRUN_FIRST_FLAGS = 0x04, TRUN_DURATION = 0x100,
                   TRUN_SIZE = 0x200, TRUN_FLAGS = 0x400, TRUN_TIME_OFFSET = 0x800;

// The tfhd of a traf: whether it is our track's, and its base and defaults.
bool read_tfhd(mp4_reader &r, const mp4_box &traf, bool &ours) {
    const byte_source &src = *r.src;
    mp4_fragment_walk &f = r.frag;
    mp4_box b;
    uint32_t v, flags;
    uint8_t h[32];
    if (!find(src, traf, fourcc("tfhd"), b) || !mp4_read_full_box(src, b, v, flags) ||
        !read_at(src, b, b.body, h, 4))
        return false;
    ours = get_be32(h) == r.track_id;
    // The traf of another track is no error: true is returned with `ours` false, and the defaults
    // and the data position stay untouched.
    if (!ours) return true;
    uint64_t at = b.body + 4;
    // The defaults start from trex again for each traf, so what one tfhd overrides does not carry
    // over to the next.
    f.default_duration = f.trex_duration;
    f.default_size = f.trex_size;
    if (flags & TFHD_BASE_OFFSET) {
        if (!read_at(src, b, at, h, 8)) return false;
        f.base = get_be64(h);
        at += 8;
    } else if ((flags & TFHD_BASE_IS_MOOF) || f.first_traf) {
        f.base = f.moof.start;
    } else {
        f.base = f.data_at; // the end of the data of the track's previous traf
    }
    if (flags & TFHD_DESCRIPTION) at += 4;
    if (flags & TFHD_DURATION) {
        if (!read_at(src, b, at, h, 4)) return false;
        f.default_duration = get_be32(h);
        at += 4;
    }
    if (flags & TFHD_SIZE) {
        if (!read_at(src, b, at, h, 4)) return false;
        f.default_size = get_be32(h);
    }
    // A first run without an offset of its own starts at the base.
    f.data_at = f.base;
    f.first_traf = false;
    return true;
}

// Prepares one run of samples: where its data starts, how its entries are laid out and how many
// there are. It reads no entry itself; next_fragment_sample takes them one at a time. The box is
// copied because reading its version and flags moves the body.
bool read_trun(mp4_reader &r, const mp4_box &trun_box) {
    const byte_source &src = *r.src;
    mp4_fragment_walk &f = r.frag;
    mp4_box b = trun_box;
    uint32_t v, flags;
    uint8_t h[8];
    if (!mp4_read_full_box(src, b, v, flags) || !read_at(src, b, b.body, h, 4)) return false;
    uint64_t at = b.body + 4;
    const uint32_t count = get_be32(h);
    if (flags & TRUN_DATA_OFFSET) {
        if (!read_at(src, b, at, h, 4)) return false;
        // The offset is signed and counts from the base: sign extension to 64 bits makes the
        // addition step back for a negative value. A run without this field continues where the
        // previous one ended.
        f.data_at = f.base + uint64_t(int64_t(int32_t(get_be32(h))));
        at += 4;
    }
    if (flags & TRUN_FIRST_FLAGS) at += 4;
    // With the flags 0x301 an entry holds a duration and a size, 8 bytes. With none of the four
    // bits set there are no entries, and each sample takes the defaults.
    f.entry_bytes = 4 * (((flags & TRUN_DURATION) != 0) + ((flags & TRUN_SIZE) != 0) +
                         ((flags & TRUN_FLAGS) != 0) + ((flags & TRUN_TIME_OFFSET) != 0));
    // Without listed sizes a run of empty samples would never advance through the file.
    if (!(flags & TRUN_SIZE) && f.default_size == 0 && count) return false;
    if (at > b.end) return false;
    f.trun_flags = flags;
    f.trun_left = count;
    f.entry_at = at;
    table_init(f.entries, at, b.end);
    return true;
}

// Walks moof, traf and trun boxes as one resumable loop. The innermost level that is open is tried
// first: a sample of the current run, the next run of the traf, the next traf of the moof, then
// the next moof. A level that is used up clears its flag and falls through to the one outside it,
// and a newly opened box restarts the loop.
bool next_fragment_sample(mp4_reader &r, mp4_sample &s) {
    const byte_source &src = *r.src;
    mp4_fragment_walk &f = r.frag;
    const mp4_box file = mp4_file_box(src);
    for (;;) {
        if (f.trun_left) {
            uint32_t duration = f.default_duration, size = f.default_size;
            if (f.entry_bytes) {
                const uint8_t *p = table_bytes(f.entries, src, f.entry_at, f.entry_bytes);
                if (!p) return stop(r, mp4_end::bad_table);
                // The duration comes before the size in an entry. The flags and time offset that
                // may follow are not needed, and the advance by entry_bytes passes over them.
                if (f.trun_flags & TRUN_DURATION) duration = get_be32(p), p += 4;
                if (f.trun_flags & TRUN_SIZE) size = get_be32(p);
                f.entry_at += f.entry_bytes;
            }
            if (f.data_at > src.size || size > src.size - f.data_at)
                return stop(r, mp4_end::outside_file);
            s.offset = f.data_at;
            s.size = size;
            s.duration = duration;
            f.data_at += size;
            --f.trun_left;
            return true;
        }
        if (f.in_traf) {
            mp4_box trun;
            const box_result b = mp4_find_box(src, f.traf, fourcc("trun"), trun, f.next_trun_at);
            if (b == box_result::bad) return stop(r, mp4_end::bad_box);
            if (b == box_result::ok) {
                f.next_trun_at = trun.end;
                if (!read_trun(r, trun)) return stop(r, mp4_end::bad_table);
                continue;
            }
            f.in_traf = false;
        }
        if (f.in_moof) {
            const box_result b = mp4_find_box(src, f.moof, fourcc("traf"), f.traf, f.next_traf_at);
            if (b == box_result::bad) return stop(r, mp4_end::bad_box);
            if (b == box_result::ok) {
                f.next_traf_at = f.traf.end;
                bool ours = false;
                if (!read_tfhd(r, f.traf, ours)) return stop(r, mp4_end::bad_table);
                if (ours) {
                    f.in_traf = true;
                    f.next_trun_at = f.traf.body;
                }
                continue;
            }
            f.in_moof = false;
        }
        // The search steps over other top-level boxes, such as the mdat boxes holding the data.
        // Reaching the end of the file here is the regular end of a fragmented track.
        const box_result b = mp4_find_box(src, file, fourcc("moof"), f.moof, f.next_top);
        if (b == box_result::end) return stop(r, mp4_end::finished);
        if (b == box_result::bad) return stop(r, mp4_end::bad_box);
        f.next_top = f.moof.end;
        f.in_moof = true;
        f.first_traf = true;
        f.next_traf_at = f.moof.body;
    }
}

// Sum of the durations of the sample-to-time table (media timescale).
uint64_t table_duration(mp4_reader &r) {
    // Reads the entries without moving stts_entry or stts_left, so the sample walk still begins at
    // the first one. An unreadable entry ends the sum with what came before it.
    mp4_sample_tables &t = r.tables;
    uint64_t sum = 0;
    for (uint32_t e = 0; e < t.stts_count; ++e) {
        const uint8_t *p = table_bytes(t.stts, *r.src, t.stts.start + uint64_t(e) * 8, 8);
        if (!p) break;
        sum += uint64_t(get_be32(p)) * get_be32(p + 4);
    }
    t.stts.held = 0;
    return sum;
}

// Access units and their durations in the fragments, by a walk over them that is then undone;
// it stops at the first broken box or table, where the real walk will stop too.
void measure_fragments(mp4_reader &r, uint64_t &count, uint64_t &duration) {
    // The copy holds the whole place of the walk, and next_fragment_sample changes nothing else in
    // the reader but r.end, so restoring these two undoes it. Calling it directly also leaves
    // r.yielded alone.
    const mp4_fragment_walk start = r.frag;
    mp4_sample s;
    count = duration = 0;
    while (next_fragment_sample(r, s)) ++count, duration += s.duration;
    r.frag = start;
    r.end = mp4_end::none;
}

// ---------------------------------------------------------------------------------------------
// Gapless length.

// The first edit that is not empty: media_time (media timescale) and segment_duration (movie
// timescale).
bool read_first_edit(const byte_source &src, const mp4_box &trak, int64_t &media_time,
                     uint64_t &duration) {
    mp4_box edts, elst;
    uint32_t v, flags;
    uint8_t h[20];
    if (!find(src, trak, fourcc("edts"), edts) || !find(src, edts, fourcc("elst"), elst) ||
        !mp4_read_full_box(src, elst, v, flags) || !read_at(src, elst, elst.body, h, 4))
        return false;
    const uint32_t count = get_be32(h);
    // Version 1 has a 64-bit duration and media time, version 0 has 32-bit ones; 4 bytes of rate
    // close the entry in both.
    const uint32_t entry = v == 1 ? 20 : 12;
    uint64_t at = elst.body + 4;
    for (uint32_t i = 0; i < count && read_at(src, elst, at, h, entry); ++i, at += entry) {
        if (v == 1) {
            duration = get_be64(h);
            media_time = int64_t(get_be64(h + 8));
        } else {
            duration = get_be32(h);
            // The cast through int32_t keeps the sign, so 0xFFFFFFFF becomes -1 and marks an empty
            // edit.
            media_time = int32_t(get_be32(h + 4));
        }
        if (media_time >= 0) return true; // leading empty edits (-1) are passed over
    }
    // The outputs may now hold the values of an empty edit, so callers go by the result.
    return false;
}

// iTunSMPB in moov/udta/meta/ilst: a '----' item named iTunSMPB whose text holds hex fields:
// zero, priming, padding, original sample count.
bool read_itunsmpb(const byte_source &src, const mp4_box &moov, uint64_t &priming,
                   uint64_t &samples) {
    mp4_box udta, meta, ilst, item;
    if (!find(src, moov, fourcc("udta"), udta) || !find(src, udta, fourcc("meta"), meta))
        return false;
    uint8_t h[8];
    // ISO meta is a full box, QuickTime's is a plain container (its first child follows).
    if (!read_at(src, meta, meta.body, h, 8)) return false;
    // The type of the first child sits at offset 4 in a plain container. When hdlr is not there,
    // the first four bytes are version and flags and have to be skipped before children can be
    // found.
    if (get_be32(h + 4) != fourcc("hdlr")) meta.body += 4;
    if (!find(src, meta, fourcc("ilst"), ilst)) return false;
    for (uint64_t at = ilst.body;
         mp4_find_box(src, ilst, fourcc("----"), item, at) == box_result::ok; at = item.end) {
        mp4_box name, data;
        char text[96];
        // The name box holds 4 bytes of version and flags and the 8 characters compared below,
        // hence exactly 12.
        if (!find(src, item, fourcc("name"), name) || name.end - name.body != 12 ||
            !read_at(src, name, name.body, reinterpret_cast<uint8_t *>(text), 12) ||
            std::memcmp(text + 4, "iTunSMPB", 8) != 0 || !find(src, item, fourcc("data"), data))
            continue;
        const uint64_t n64 = data.end - data.body;
        if (n64 < 8) return false;
        // The first 8 bytes of the data box are its type and locale. The text is cut to 95
        // characters, and the zero placed behind it stops the parser below.
        const uint32_t n = n64 - 8 < sizeof text - 1 ? uint32_t(n64 - 8) : sizeof text - 1;
        if (!read_at(src, data, data.body + 8, reinterpret_cast<uint8_t *>(text), n)) return false;
        text[n] = '\0';
        uint64_t field[4] = {0, 0, 0, 0};
        int fields = 0;
        const char *p = text;
        while (fields < 4) {
            while (*p == ' ') ++p;
            int digits = 0;
            uint64_t value = 0;
            for (;; ++p, ++digits) {
                const char c = *p;
                const int d = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
                if (d < 0) break;
                // Sixteen hex digits fill 64 bits; a seventeenth would push the first one out.
                if (digits >= 16) return false;
                value = (value << 4) | uint64_t(d);
            }
            if (digits == 0) return false;
            field[fields++] = value;
        }
        // A second field of 00000840 is a priming of 2112 samples, and a fourth of
        // 0000000000028800 is a length of 165888. The padding between them is not used.
        priming = field[1];
        samples = field[3];
        return true;
    }
    return false;
}

// Gathers what the gapless length depends on and computes it for the core decoder's frames. The
// configuration, the total of access units and the media duration must be filled in before. The
// inputs stay in r.timing, from which mp4_gapless_for can work the length out for another frame
// format.
void set_timing(mp4_reader &r, const mp4_box &moov, const mp4_box &trak) {
    mp4_timing &t = r.timing;
    t = mp4_timing{};
    t.movie_timescale = r.movie_timescale;
    t.media_timescale = r.media_timescale;
    t.units = r.total_samples;
    t.media_duration = r.media_duration;
    t.core_rate = r.config.sample_rate;
    t.extension_rate = r.config.he_aac ? r.config.extension_rate : 0;
    t.has_edit = read_first_edit(*r.src, trak, t.edit_media_time, t.edit_duration);
    // An edit list takes precedence; the tag is looked for when there is none.
    if (!t.has_edit) t.has_itunsmpb = read_itunsmpb(*r.src, moov, t.priming, t.samples);
    r.gapless = mp4_gapless_for(t, core_frame_format(int32_t(t.core_rate)));
}

// ---------------------------------------------------------------------------------------------
// Track selection.

enum class track_result { chosen, passed, damaged };

// Tries one track. `passed` means that it is not audio or not AAC, `damaged` that it is audio but
// its boxes cannot be used, `chosen` that the reader is set up on it. audio_seen is set once an
// audio track has been met, and the messages of later tracks are held back so that the first one's
// stays.
track_result read_track(mp4_reader &r, const byte_source &src, const mp4_box &trak,
                        bool &audio_seen) {
    mp4_box tkhd, mdia, mdhd, hdlr, minf, stbl, stsd, entry;
    uint32_t v, flags;
    uint8_t h[20];
    if (!find(src, trak, fourcc("mdia"), mdia) || !find(src, mdia, fourcc("hdlr"), hdlr) ||
        !mp4_read_full_box(src, hdlr, v, flags) || !read_at(src, hdlr, hdlr.body, h, 8))
        return track_result::passed;
    if (get_be32(h + 4) != fourcc("soun")) return track_result::passed;
    const bool first_audio = !audio_seen;
    audio_seen = true;
    if (!find(src, trak, fourcc("tkhd"), tkhd) || !mp4_read_full_box(src, tkhd, v, flags) ||
        !read_at(src, tkhd, tkhd.body + (v == 1 ? 16 : 8), h, 4)) {
        if (first_audio) say(r, "MP4 audio track without a usable track header (tkhd)");
        return track_result::damaged;
    }
    // This and the media timescale are overwritten by each audio track tried; they end up right
    // because mp4_open stops at the track it chooses.
    r.track_id = get_be32(h);
    if (!find(src, mdia, fourcc("mdhd"), mdhd) || !read_timescale(src, mdhd, r.media_timescale) ||
        !find(src, mdia, fourcc("minf"), minf) || !find(src, minf, fourcc("stbl"), stbl) ||
        !find(src, stbl, fourcc("stsd"), stsd) || !mp4_read_full_box(src, stsd, v, flags)) {
        if (first_audio) say(r, "MP4 audio track without usable media boxes (mdhd, stbl, stsd)");
        return track_result::damaged;
    }
    stsd.body += 4; // entry_count; the first entry describes the track
    if (mp4_read_box(src, stsd, stsd.body, entry) != box_result::ok) {
        if (first_audio) say(r, "MP4 audio track without a sample description");
        return track_result::damaged;
    }
    entry_result e = entry_result::other;
    if (entry.type == fourcc("mp4a")) {
        char kept[sizeof r.message];
        std::memcpy(kept, r.message, sizeof kept);
        e = read_mp4a(r, src, entry);
        // The first audio track's story is the one told when no track can be decoded.
        if (e != entry_result::aac && !first_audio) std::memcpy(r.message, kept, sizeof kept);
    } else if (first_audio) {
        const char *name = entry_name(entry.type);
        char code[5] = {char(entry.type >> 24), char(entry.type >> 16), char(entry.type >> 8),
                        char(entry.type), 0};
        // Bytes that cannot be printed become '?', so the message stays readable. Where char is
        // signed, bytes from 0x80 up are negative and caught by the first comparison.
        for (char &c : code)
            if (c && (c < 0x20 || c > 0x7E)) c = '?';
        if (name)
            std::snprintf(r.message, sizeof r.message, "MP4 audio is %s, not AAC", name);
        else
            std::snprintf(r.message, sizeof r.message,
                          "MP4 audio in '%s' sample entries is not AAC", code);
    }
    if (e != entry_result::aac)
        return e == entry_result::damaged ? track_result::damaged : track_result::passed;
    setup_tables(r, src, stbl);
    return track_result::chosen;
}

} // namespace

// The reader is zeroed first, so it can be opened again after earlier use. It keeps a pointer to
// src, not a copy. A file that is not MP4 is answered with not_mp4 and an empty message; the other
// failures leave a line in r.message.
mp4_open_result mp4_open(mp4_reader &r, const byte_source &src) {
    std::memset(&r, 0, sizeof r);
    r.src = &src;
    r.end = mp4_end::none;
    uint8_t first[8];
    if (!source_read(src, 0, first, 8) || !mp4_recognise(first, 8)) return mp4_open_result::not_mp4;
    const mp4_box file = mp4_file_box(src);
    mp4_box moov, mvhd, trak;
    const box_result found = mp4_find_box(src, file, fourcc("moov"), moov);
    if (found != box_result::ok) {
        say(r, found == box_result::bad ? "MP4 boxes are damaged before the movie box (moov)"
                                        : "MP4 file without a movie box (moov)");
        return mp4_open_result::damaged;
    }
    if (!find(src, moov, fourcc("mvhd"), mvhd) || !read_timescale(src, mvhd, r.movie_timescale)) {
        say(r, "MP4 movie header (mvhd) is missing or damaged");
        return mp4_open_result::damaged;
    }
    // The first audio track that holds AAC is decoded; when there is none, the first audio
    // track's description (or damage) is what the refusal tells.
    bool audio_seen = false, chosen = false;
    track_result first_audio = track_result::passed;
    for (uint64_t at = moov.body;
         mp4_find_box(src, moov, fourcc("trak"), trak, at) == box_result::ok; at = trak.end) {
        const bool before = audio_seen;
        const track_result t = read_track(r, src, trak, audio_seen);
        // Holds for exactly one track, the one whose reading turned audio_seen to true.
        if (!before && audio_seen) first_audio = t;
        if (t == track_result::chosen) {
            chosen = true;
            break;
        }
    }
    if (!chosen) {
        if (!audio_seen) say(r, "MP4 file without an audio track");
        return first_audio == track_result::damaged ? mp4_open_result::damaged
                                                    : mp4_open_result::refused;
    }
    // A track passed over before the chosen one may have left its refusal here.
    r.message[0] = '\0';

    mp4_box mvex, trex;
    // Fragments are looked for behind the movie box. This and the trex defaults have to be in
    // place before measure_fragments walks them.
    r.frag.next_top = moov.end;
    r.frag.trex_duration = CORE_FRAME_SAMPLES; // without a trex: a core frame at the core rate
    if (find(src, moov, fourcc("mvex"), mvex)) {
        r.frag.present = true;
        uint8_t h[20];
        uint32_t v, flags;
        for (uint64_t at = mvex.body;
             mp4_find_box(src, mvex, fourcc("trex"), trex, at) == box_result::ok; at = trex.end) {
            // A trex holds five 32-bit fields: the track id, a description index, then the default
            // duration, size and flags.
            if (mp4_read_full_box(src, trex, v, flags) && read_at(src, trex, trex.body, h, 20) &&
                get_be32(h) == r.track_id) {
                r.frag.trex_duration = get_be32(h + 8);
                r.frag.trex_size = get_be32(h + 12);
                break;
            }
        }
    }
    r.total_samples = r.tables.sample_count;
    r.media_duration = table_duration(r);
    // A fragmented file may list no samples at all in its tables, so the fragments are counted
    // before the track is judged empty.
    if (r.frag.present) {
        uint64_t count, duration;
        measure_fragments(r, count, duration);
        r.total_samples += count;
        r.media_duration += duration;
    }
    if (r.total_samples == 0) {
        say(r, "MP4 audio track holds no samples");
        return mp4_open_result::damaged;
    }
    set_timing(r, moov, trak);
    return mp4_open_result::ok;
}

// Samples of the tables come first, those of the fragments after them. Once r.end is set, no later
// call yields anything; after a false, r.end tells the regular end from damage.
bool mp4_next_sample(mp4_reader &r, mp4_sample &s) {
    if (r.end != mp4_end::none) return false;
    const bool ok = r.tables.sample < r.tables.sample_count ? next_table_sample(r, s)
                    : r.frag.present                        ? next_fragment_sample(r, s)
                                                            : stop(r, mp4_end::finished);
    if (ok) ++r.yielded;
    return ok;
}

// Writes one line about the open track, cut to size. It reads r.config and r.gapless, so it makes
// sense after a successful mp4_open.
void mp4_describe(const mp4_reader &r, char *line, size_t size) {
    const asc_config &c = r.config;
    char channels[48];
    if (c.channel_config == 0)
        std::snprintf(channels, sizeof channels, "a program configuration");
    else if (c.channel_config <= 2)
        std::snprintf(channels, sizeof channels, "%d channel%s", int(c.channel_config),
                      c.channel_config == 2 ? "s" : "");
    else
        std::snprintf(channels, sizeof channels, "channel configuration %d", int(c.channel_config));
    const char *source = r.gapless.source == mp4_length_source::edit_list  ? "edit list"
                         : r.gapless.source == mp4_length_source::itunsmpb ? "iTunSMPB"
                                                                           : "sample durations";
    // SBR decodes at twice the core rate, whatever rate the configuration gives for it.
    char extension[64] = "";
    if (c.he_aac)
        std::snprintf(extension, sizeof extension, "; %s, %u Hz output",
                      c.parametric_stereo ? "HE-AAC v2 (SBR, PS)" : "HE-AAC (SBR)",
                      unsigned(2 * c.sample_rate));
    std::snprintf(line, size, "MP4, %s, %u Hz, %s, %llu samples (%s)%s",
                  audio_object_type_name(c.object_type), unsigned(c.sample_rate), channels,
                  static_cast<unsigned long long>(r.gapless.length), source, extension);
}

// Converts a time of the presentation, such as a chapter start, without subtracting the skipped
// samples. A time of 15000000 at a timescale of 10000000 and an output rate of 44100 is 66150
// samples. A timescale of 0 gives 0 instead of a division by zero.
uint64_t mp4_presentation_samples(uint64_t time, uint32_t timescale, const frame_format &format) {
    return timescale != 0 ? rescale(time, uint32_t(format.output_rate), timescale) : 0;
}

// Works out how many decoded samples to skip at the start and how many to play after them. An edit
// list overrules the iTunSMPB tag, and either overrules the sum of the durations. The result never
// reaches beyond the decoded samples.
mp4_gapless mp4_gapless_for(const mp4_timing &t, const frame_format &format) {
    const uint64_t total = mp4_decoded_samples(t.units, format.samples);
    const uint32_t rate = uint32_t(format.output_rate);
    // Without an edit list or a tag, every sample plays for its duration: a muxer may shorten
    // the last one to drop the encoder's padding.
    mp4_gapless g{0, total, mp4_length_source::sample_durations};
    // Without a usable duration the length stays at the full decode.
    if (t.media_duration != 0 && t.media_timescale != 0)
        g.length = rescale(t.media_duration, rate, t.media_timescale);
    if (t.has_edit && t.media_timescale != 0 && t.movie_timescale != 0) {
        g.source = mp4_length_source::edit_list;
        // The two fields of an edit run on different clocks: the start on the track's timescale,
        // the duration on the movie's. A start of 1024 at 44100 is 2048 samples of an 88200 Hz
        // output.
        g.skip = rescale(uint64_t(t.edit_media_time), rate, t.media_timescale);
        // A zero duration (fragmented files) plays to the end.
        g.length = t.edit_duration ? rescale(t.edit_duration, rate, t.movie_timescale) : UINT64_MAX;
    } else if (t.has_itunsmpb) {
        g.source = mp4_length_source::itunsmpb;
        // The tag counts the samples of the full decode: at the SBR rate where the
        // configuration signals it, where the open found SBR in the first units (the frames
        // double the core's, whatever the media timescale), or where the media timescale is
        // twice the core rate (SBR that only the stream signals, decoded core only).
        const bool sbr_found = format.samples > format.core_samples;
        const uint32_t tag_rate = t.extension_rate                       ? t.extension_rate
                                  : sbr_found                            ? rate
                                  : t.media_timescale == 2 * t.core_rate ? t.media_timescale
                                                                         : t.core_rate;
        if (tag_rate != 0) {
            // With a core rate of 22050, a media timescale of 44100 and core-only output, the tag
            // counts at 44100: a priming of 2112 becomes 1056 samples to skip.
            g.skip = rescale(t.priming, rate, tag_rate);
            g.length = rescale(t.samples, rate, tag_rate);
        }
    }
    // The skip is limited first, so that total - g.skip cannot wrap; the second limit also turns
    // the UINT64_MAX of an open-ended edit into the samples that remain.
    if (g.skip > total) g.skip = total;
    if (g.length > total - g.skip) g.length = total - g.skip;
    return g;
}
