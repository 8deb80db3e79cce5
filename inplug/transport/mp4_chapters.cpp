/*
 * Builds the chapter list of an MP4 file: starts in decoded output samples and UTF-8 titles.
 * mp4_read_chapters locates the movie box and the audio track, tries the chapter track first and
 * falls back to the Nero list; both readers append to the same in_chapter_list in file order. The
 * raw list then goes through mp4_order_chapters, which needs out.length set beforehand. Box
 * contents are read through read_in, which holds a read to its box, while the texts of a chapter
 * track are found by file offset and checked against the file size.
 */
#include "transport/mp4_chapters.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The Nero list counts in units of 100 ns.
constexpr uint32_t NERO_TIMESCALE = 10000000;

// Folds "not there" and "damaged" into one false, so the callers here treat a broken box as an
// absent one.
bool find(const byte_source &src, const mp4_box &parent, uint32_t type, mp4_box &out) {
    return mp4_find_box(src, parent, type, out) == box_result::ok;
}

// Reads n bytes when they lie wholly inside the box's body. The room left is compared with n once
// at <= b.end is known, because at + n could wrap around for a huge offset.
bool read_in(const byte_source &src, const mp4_box &b, uint64_t at, uint8_t *dst, uint32_t n) {
    return at >= b.body && at <= b.end && n <= b.end - at && source_read(src, at, dst, n);
}

// The track whose tkhd carries `id`.
bool find_track(const byte_source &src, const mp4_box &moov, uint32_t id, mp4_box &trak) {
    // Each step resumes at the end of the last track, and a damaged box ends the search just as
    // the last one does. A track whose header cannot be read is passed over.
    for (uint64_t at = moov.body;
         mp4_find_box(src, moov, fourcc("trak"), trak, at) == box_result::ok; at = trak.end) {
        mp4_box tkhd;
        uint32_t v, flags;
        uint8_t h[4];
        // Two times come before the id, 64 bits each in version 1 and 32 bits each in version 0,
        // hence 16 or 8 bytes to skip.
        if (find(src, trak, fourcc("tkhd"), tkhd) && mp4_read_full_box(src, tkhd, v, flags) &&
            read_in(src, tkhd, tkhd.body + (v == 1 ? 16 : 8), h, 4) && get_be32(h) == id)
            return true;
    }
    return false;
}

// Appends one UTF-8 code point to the title when it fits whole.
void put_code_point(char *title, size_t &n, uint32_t c) {
    // U+20AC, for example, takes the three-byte form E2 82 AC. The callers pass at most U+10FFFF,
    // so four bytes are enough.
    char b[4];
    size_t k;
    if (c < 0x80) {
        b[0] = char(c), k = 1;
    } else if (c < 0x800) {
        b[0] = char(0xC0 | (c >> 6)), b[1] = char(0x80 | (c & 0x3F)), k = 2;
    } else if (c < 0x10000) {
        b[0] = char(0xE0 | (c >> 12)), b[1] = char(0x80 | ((c >> 6) & 0x3F));
        b[2] = char(0x80 | (c & 0x3F)), k = 3;
    } else {
        b[0] = char(0xF0 | (c >> 18)), b[1] = char(0x80 | ((c >> 12) & 0x3F));
        b[2] = char(0x80 | ((c >> 6) & 0x3F)), b[3] = char(0x80 | (c & 0x3F)), k = 4;
    }
    // The >= keeps one byte free for the terminating zero; a code point without room leaves the
    // title and n as they were.
    if (n + k >= IN_CHAPTER_TITLE_BYTES) return;
    std::memcpy(title + n, b, k);
    n += k;
    title[n] = '\0';
}

