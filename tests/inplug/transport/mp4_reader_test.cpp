// The container reader over the committed MP4 files: the configuration, the access units (the
// raw data blocks of the ADTS stream each file was made from), the gapless length (as ffprobe
// reports it), the refusals, tables in their other forms, and damaged tables and files.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "mp4_files.h"
#include "transport/mp4_reader.h"

namespace {

// A file held in memory and a reader over it.
struct opened {
    bytes data;
    memory_bytes m{};
    byte_source src{};
    std::unique_ptr<mp4_reader> r = std::make_unique<mp4_reader>();
    mp4_open_result result = mp4_open_result::not_mp4;
    explicit opened(bytes d) : data(std::move(d)) {
        m = memory_bytes{data.data(), data.size()};
        src = memory_byte_source(m);
        result = mp4_open(*r, src);
    }
    std::vector<bytes> units() {
        std::vector<bytes> out;
        mp4_sample s;
        while (mp4_next_sample(*r, s)) {
            EXPECT_LE(s.offset + s.size, data.size());
            out.emplace_back(data.begin() + long(s.offset), data.begin() + long(s.offset + s.size));
        }
        return out;
    }
};

int channels_of(const asc_config &c) {
    if (c.channel_config != 0) return c.channel_config == 7 ? 8 : c.channel_config;
    int n = c.pce.lfe.count;
    for (const element_list *l : {&c.pce.front, &c.pce.side, &c.pce.back})
        for (int i = 0; i < l->count; ++i) n += l->flag[i] ? 2 : 1;
    return n;
}

// Blocks 0..n-1 of `units` equal those of `blocks`.
void expect_same_blocks(const std::vector<bytes> &units, const std::vector<bytes> &blocks, size_t n,
                        const std::string &what) {
    ASSERT_GE(units.size(), n) << what;
    ASSERT_GE(blocks.size(), n) << what;
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(units[i], blocks[i]) << what << ": unit " << i;
}

std::vector<box_at> stbl_box(const bytes &d, const char *type) {
    return box_path(d, {"moov", "trak", "mdia", "minf", "stbl", type});
}

// A full box of `type` with the given payload words.
bytes full_box(const char *type, const std::vector<uint32_t> &words) {
    bytes body;
    append_be32(body, 0);
    for (uint32_t w : words) append_be32(body, w);
    return make_box(type, body);
}

std::vector<uint32_t> sample_sizes(const bytes &d) {
    const box_at stsz = stbl_box(d, "stsz").back();
    const uint32_t count = be32_at(d, stsz.start + 16);
    std::vector<uint32_t> sizes;
    for (uint32_t i = 0; i < count; ++i) sizes.push_back(be32_at(d, stsz.start + 20 + 4 * i));
    return sizes;
}

uint32_t first_chunk_offset(const bytes &d) {
    return be32_at(d, stbl_box(d, "stco").back().start + 16);
}

// An iTunSMPB item for the ilst.
bytes itunsmpb_item(const std::string &text) {
    bytes mean, name, data;
    append_be32(mean, 0);
    const std::string apple = "com.apple.iTunes";
    mean.insert(mean.end(), apple.begin(), apple.end());
    append_be32(name, 0);
    const std::string key = "iTunSMPB";
    name.insert(name.end(), key.begin(), key.end());
    append_be32(data, 1); // text
    append_be32(data, 0);
    data.insert(data.end(), text.begin(), text.end());
    bytes item = make_box("mean", mean);
    append_bytes(item, make_box("name", name));
    append_bytes(item, make_box("data", data));
    return make_box("----", item);
}

const char *const M4A = "none_s44_128.m4a";

} // namespace

