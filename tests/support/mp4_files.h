// MP4 files for the container tests: reading whole files, the committed MP4 manifest, the raw
// data blocks of an ADTS stream, and small rewrites of a file's boxes (a table in another form,
// an iTunSMPB tag instead of an edit list, a damaged entry).
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "stream_headers.h"

using bytes = std::vector<uint8_t>;

inline bytes read_file(const std::string &path) {
    return read_file_bytes(path);
}

struct mp4_fixture {
    std::string file, source, holds;
    int sample_rate = 0, channels = 0;
    uint64_t blocks = 0, skip = 0, length = 0;
};

inline std::string mp4_fixture_path(const std::string &name) {
    return fixture_path("mp4/" + name);
}

inline std::vector<mp4_fixture> load_mp4_manifest() {
    std::vector<mp4_fixture> out;
    std::ifstream in(mp4_fixture_path("manifest.tsv"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::stringstream ss(line);
        mp4_fixture f;
        std::string rate, ch, blocks, skip, length;
        std::getline(ss, f.file, '\t');
        std::getline(ss, f.source, '\t');
        std::getline(ss, f.holds, '\t');
        std::getline(ss, rate, '\t');
        std::getline(ss, ch, '\t');
        std::getline(ss, blocks, '\t');
        std::getline(ss, skip, '\t');
        std::getline(ss, length, '\t');
        f.sample_rate = std::stoi(rate);
        f.channels = std::stoi(ch);
        f.blocks = std::stoull(blocks);
        f.skip = std::stoull(skip);
        f.length = std::stoull(length);
        out.push_back(f);
    }
    return out;
}

// The raw data blocks of an ADTS stream (one block per frame), without their headers.
inline std::vector<bytes> adts_blocks(const bytes &s) {
    std::vector<bytes> out;
    size_t at = 0;
    adts_header h;
    while (at < s.size() &&
           peek_adts_header(s.data() + at, s.size() - at, ADTS_LAYOUT_CURRENT, h)) {
        const size_t header = h.protection_absent ? 7 : 9;
        if (at + size_t(h.frame_length) > s.size()) break;
        out.emplace_back(s.begin() + long(at + header),
                         s.begin() + long(at + size_t(h.frame_length)));
        at += size_t(h.frame_length);
    }
    return out;
}

inline uint32_t be32_at(const bytes &d, size_t at) {
    return (uint32_t(d[at]) << 24) | (uint32_t(d[at + 1]) << 16) | (uint32_t(d[at + 2]) << 8) |
           d[at + 3];
}
inline void put_be32(bytes &d, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}
// Out of line: GCC 12 warns of bogus overflows in a vector grown from empty when inlined.
[[gnu::noinline]] inline void append_be32(bytes &d, uint32_t v) {
    d.resize(d.size() + 4);
    put_be32(d, d.size() - 4, v);
}
[[gnu::noinline]] inline void append_be64(bytes &d, uint64_t v) {
    append_be32(d, uint32_t(v >> 32));
    append_be32(d, uint32_t(v));
}
[[gnu::noinline]] inline void append_type(bytes &d, const char *type) {
    d.resize(d.size() + 4);
    std::memcpy(&d[d.size() - 4], type, 4);
}
// A box of `type` around `body`.
[[gnu::noinline]] inline bytes make_box(const char *type, const bytes &body) {
    bytes b;
    append_be32(b, uint32_t(8 + body.size()));
    append_type(b, type);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

[[gnu::noinline]] inline void append_bytes(bytes &d, const bytes &more) {
    d.insert(d.end(), more.begin(), more.end());
}
[[gnu::noinline]] inline void append_fill(bytes &d, size_t n, uint8_t value) {
    d.resize(d.size() + n, value);
}

// A long progressive track of mono LC at 44.1 kHz, every table written out in full: the file's
// start (ftyp and the header of an mdat of `media_bytes`) and its moov, for tests of files far
// larger than anything a test keeps in memory. Samples sit in chunks of `per_chunk` from
// `mdat_body` on; `size_of(i)` gives sample i's size; chunk offsets in co64 or stco.
struct long_track {
    bytes head, moov;
    uint64_t media_bytes = 0;

    static bytes full(const char *type, const bytes &body) {
        bytes b;
        append_be32(b, 0);
        append_bytes(b, body);
        return make_box(type, b);
    }
    static bytes zeros(size_t n) {
        bytes b;
        append_fill(b, n, 0);
        return b;
    }

    long_track(uint32_t samples, uint32_t per_chunk, uint64_t mdat_body,
               uint32_t (*size_of)(uint32_t), bool wide_offsets) {
        for (uint32_t i = 0; i < samples; ++i) media_bytes += size_of(i);
        append_be32(head, 24), append_type(head, "ftyp"), append_type(head, "M4A ");
        append_be32(head, 0), append_type(head, "M4A "), append_type(head, "isom");
        append_be32(head, 1), append_type(head, "mdat"), append_be64(head, 16 + media_bytes);

        bytes mvhd = zeros(96);
        put_be32(mvhd, 8, 1000);
        bytes tkhd = zeros(80);
        put_be32(tkhd, 8, 1);
        bytes mdhd = zeros(20);
        put_be32(mdhd, 8, 44100);
        bytes hdlr = zeros(21);
        std::memcpy(&hdlr[4], "soun", 4);
        bytes entry = zeros(28);
        put_be32(entry, 4, 1);                                            // data_reference_index
        entry[17] = 2, entry[19] = 16, put_be32(entry, 24, 44100u << 16); // channels, bits, rate
        const bytes es = {0x03, 0x19, 0x00, 0x01, 0x00, 0x04, 0x11, 0x40, 0x15,
                          0,    0,    0,    0,    0,    0,    0,    0,    0,
                          0,    0,    0x05, 0x02, 0x12, 0x10, 0x06, 0x01, 0x02};
        append_bytes(entry, full("esds", es));
        bytes stsd;
        append_be32(stsd, 1);
        append_bytes(stsd, make_box("mp4a", entry));
        bytes stts, stsc, stsz, offsets;
        append_be32(stts, 1), append_be32(stts, samples), append_be32(stts, 1024);
        const uint32_t chunks = (samples + per_chunk - 1) / per_chunk;
        append_be32(stsc, 2), append_be32(stsc, 1), append_be32(stsc, per_chunk);
        append_be32(stsc, 1), append_be32(stsc, chunks);
        append_be32(stsc, samples - (chunks - 1) * per_chunk), append_be32(stsc, 1);
        append_be32(stsz, 0), append_be32(stsz, samples);
        stsz.reserve(stsz.size() + 4 * size_t(samples));
        for (uint32_t i = 0; i < samples; ++i) append_be32(stsz, size_of(i));
        append_be32(offsets, chunks);
        uint64_t at = mdat_body;
        for (uint32_t i = 0; i < samples; ++i) {
            if (i % per_chunk == 0) {
                if (wide_offsets)
                    append_be64(offsets, at);
                else
                    append_be32(offsets, uint32_t(at));
            }
            at += size_of(i);
        }
        bytes stbl = full("stsd", stsd);
        append_bytes(stbl, full("stts", stts)), append_bytes(stbl, full("stsc", stsc));
        append_bytes(stbl, full("stsz", stsz));
        append_bytes(stbl, full(wide_offsets ? "co64" : "stco", offsets));
        bytes mdia = full("mdhd", mdhd);
        append_bytes(mdia, full("hdlr", hdlr));
        append_bytes(mdia, make_box("minf", make_box("stbl", stbl)));
        bytes trak = full("tkhd", tkhd);
        append_bytes(trak, make_box("mdia", mdia));
        bytes body = full("mvhd", mvhd);
        append_bytes(body, make_box("trak", trak));
        moov = make_box("moov", body);
    }
};

struct box_at {
    size_t start = 0, end = 0;
};

// The chain of boxes from the top level down to the last of `path` (32-bit sizes). The children
// of stsd, of a version 0 mp4a entry and of an ISO meta box follow their fixed fields. Empty
// when one is missing.
inline std::vector<box_at> box_path(const bytes &d, std::initializer_list<const char *> path) {
    std::vector<box_at> chain;
    size_t from = 0, to = d.size();
    for (const char *type : path) {
        bool found = false;
        for (size_t at = from; at + 8 <= to;) {
            const size_t size = be32_at(d, at);
            if (size < 8 || at + size > to) return {};
            if (std::memcmp(&d[at + 4], type, 4) == 0) {
                chain.push_back({at, at + size});
                const std::string t(type, 4);
                from = at + 8 + (t == "stsd" ? 8 : t == "mp4a" ? 28 : t == "meta" ? 4 : 0);
                to = at + size;
                found = true;
                break;
            }
            at += size;
        }
        if (!found) return {};
    }
    return chain;
}

// Replaces the last box of `chain` with `box` and corrects the sizes of the boxes around it.
// The file's media data must come before the movie box, so chunk offsets stay right.
inline void replace_box(bytes &d, const std::vector<box_at> &chain, const bytes &box) {
    const box_at last = chain.back();
    const long delta = long(box.size()) - long(last.end - last.start);
    d.erase(d.begin() + long(last.start), d.begin() + long(last.end));
    d.insert(d.begin() + long(last.start), box.begin(), box.end());
    for (size_t i = 0; i + 1 < chain.size(); ++i)
        put_be32(d, chain[i].start, uint32_t(long(be32_at(d, chain[i].start)) + delta));
}

inline void remove_box(bytes &d, const std::vector<box_at> &chain) {
    replace_box(d, chain, {});
}

// Inserts `box` as the last child of the last box of `chain`.
inline void append_child(bytes &d, std::vector<box_at> chain, const bytes &box) {
    const size_t at = chain.back().end;
    d.insert(d.begin() + long(at), box.begin(), box.end());
    for (const box_at &b : chain) put_be32(d, b.start, uint32_t(be32_at(d, b.start) + box.size()));
}

// Replaces the first track's esds with one of the given indication and decoder-specific info
// (none when empty).
inline bool set_esds(bytes &d, uint8_t indication, const bytes &dsi) {
    bytes decoder_config = {indication, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (!dsi.empty()) {
        decoder_config.push_back(0x05);
        decoder_config.push_back(uint8_t(dsi.size()));
        append_bytes(decoder_config, dsi);
    }
    bytes es = {0x00, 0x01, 0x00, 0x04, uint8_t(decoder_config.size())};
    append_bytes(es, decoder_config);
    es.push_back(0x06), es.push_back(0x01), es.push_back(0x02);
    bytes esds;
    append_be32(esds, 0);
    esds.push_back(0x03);
    esds.push_back(uint8_t(es.size()));
    append_bytes(esds, es);
    const std::vector<box_at> path =
        box_path(d, {"moov", "trak", "mdia", "minf", "stbl", "stsd", "mp4a", "esds"});
    if (path.empty()) return false;
    replace_box(d, path, make_box("esds", esds));
    return true;
}