// A title from the file's bytes: UTF-8, or UTF-16 after a byte-order mark (a chapter track's
// text may be either). Control characters become spaces; a title too long is cut at a whole
// character.
void set_title(char *title, const uint8_t *p, size_t size) {
    size_t n = 0;
    title[0] = '\0';
    if (size >= 2 && ((p[0] == 0xFE && p[1] == 0xFF) || (p[0] == 0xFF && p[1] == 0xFE))) {
        const bool big = p[0] == 0xFE;
        // An odd byte at the end has no partner and is left out.
        for (size_t i = 2; i + 1 < size; i += 2) {
            uint32_t c = big ? uint32_t(p[i]) << 8 | p[i + 1] : uint32_t(p[i + 1]) << 8 | p[i];
            if (c >= 0xD800 && c < 0xDC00 && i + 3 < size) {
                const uint32_t low =
                    big ? uint32_t(p[i + 2]) << 8 | p[i + 3] : uint32_t(p[i + 3]) << 8 | p[i + 2];
                if (low >= 0xDC00 && low < 0xE000) {
                    // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
                    // second half is then stepped over with the extra i += 2.
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    i += 2;
                }
            }
            if (c == 0) break;
            // What is still a surrogate here had no partner, and it cannot stand in UTF-8 on its
            // own.
            if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
            put_code_point(title, n, c < 0x20 ? ' ' : c);
        }
        return;
    }
    // UTF-8: whole sequences are kept, a broken byte becomes U+FFFD.
    for (size_t i = 0; i < size && p[i] != 0;) {
        const uint8_t b = p[i];
        // The high bits of the first byte give the length: 0xC3 starts two bytes, 0xE2 three. A
        // stray continuation byte, or a byte from 0xF8 up, gives 0 and counts as broken.
        const size_t k = b < 0x80             ? 1
                         : (b & 0xE0) == 0xC0 ? 2
                         : (b & 0xF0) == 0xE0 ? 3
                         : (b & 0xF8) == 0xF0 ? 4
                                              : 0;
        bool whole = k != 0 && i + k <= size;
        for (size_t j = 1; whole && j < k; ++j) whole = (p[i + j] & 0xC0) == 0x80;
        if (!whole) {
            put_code_point(title, n, 0xFFFD);
            // Just one byte is skipped, so that a good character right behind a broken one
            // survives: C3 41 becomes U+FFFD and "A".
            ++i;
            continue;
        }
        if (k == 1) {
            put_code_point(title, n, b < 0x20 ? ' ' : b);
        } else if (n + k < IN_CHAPTER_TITLE_BYTES) {
            std::memcpy(title + n, p + i, k);
            n += k;
            title[n] = '\0';
        }
        i += k;
    }
}

// moov/udta/chpl: version and flags, four reserved bytes (version 1), a count, then per chapter
// a 64-bit start and a title of a length byte and its bytes.
bool read_nero_list(const byte_source &src, const mp4_box &moov, const frame_format &format,
                    in_chapter_list &out) {
    mp4_box udta, chpl;
    uint32_t v, flags;
    uint8_t h[9];
    if (!find(src, moov, fourcc("udta"), udta) || !find(src, udta, fourcc("chpl"), chpl) ||
        !mp4_read_full_box(src, chpl, v, flags))
        return false;
    uint64_t at = chpl.body + (v == 1 ? 4 : 0);
    if (!read_in(src, chpl, at, h, 1)) return false;
    const uint32_t count = h[0];
    ++at;
    out.count = 0;
    for (uint32_t i = 0; i < count && out.count < IN_MAX_CHAPTERS; ++i) {
        if (!read_in(src, chpl, at, h, 9)) break; // a list cut short keeps what came before
        // The length is a single byte, so 255 bytes hold the longest title the entry can state.
        uint8_t text[255];
        const uint32_t len = h[8];
        if (!read_in(src, chpl, at + 9, text, len)) break;
        in_chapter &c = out.chapters[out.count++];
        c.start = mp4_presentation_samples(get_be64(h), NERO_TIMESCALE, format);
        set_title(c.title, text, len);
        // An entry is its eight-byte start, the length byte and the title: with a title of 5 bytes
        // the next one begins 14 bytes on.
        at += 9 + len;
    }
    out.form = IN_CHAPTERS_NERO;
    return true;
}

// The whole of one table box's entries after its version, flags and count: false when the
// count does not fit the box.
bool table_of(const byte_source &src, const mp4_box &stbl, uint32_t type, uint32_t header,
              uint32_t entry_bytes, mp4_box &box, uint32_t &count, uint8_t (&h)[8]) {
    uint32_t v, flags;
    if (!find(src, stbl, type, box) || !mp4_read_full_box(src, box, v, flags) ||
        !read_in(src, box, box.body, h, header))
        return false;
    // The count is the last field of the header: at h for a 4-byte header, at h + 4 for the 8
    // bytes of stsz, whose first field, the common sample size, stays in h for the caller.
    count = get_be32(h + header - 4);
    box.body += header;
    // The product is taken in 64 bits, as a 32-bit count times 12 can overflow. An entry_bytes of
    // 0 makes the test pass for any count; stsz uses that because it lists sizes only when there
    // is no common one.
    return uint64_t(count) * entry_bytes <= box.end - box.body;
}

// `none` means that the audio track references no chapter track, `damaged` that it does but the
// chapters cannot be read. Both lead to the Nero list, but only damage is reported.
enum class track_read { none, ok, damaged };