TEST(Mp4Reader, AccessUnitsAreTheAdtsBlocks) {
    int checked = 0;
    std::vector<fixture> sources = load_manifest();
    for (const fixture &m : load_manifest("multichannel.tsv")) sources.push_back(m);
    for (const mp4_fixture &f : load_mp4_manifest()) {
        if (f.holds != "aac") continue;
        ++checked;
        const fixture *source = nullptr;
        for (const fixture &s : sources)
            if (s.file == f.source) source = &s;
        ASSERT_NE(source, nullptr) << f.source;
        opened o(read_file(mp4_fixture_path(f.file)));
        ASSERT_EQ(o.result, mp4_open_result::ok) << f.file << ": " << o.r->message;
        const asc_config &c = o.r->config;
        EXPECT_EQ(c.object_type, f.source.rfind("main_", 0) == 0 ? 1 : 2) << f.file;
        EXPECT_EQ(c.sample_rate, uint32_t(f.sample_rate)) << f.file;
        EXPECT_EQ(uint32_t(sampling_rates[c.sampling_index]), c.sample_rate) << f.file;
        EXPECT_EQ(channels_of(c), f.channels) << f.file;
        EXPECT_EQ(c.has_pce, source->has("pce") || source->layout.rfind("pce", 0) == 0) << f.file;
        EXPECT_FALSE(c.he_aac) << f.file;
        // ffmpeg and GStreamer fill in the average bit rate (within 15 % of the encoder's).
        const int nominal = source->bit_rate / 1000; // kbit/s
        EXPECT_NEAR(double(o.r->avg_bit_rate), nominal * 1000.0, nominal * 150.0) << f.file;
        EXPECT_EQ(o.r->total_samples, f.blocks) << f.file;
        EXPECT_EQ(o.r->gapless.skip, f.skip) << f.file;
        EXPECT_EQ(o.r->gapless.length, f.length) << f.file;
        EXPECT_EQ(o.r->gapless.source, f.skip ? mp4_length_source::edit_list : o.r->gapless.source)
            << f.file;
        const std::vector<bytes> units = o.units();
        std::vector<bytes> blocks = adts_blocks(read_file(fixture_path(f.source)));
        if (c.has_pce) {
            // ffmpeg moves the program configuration that opens the first ADTS block into the
            // AudioSpecificConfig; the rest of the block is the access unit.
            bit_reader br;
            bit_reader_init(br, blocks[0].data(), blocks[0].size());
            EXPECT_EQ(read_bits(br, 3), 5u) << f.file;
            program_config pce{};
            read_program_config(br, pce);
            EXPECT_EQ(std::memcmp(&pce, &c.pce, sizeof pce), 0) << f.file;
            blocks[0].erase(blocks[0].begin(), blocks[0].begin() + long(br.pos / 8));
        }
        EXPECT_EQ(units.size(), f.blocks) << f.file;
        EXPECT_EQ(blocks.size(), f.blocks) << f.file;
        expect_same_blocks(units, blocks, blocks.size(), f.file);
        EXPECT_EQ(o.r->end, mp4_end::finished) << f.file;
        EXPECT_EQ(o.r->yielded, f.blocks) << f.file;
    }
    EXPECT_GE(checked, 9);
}

TEST(Mp4Reader, OtherAudioIsRefusedSayingWhatTheFileHolds) {
    int checked = 0;
    for (const mp4_fixture &f : load_mp4_manifest()) {
        if (f.holds == "aac") continue;
        ++checked;
        opened o(read_file(mp4_fixture_path(f.file)));
        EXPECT_EQ(o.result, mp4_open_result::refused) << f.file;
        const std::string said = o.r->message;
        const std::string expected =
            f.holds == "no audio" ? "without an audio track" : "audio is " + f.holds + ", not AAC";
        EXPECT_NE(said.find(expected), std::string::npos) << f.file << ": " << said;
    }
    EXPECT_GE(checked, 5);
    // Neither an ADTS stream nor a few bytes are MP4.
    EXPECT_EQ(opened(read_file(fixture_path("none_s44_128.aac"))).result, mp4_open_result::not_mp4);
    EXPECT_EQ(opened(bytes{0, 0, 0, 8, 'f', 't', 'y'}).result, mp4_open_result::not_mp4);
}