// The chapter track: one text sample per chapter (a 16-bit length and the text), starting at
// the sum of the durations before it in the track's media timescale.
track_read read_chapter_track(const byte_source &src, const mp4_box &moov, const mp4_box &audio,
                              const frame_format &format, in_chapter_list &out, const char *&why) {
    mp4_box tref, chap, trak, mdia, mdhd, minf, stbl, stts, stsc, stsz, stco;
    if (!find(src, audio, fourcc("tref"), tref) || !find(src, tref, fourcc("chap"), chap))
        return track_read::none;
    bool found = false;
    for (uint64_t at = chap.body; !found && at + 4 <= chap.end; at += 4) {
        uint8_t id[4];
        found = read_in(src, chap, at, id, 4) && find_track(src, moov, get_be32(id), trak);
    }
    // Each reason is set ahead of the checks it explains, so a return of `damaged` finds the right
    // one in place.
    why = "its track is missing";
    if (!found) return track_read::damaged;
    uint32_t v, flags, timescale = 0;
    uint8_t h[8];
    why = "its media header is missing";
    if (!find(src, trak, fourcc("mdia"), mdia) || !find(src, mdia, fourcc("mdhd"), mdhd) ||
        !mp4_read_full_box(src, mdhd, v, flags) ||
        !read_in(src, mdhd, mdhd.body + (v == 1 ? 16 : 8), h, 4) || (timescale = get_be32(h)) == 0)
        return track_read::damaged;
    uint32_t times = 0, runs = 0, sizes = 0, chunks = 0;
    bool wide = false;
    why = "its sample tables are damaged";
    if (!find(src, mdia, fourcc("minf"), minf) || !find(src, minf, fourcc("stbl"), stbl) ||
        !table_of(src, stbl, fourcc("stts"), 4, 8, stts, times, h) ||
        !table_of(src, stbl, fourcc("stsc"), 4, 12, stsc, runs, h) ||
        !table_of(src, stbl, fourcc("stsz"), 8, 0, stsz, sizes, h))
        return track_read::damaged;
    // Has to be taken now: reading the chunk offsets below overwrites h.
    const uint32_t fixed_size = get_be32(h);
    if (!table_of(src, stbl, fourcc("stco"), 4, 4, stco, chunks, h)) {
        if (!table_of(src, stbl, fourcc("co64"), 4, 8, stco, chunks, h)) return track_read::damaged;
        wide = true;
    }
    if (fixed_size == 0 && uint64_t(sizes) * 4 > stsz.end - stsz.body) return track_read::damaged;

    // Sample by sample: its time from stts, its chunk from stsc, its place in the chunk from the
    // sizes before it.
    uint64_t time = 0;
    uint32_t time_entry = 0, time_left = 0, delta = 0;
    // `run` counts the entries of the sample-to-chunk table taken so far. next_run_first is the
    // chunk where the next entry takes over, or 0 when the current one holds for the remaining
    // chunks.
    uint32_t run = 0, run_first = 1, run_samples = 0, next_run_first = 0;
    uint32_t chunk = 0, chunk_left = 0;
    uint64_t offset = 0;
    out.count = 0;
    for (uint32_t i = 0; i < sizes && out.count < IN_MAX_CHAPTERS; ++i) {
        // A loop rather than a test, so that entries covering zero samples are stepped over.
        while (time_left == 0) {
            if (time_entry >= times || !read_in(src, stts, stts.body + 8ull * time_entry, h, 8))
                return track_read::damaged;
            time_left = get_be32(h);
            delta = get_be32(h + 4);
            ++time_entry;
        }
        if (chunk_left == 0) {
            ++chunk;
            // With the entries (first chunk 1, 2 samples) and (first chunk 3, 1 sample), chunks 1
            // and 2 hold two texts each and the chunks from 3 on one each.
            while (next_run_first != 0 ? chunk >= next_run_first : run == 0) {
                uint8_t e[12];
                if (run >= runs || !read_in(src, stsc, stsc.body + 12ull * run, e, 12))
                    return track_read::damaged;
                run_first = get_be32(e);
                run_samples = get_be32(e + 4);
                ++run;
                next_run_first = 0;
                if (run < runs && read_in(src, stsc, stsc.body + 12ull * run, e, 4))
                    next_run_first = get_be32(e);
                if (next_run_first != 0 && next_run_first <= run_first) return track_read::damaged;
            }
            if (chunk < run_first || chunk > chunks || run_samples == 0) return track_read::damaged;
            if (!read_in(src, stco, stco.body + uint64_t(chunk - 1) * (wide ? 8 : 4), h,
                         wide ? 8 : 4))
                return track_read::damaged;
            offset = wide ? get_be64(h) : get_be32(h);
            chunk_left = run_samples;
        }
        uint32_t size = fixed_size;
        if (size == 0) {
            if (!read_in(src, stsz, stsz.body + 4ull * i, h, 4)) return track_read::damaged;
            size = get_be32(h);
        }
        // Twice the title size is enough for UTF-16 too: after the byte-order mark
        // IN_CHAPTER_TITLE_BYTES - 1 units remain, and each gives at least one byte of UTF-8.
        uint8_t text[2 + 2 * IN_CHAPTER_TITLE_BYTES];
        why = "a chapter's text lies outside the file";
        if (size < 2 || offset > src.size || size > src.size - offset ||
            !source_read(src, offset, text, 2))
            return track_read::damaged;
        const uint32_t len = uint32_t(text[0]) << 8 | text[1];
        why = "a chapter's text is longer than its sample";
        if (len > size - 2) return track_read::damaged;
        const uint32_t keep = std::min<uint32_t>(len, sizeof text - 2);
        if (!source_read(src, offset + 2, text + 2, keep)) return track_read::damaged;
        in_chapter &c = out.chapters[out.count++];
        // The start is taken before this sample's duration is added: durations of 60000 and 90000
        // at a timescale of 1000 put the first three chapters at 0, 60 and 150 seconds.
        c.start = mp4_presentation_samples(time, timescale, format);
        set_title(c.title, text + 2, keep);
        time += delta;
        --time_left;
        offset += size;
        --chunk_left;
        why = "its sample tables are damaged";
    }
    out.form = IN_CHAPTERS_TRACK;
    return track_read::ok;
}

} // namespace

// The passes depend on their order: clamping comes before sorting, sorting makes repeats
// neighbours so that one comparison finds them, and names are given last so that their numbers
// match the final places.
void mp4_order_chapters(in_chapter_list &out) {
    bool changed = false;
    for (uint32_t i = 0; i < out.count; ++i) {
        if (out.chapters[i].start > out.length) {
            out.chapters[i].start = out.length;
            changed = true;
        }
    }
    in_chapter *begin = out.chapters, *end = out.chapters + out.count;
    if (!std::is_sorted(begin, end, [](const in_chapter &a, const in_chapter &b) {
            return a.start < b.start;
        })) {
        std::stable_sort(
            begin, end, [](const in_chapter &a, const in_chapter &b) { return a.start < b.start; });
        changed = true;
    }
    // A chapter at the start of the next one, or at the very end, holds no audio.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < out.count; ++i) {
        const in_chapter &c = out.chapters[i];
        // With a length of 1000, the starts 0, 400, 400 and 1200 leave 0 and 400: the last was
        // clamped to 1000 and is dropped as lying at the end. When the length is 0 the second test
        // is off, so one chapter remains.
        if ((kept > 0 && c.start == out.chapters[kept - 1].start) ||
            (out.length > 0 && c.start >= out.length)) {
            changed = true;
            continue;
        }
        if (kept != i) out.chapters[kept] = c;
        ++kept;
    }
    out.count = kept;
    for (uint32_t i = 0; i < out.count; ++i) {
        char *title = out.chapters[i].title;
        // A title of nothing but spaces counts as empty, which covers one made of control
        // characters, since set_title turned those into spaces.
        bool blank = true;
        for (const char *p = title; *p && blank; ++p) blank = *p == ' ';
        if (blank) std::snprintf(title, IN_CHAPTER_TITLE_BYTES, "Chapter %u", unsigned(i + 1));
    }
    // A message about a damaged chapter track is already there in that case and is kept.
    if (changed && out.problem[0] == '\0')
        std::snprintf(out.problem, sizeof out.problem,
                      "the chapter list is out of order, repeats a start or points past the "
                      "audio: put in order");
}

void mp4_read_chapters(const mp4_reader &r, const frame_format &format, in_chapter_list &out) {
    // Reset first, so that an early return leaves an empty list of form IN_CHAPTERS_NONE.
    out.count = 0;
    out.form = IN_CHAPTERS_NONE;
    out.length = r.gapless.length;
    out.problem[0] = '\0';
    const byte_source &src = *r.src;
    const mp4_box file = mp4_file_box(src);
    mp4_box moov, audio;
    if (!find(src, file, fourcc("moov"), moov) || !find_track(src, moov, r.track_id, audio)) return;
    const char *why = "";
    const track_read track = read_chapter_track(src, moov, audio, format, out, why);
    if (track == track_read::damaged) {
        // The failed read may have stored chapters before it met the damage; they must not remain
        // if there is no Nero list to replace them.
        out.count = 0;
        out.form = IN_CHAPTERS_NONE;
        std::snprintf(out.problem, sizeof out.problem,
                      "the chapter track is damaged (%s): its chapters are ignored", why);
    }
    if (track != track_read::ok && !read_nero_list(src, moov, format, out)) return;
    mp4_order_chapters(out);
}