TEST(Mp4Reader, TablesInTheirOtherForms) {
    const bytes original = read_file(mp4_fixture_path(M4A));
    const std::vector<bytes> blocks = adts_blocks(read_file(fixture_path("none_s44_128.aac")));
    const std::vector<uint32_t> sizes = sample_sizes(original);
    const uint32_t base = first_chunk_offset(original);
    const struct {
        const char *what;
        void (*rewrite)(bytes &, const std::vector<uint32_t> &, uint32_t);
    } cases[] = {
        {"co64 chunk offsets",
         [](bytes &d, const std::vector<uint32_t> &, uint32_t at) {
             bytes body;
             append_be32(body, 0), append_be32(body, 1), append_be64(body, at);
             replace_box(d, stbl_box(d, "stco"), make_box("co64", body));
         }},
        {"stz2 with 16-bit sizes",
         [](bytes &d, const std::vector<uint32_t> &sizes, uint32_t) {
             bytes body;
             append_be32(body, 0), append_be32(body, 16), append_be32(body, uint32_t(sizes.size()));
             for (uint32_t s : sizes) body.push_back(uint8_t(s >> 8)), body.push_back(uint8_t(s));
             replace_box(d, stbl_box(d, "stsz"), make_box("stz2", body));
         }},
        {"chunks of 7 and then 3 samples, in 16 chunks",
         [](bytes &d, const std::vector<uint32_t> &sizes, uint32_t at) {
             replace_box(d, stbl_box(d, "stsc"), full_box("stsc", {2, 1, 7, 1, 11, 3, 1}));
             std::vector<uint32_t> chunks{16};
             uint64_t offset = at;
             for (uint32_t i = 0, chunk = 0; chunk < 16; ++chunk) {
                 chunks.push_back(uint32_t(offset));
                 for (uint32_t k = 0; k < (chunk < 10 ? 7u : 3u); ++k) offset += sizes[i++];
             }
             replace_box(d, stbl_box(d, "stco"), full_box("stco", chunks));
         }},
        {"an empty run of chunks between two runs",
         [](bytes &d, const std::vector<uint32_t> &sizes, uint32_t at) {
             // Chunk 1 holds 44 samples, chunk 2 none, chunk 3 the other 44.
             replace_box(d, stbl_box(d, "stsc"),
                         full_box("stsc", {3, 1, 44, 1, 2, 0, 1, 3, 44, 1}));
             uint64_t half = at;
             for (uint32_t i = 0; i < 44; ++i) half += sizes[i];
             replace_box(d, stbl_box(d, "stco"), full_box("stco", {3, at, 0, uint32_t(half)}));
         }},
    };
    for (const auto &c : cases) {
        bytes d = original;
        c.rewrite(d, sizes, base);
        opened o(d);
        ASSERT_EQ(o.result, mp4_open_result::ok) << c.what << ": " << o.r->message;
        const std::vector<bytes> units = o.units();
        EXPECT_EQ(units.size(), blocks.size()) << c.what;
        expect_same_blocks(units, blocks, blocks.size(), c.what);
        EXPECT_EQ(o.r->end, mp4_end::finished) << c.what;
    }
}

TEST(Mp4Reader, GaplessLengthFromTheTagWithoutAnEditList) {
    const bytes original = read_file(mp4_fixture_path(M4A));
    bytes no_edits = original;
    remove_box(no_edits, box_path(no_edits, {"moov", "trak", "edts"}));
    // Without either, every sample plays for its duration: ffmpeg shortens the last one to
    // 88200 + 1024 - 87 * 1024 = 136 samples.
    opened plain(no_edits);
    ASSERT_EQ(plain.result, mp4_open_result::ok);
    EXPECT_EQ(plain.r->gapless.source, mp4_length_source::sample_durations);
    EXPECT_EQ(plain.r->gapless.skip, 0u);
    EXPECT_EQ(plain.r->gapless.length, 88200u + 1024);

    // priming 0x400, padding 0x378, 0x15888 = 88200 samples: what the edit list said.
    bytes tagged = no_edits;
    append_child(tagged, box_path(tagged, {"moov", "udta", "meta", "ilst"}),
                 itunsmpb_item(" 00000000 00000400 00000378 0000000000015888 00000000 00000000"));
    opened t(tagged);
    ASSERT_EQ(t.result, mp4_open_result::ok) << t.r->message;
    EXPECT_EQ(t.r->gapless.source, mp4_length_source::itunsmpb);
    EXPECT_EQ(t.r->gapless.skip, 1024u);
    EXPECT_EQ(t.r->gapless.length, 88200u);
    // The tag counts output samples: a core-only decode of HE-AAC at 22050 Hz delivers half,
    // whether the configuration signals SBR or only the media timescale (44100 Hz) shows it.
    for (const bytes &dsi : {bytes{0x2B, 0x92, 0x08, 0x00}, bytes{0x13, 0x90}}) {
        bytes he = tagged;
        ASSERT_TRUE(set_esds(he, 0x40, dsi));
        opened h(he);
        ASSERT_EQ(h.result, mp4_open_result::ok) << h.r->message;
        EXPECT_EQ(h.r->config.sample_rate, 22050u);
        EXPECT_EQ(h.r->gapless.skip, 512u);
        EXPECT_EQ(h.r->gapless.length, 44100u);
    }

    // The edit list wins over the tag.
    bytes both = original;
    append_child(both, box_path(both, {"moov", "udta", "meta", "ilst"}),
                 itunsmpb_item(" 00000000 00000000 00000000 0000000000000400"));
    opened b(both);
    ASSERT_EQ(b.result, mp4_open_result::ok);
    EXPECT_EQ(b.r->gapless.source, mp4_length_source::edit_list);
    EXPECT_EQ(b.r->gapless.length, 88200u);
}

TEST(Mp4Reader, ConfigurationsInTheEsds) {
    const bytes original = read_file(mp4_fixture_path(M4A));
    const struct {
        const char *what;
        uint8_t indication;
        bytes dsi;
        mp4_open_result result;
        const char *said;
        uint32_t rate;
        bool he_aac;
        uint64_t skip, length; // at the core rate
    } cases[] = {
        // Object type 5, core 22050 Hz, SBR 44100 Hz: the edit list's 1024 media samples and
        // 2 s at the media rate 44100 Hz become 512 and 44100 core samples.
        {"HE-AAC",
         0x40,
         {0x2B, 0x92, 0x08, 0x00},
         mp4_open_result::ok,
         "",
         22050,
         true,
         512,
         44100},
        {"960-sample frames",
         0x40,
         {0x12, 0x14},
         mp4_open_result::refused,
         "MP4 audio: 960-sample frames",
         0,
         false,
         0,
         0},
        {"ER AAC LD",
         0x40,
         {0xB9, 0x10, 0x00},
         mp4_open_result::refused,
         "MP4 audio: ER AAC LD (object type 23) is not decoded",
         0,
         false,
         0,
         0},
        {"MPEG-2 LC indication",
         0x67,
         {0x12, 0x10},
         mp4_open_result::ok,
         "",
         44100,
         false,
         1024,
         88200},
        {"MPEG-2 LC indication without an AudioSpecificConfig",
         0x67,
         {},
         mp4_open_result::ok,
         "",
         44100,
         false,
         1024,
         88200},
        {"MP3 indication",
         0x6B,
         {},
         mp4_open_result::refused,
         "MP4 audio is MP3, not AAC",
         0,
         false,
         0,
         0},
        {"unknown indication",
         0x20,
         {},
         mp4_open_result::refused,
         "object type indication 0x20 is not AAC",
         0,
         false,
         0,
         0},
        {"a truncated AudioSpecificConfig",
         0x40,
         {0x12},
         mp4_open_result::damaged,
         "truncated",
         0,
         false,
         0,
         0},
    };
    for (const auto &c : cases) {
        bytes d = original;
        ASSERT_TRUE(set_esds(d, c.indication, c.dsi));
        opened o(d);
        ASSERT_EQ(o.result, c.result) << c.what << ": " << o.r->message;
        EXPECT_NE(std::string(o.r->message).find(c.said), std::string::npos)
            << c.what << ": " << o.r->message;
        if (c.result != mp4_open_result::ok) continue;
        EXPECT_EQ(o.r->config.object_type, 2) << c.what;
        EXPECT_EQ(o.r->config.sample_rate, c.rate) << c.what;
        EXPECT_EQ(o.r->config.he_aac, c.he_aac) << c.what;
        EXPECT_EQ(o.r->gapless.skip, c.skip) << c.what;
        EXPECT_EQ(o.r->gapless.length, c.length) << c.what;
        EXPECT_EQ(o.units().size(), 88u) << c.what;
    }
}

TEST(Mp4Reader, DescribedInOneLine) {
    opened m4a(read_file(mp4_fixture_path(M4A)));
    char line[160];
    mp4_describe(*m4a.r, line, sizeof line);
    EXPECT_STREQ(line, "MP4, AAC LC, 44100 Hz, 2 channels, 88200 samples (edit list)");
    opened mono(read_file(mp4_fixture_path("none_m44_64.frag.mp4")));
    mp4_describe(*mono.r, line, sizeof line);
    EXPECT_STREQ(line, "MP4, AAC LC, 44100 Hz, 1 channel, 89224 samples (sample durations)");
    opened pce(read_file(mp4_fixture_path("pce_s44_128.m4a")));
    mp4_describe(*pce.r, line, sizeof line);
    EXPECT_STREQ(line, "MP4, AAC LC, 44100 Hz, a program configuration, 90112 samples (edit list)");
    pce.r->config.he_aac = true;
    mp4_describe(*pce.r, line, sizeof line);
    EXPECT_NE(std::string(line).find("44100 Hz, a program configuration, 90112 samples (edit "
                                     "list); HE-AAC (SBR), 88200 Hz output"),
              std::string::npos)
        << line;
}

TEST(Mp4Reader, EditListsOfEachForm) {
    const bytes original = read_file(mp4_fixture_path(M4A));
    const struct {
        const char *what;
        uint32_t version;
        std::vector<uint64_t> edits; // (duration in 1/1000 s, media_time) pairs
        uint64_t skip, length;
    } cases[] = {
        {"leading empty edit ignored", 0, {500, uint64_t(-1), 1000, 2048}, 2048, 44100},
        {"version 1", 1, {1500, 1024}, 1024, 66150},
        {"duration rounded to nearest", 0, {1, 0}, 0, 44}, // 44.1 samples
        {"zero duration plays to the end", 0, {0, 1024}, 1024, 90112 - 1024},
        {"longer than the track: to its end", 0, {5000, 1024}, 1024, 90112 - 1024},
        {"only empty edits: every sample for its duration", 0, {500, uint64_t(-1)}, 0, 89224},
    };
    for (const auto &c : cases) {
        bytes d = original;
        bytes body;
        append_be32(body, c.version << 24);
        append_be32(body, uint32_t(c.edits.size() / 2));
        for (size_t i = 0; i < c.edits.size(); i += 2) {
            if (c.version == 1) {
                append_be64(body, c.edits[i]), append_be64(body, c.edits[i + 1]);
            } else {
                append_be32(body, uint32_t(c.edits[i])),
                    append_be32(body, uint32_t(c.edits[i + 1]));
            }
            append_be32(body, 0x00010000); // media rate 1
        }
        replace_box(d, box_path(d, {"moov", "trak", "edts", "elst"}), make_box("elst", body));
        opened o(d);
        ASSERT_EQ(o.result, mp4_open_result::ok) << c.what;
        EXPECT_EQ(o.r->gapless.skip, c.skip) << c.what;
        EXPECT_EQ(o.r->gapless.length, c.length) << c.what;
    }
}

TEST(Mp4Reader, DamagedTablesEndTheStreamAfterTheLastGoodSample) {
    const bytes original = read_file(mp4_fixture_path(M4A));
    const std::vector<bytes> blocks = adts_blocks(read_file(fixture_path("none_s44_128.aac")));
    const struct {
        const char *what;
        void (*damage)(bytes &);
        size_t good;
        mp4_end end;
    } cases[] = {
        {"a sample size past the file",
         [](bytes &d) { put_be32(d, stbl_box(d, "stsz").back().start + 20 + 4 * 50, 0x7FFFFFFF); },
         50, mp4_end::outside_file},
        {"a chunk offset past the file",
         [](bytes &d) { put_be32(d, stbl_box(d, "stco").back().start + 16, 0xFFFFFF00u); }, 0,
         mp4_end::outside_file},
        {"more samples than the size table holds",
         [](bytes &d) { put_be32(d, stbl_box(d, "stsz").back().start + 16, 1000); }, 88,
         mp4_end::bad_table},
        {"more samples than the chunks hold",
         [](bytes &d) { put_be32(d, stbl_box(d, "stsc").back().start + 20, 60); }, 60,
         mp4_end::bad_table},
        {"empty chunks only, their count far beyond the offset table (ends at once)",
         [](bytes &d) {
             put_be32(d, stbl_box(d, "stsc").back().start + 20, 0);
             put_be32(d, stbl_box(d, "stco").back().start + 12, 0xC4C4C4C4u);
         },
         0, mp4_end::bad_table},
        {"a sample-to-chunk run that does not start at chunk 1",
         [](bytes &d) { put_be32(d, stbl_box(d, "stsc").back().start + 16, 2); }, 0,
         mp4_end::bad_table},
    };
    for (const auto &c : cases) {
        bytes d = original;
        c.damage(d);
        opened o(d);
        ASSERT_EQ(o.result, mp4_open_result::ok) << c.what;
        const std::vector<bytes> units = o.units();
        EXPECT_EQ(units.size(), c.good) << c.what;
        expect_same_blocks(units, blocks, std::min(c.good, units.size()), c.what);
        EXPECT_EQ(o.r->end, c.end) << c.what;
        mp4_sample s;
        EXPECT_FALSE(mp4_next_sample(*o.r, s)) << c.what; // and it stays ended
    }
}

TEST(Mp4Reader, CutFiles) {
    // Progressive, the movie box at the end: nothing to read.
    bytes m4a = read_file(mp4_fixture_path(M4A));
    m4a.resize(m4a.size() * 2 / 3);
    opened cut(m4a);
    EXPECT_EQ(cut.result, mp4_open_result::damaged);
    EXPECT_NE(std::string(cut.r->message).find("damaged before the movie box"), std::string::npos);

    // Fragmented, cut before the first fragment: no samples.
    bytes empty = read_file(mp4_fixture_path("none_m44_64.frag.mp4"));
    empty.resize(box_path(empty, {"moov"}).back().end);
    opened none(empty);
    EXPECT_EQ(none.result, mp4_open_result::damaged);
    EXPECT_STREQ(none.r->message, "MP4 audio track holds no samples");

    // Fragmented: every sample before the cut.
    const std::vector<bytes> blocks = adts_blocks(read_file(fixture_path("rate_s48_128.aac")));
    bytes frag = read_file(mp4_fixture_path("rate_s48_128.gst-frag.mp4"));
    frag.resize(frag.size() / 2);
    opened f(frag);
    ASSERT_EQ(f.result, mp4_open_result::ok);
    const std::vector<bytes> units = f.units();
    EXPECT_GT(units.size(), 10u);
    EXPECT_LT(units.size(), blocks.size());
    expect_same_blocks(units, blocks, units.size(), "cut fragments");
    EXPECT_TRUE(f.r->end == mp4_end::outside_file || f.r->end == mp4_end::bad_box);
}

namespace {

// A 20-hour progressive file that exists only as a byte source: the boxes are real, the media
// data is made up as it is read. The movie box holds the full tables (12 MB of sample sizes,
// 64-bit chunk offsets past 4 GiB); the source counts the reads.
struct long_file {
    static constexpr uint32_t samples = 3100781; // 20 h at 44.1 kHz in blocks of 1024
    static constexpr uint32_t per_chunk = 20;
    static constexpr uint64_t mdat_body = 40;
    bytes head, moov;
    uint64_t media_bytes = 0;
    uint64_t reads = 0, bytes_read = 0;
    byte_source src{};

    static uint32_t size_of(uint32_t i) { return 1200 + (i * 7) % 400; }

    long_file() {
        const long_track track(samples, per_chunk, mdat_body, size_of, true);
        head = track.head;
        moov = track.moov;
        media_bytes = track.media_bytes;
        src = byte_source{this, head.size() + media_bytes + moov.size(), read};
    }

    static size_t read(void *context, uint64_t offset, uint8_t *dst, size_t n) {
        long_file &f = *static_cast<long_file *>(context);
        ++f.reads;
        f.bytes_read += n;
        const uint64_t moov_at = mdat_body + f.media_bytes;
        for (size_t i = 0; i < n; ++i, ++offset) {
            if (offset < mdat_body)
                dst[i] = f.head[size_t(offset)];
            else if (offset < moov_at)
                dst[i] = uint8_t(offset * 31);
            else if (offset - moov_at < f.moov.size())
                dst[i] = f.moov[size_t(offset - moov_at)];
            else
                return i;
        }
        return n;
    }
};

} // namespace

TEST(Mp4Reader, TwentyHoursWithoutLoadingTheTables) {
    auto f = std::make_unique<long_file>();
    ASSERT_GT(f->src.size, uint64_t(1) << 32);
    auto r = std::make_unique<mp4_reader>();
    ASSERT_EQ(mp4_open(*r, f->src), mp4_open_result::ok) << r->message;
    EXPECT_EQ(r->total_samples, long_file::samples);
    EXPECT_EQ(r->gapless.length, uint64_t(long_file::samples) * 1024);
    // Opening reads the boxes, not the tables.
    EXPECT_LT(f->bytes_read, 8192u);
    mp4_sample s;
    uint64_t expected_at = long_file::mdat_body;
    uint32_t n = 0;
    while (mp4_next_sample(*r, s)) {
        if (s.offset != expected_at || s.size != long_file::size_of(n) || s.duration != 1024) {
            ADD_FAILURE() << "sample " << n << " at " << s.offset << " size " << s.size;
            break;
        }
        expected_at += s.size;
        ++n;
    }
    EXPECT_EQ(n, long_file::samples);
    EXPECT_EQ(r->end, mp4_end::finished);
    EXPECT_EQ(expected_at, long_file::mdat_body + f->media_bytes);
    // The tables are read a block at a time: sizes and chunk offsets a few hundred bytes per read,
    // each byte once.
    EXPECT_LT(f->reads, uint64_t(long_file::samples) / 100);
    EXPECT_LT(f->bytes_read, f->moov.size() + 8192);
}

TEST(Mp4Reader, FirstAacAudioTrackIsRead) {
    const bytes original = read_file(mp4_fixture_path("two_tracks.gst-frag.mp4"));
    std::vector<size_t> entries; // the sample entries' types, track by track
    for (size_t at = 0; at + 4 <= box_path(original, {"moov"}).back().end; ++at)
        if (std::memcmp(&original[at], "mp4a", 4) == 0) entries.push_back(at);
    ASSERT_EQ(entries.size(), 2u);
    // The first track's entry made ALAC: the second track (stereo) is read instead.
    bytes d = original;
    std::memcpy(&d[entries[0]], "alac", 4);
    opened second(d);
    ASSERT_EQ(second.result, mp4_open_result::ok) << second.r->message;
    EXPECT_EQ(second.r->config.channel_config, 2);
    const std::vector<bytes> blocks = adts_blocks(read_file(fixture_path("none_s44_128.aac")));
    const std::vector<bytes> units = second.units();
    EXPECT_EQ(units.size(), blocks.size());
    expect_same_blocks(units, blocks, blocks.size(), "second track");
    // Neither is AAC: the refusal tells of the first.
    std::memcpy(&d[entries[1]], "Opus", 4);
    opened neither(d);
    EXPECT_EQ(neither.result, mp4_open_result::refused);
    EXPECT_STREQ(neither.r->message, "MP4 audio is ALAC, not AAC");
}

// The track's timing in output samples, for frames of 2048 samples at 44100 Hz from a 22050 Hz
// core, whether the file counts in the core rate or in the output rate; and for the core-only
// decode of the same track.
TEST(Mp4Reader, TimingBecomesOutputSamplesOfTheFrameFormat) {
    const frame_format sbr{MAX_FRAME_SAMPLES, CORE_FRAME_SAMPLES, 44100, 22050, 2};
    const frame_format core = core_frame_format(22050);
    struct timing_case {
        const char *what;
        mp4_timing t;
        frame_format format;
        uint64_t skip, length;
        mp4_length_source source;
    };
    auto timing = [](uint32_t media_timescale, uint64_t media_duration) {
        mp4_timing t{};
        t.movie_timescale = 1000;
        t.media_timescale = media_timescale;
        t.units = 50; // 102400 output samples with SBR
        t.media_duration = media_duration;
        t.core_rate = 22050;
        return t;
    };
    auto edit = [&](uint32_t media_timescale, int64_t media_time, uint64_t ms) {
        mp4_timing t = timing(media_timescale, 0);
        t.has_edit = true;
        t.edit_media_time = media_time;
        t.edit_duration = ms;
        return t;
    };
    auto tag = [&](uint32_t media_timescale, uint32_t extension_rate) {
        mp4_timing t = timing(media_timescale, 0);
        t.extension_rate = extension_rate;
        t.has_itunsmpb = true;
        t.priming = 2048;
        t.samples = 88200;
        return t;
    };
    const auto durations = mp4_length_source::sample_durations;
    const auto edits = mp4_length_source::edit_list;
    const auto itunsmpb = mp4_length_source::itunsmpb;
    const timing_case cases[] = {
        {"durations at the output rate", timing(44100, 102400 - 100), sbr, 0, 102300, durations},
        {"durations at the core rate", timing(22050, 51200 - 50), sbr, 0, 102300, durations},
        {"no durations: every frame", timing(44100, 0), sbr, 0, 102400, durations},
        {"edit at the core rate", edit(22050, 1024, 2000), sbr, 2048, 88200, edits},
        {"edit at the output rate", edit(44100, 2048, 2000), sbr, 2048, 88200, edits},
        {"edit to the end", edit(44100, 2048, 0), sbr, 2048, 100352, edits},
        {"edit past the end", edit(44100, 2048, 5000), sbr, 2048, 100352, edits},
        {"tag, SBR signalled", tag(22050, 44100), sbr, 2048, 88200, itunsmpb},
        {"tag, SBR shown by the timescale", tag(44100, 0), sbr, 2048, 88200, itunsmpb},
        {"tag, SBR found in the units, core timescale", tag(22050, 0), sbr, 2048, 88200, itunsmpb},
        {"core only: tag, core timescale", tag(22050, 0), core, 2048, 49152, itunsmpb},
        {"core only: edit", edit(44100, 2048, 2000), core, 1024, 44100, edits},
        {"core only: tag", tag(44100, 0), core, 1024, 44100, itunsmpb},
        {"core only: durations", timing(44100, 102400 - 100), core, 0, 51150, durations},
    };
    for (const timing_case &c : cases) {
        SCOPED_TRACE(c.what);
        const mp4_gapless g = mp4_gapless_for(c.t, c.format);
        EXPECT_EQ(g.skip, c.skip);
        EXPECT_EQ(g.length, c.length);
        EXPECT_EQ(g.source, c.source);
    }
}
