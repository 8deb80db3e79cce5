// Opening and closing a stream: form detection, the ADIF header, the first ADTS header, the
// stream description, and the decoder's table set-up.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "decoder.h"
#include "filterbank/fft.h"
#include "syntax/spectral_data.h"
#include "tools/ltp.h"
#include "transport/foreign_content.h"

namespace {

void release_buffers(decoder &d) {
    if (d.reader) {
        file_reader_close(*d.reader);
        delete d.reader;
        d.reader = nullptr;
    }
    delete d.buffers;
    d.buffers = nullptr;
}

// Size of an ID3v2 tag at the start of the window, or 0.
size_t id3v2_size(const uint8_t *p, size_t n) {
    if (n < 10 || std::memcmp(p, "ID3", 3) != 0 || p[3] == 0xFF || p[4] == 0xFF) return 0;
    if ((p[6] | p[7] | p[8] | p[9]) & 0x80) return 0;
    size_t body = (size_t(p[6]) << 21) | (size_t(p[7]) << 14) | (size_t(p[8]) << 7) | p[9];
    const bool footer = (p[5] & 0x10) != 0;
    return 10 + body + (footer ? 10 : 0);
}

bool parse_adif(decoder &d) {
    read_adif_fixed(d.br, d.stream.adif);
    bool accepted = false;
    for (int i = 0; i <= d.stream.adif.num_program_config_elements; ++i) {
        d.scratch_pce.buffer_fullness =
            d.stream.adif.bitstream_type == 0 ? int32_t(read_bits(d.br, 20)) : 0;
        int tag = read_program_config(d.br, d.scratch_pce);
        if (select_program_config(d, tag, d.scratch_pce) == d.stream.selected_program_tag) {
            d.current_pce = d.scratch_pce;
            accepted = true;
        }
    }
    return accepted;
}

// Decides the ADTS layout from the first header: the one whose frame length ends on the next
// sync word, or on the end of a one-frame file.
void probe_adts(decoder &d, size_t start) {
    const file_reader &r = *d.reader;
    const uint8_t *p = r.window + start;
    const size_t n = r.count - start;
    d.adts.layout_bits = ADTS_LAYOUT_CURRENT;
    for (int layout : {ADTS_LAYOUT_CURRENT, ADTS_LAYOUT_EMPHASIS}) {
        adts_header h;
        if (!peek_adts_header(p, n, layout, h)) continue;
        const size_t len = size_t(h.frame_length);
        const bool ends_file = r.window_offset + start + len == r.size;
        const bool next_sync = len + 1 < n && p[len] == 0xFF && (p[len + 1] & 0xF0) == 0xF0;
        if (ends_file || next_sync) {
            d.adts.layout_bits = layout;
            break;
        }
    }
    adts_header h;
    bit_reader br;
    bit_reader_init(br, p, n < 16 ? n : 16);
    if (!read_adts_header(br, d.adts.layout_bits, h)) return;
    d.adts.first = h;
    if (h.sampling_index >= 12) return;
    d.layouts.sampling_index = h.sampling_index;
    const int32_t rate = sampling_rates[h.sampling_index];
    d.info.sample_rate = rate;
    // Bit rate from the first frames in the window.
    uint64_t bytes = 0;
    uint64_t blocks = 0;
    size_t pos = 0;
    for (int frames = 0; frames < 64; ++frames) {
        adts_header f;
        if (!peek_adts_header(p + pos, n - pos, d.adts.layout_bits, f)) break;
        if (pos + size_t(f.frame_length) > n) break;
        bytes += uint64_t(f.frame_length);
        blocks += uint64_t(f.raw_blocks) + 1;
        pos += size_t(f.frame_length);
    }
    if (blocks) d.info.bit_rate = int32_t(bytes * 8 * uint64_t(rate) / (blocks * 1024));
}

// Where the start of a file is neither ADIF nor ADTS, junk may stand in front of an ADTS stream:
// answers the window index of the first run of three consistent frames (or of frames that end
// the file), or -1.
long find_adts_start(const file_reader &r) {
    const size_t limit = r.count;
    for (size_t q = 0; q + 8 <= limit; ++q) {
        if (!(r.window[q] == 0xFF && (r.window[q + 1] & 0xF0) == 0xF0)) continue;
        for (int layout : {ADTS_LAYOUT_CURRENT, ADTS_LAYOUT_EMPHASIS}) {
            adts_header first;
            if (!peek_adts_header(r.window + q, limit - q, layout, first)) continue;
            size_t at = q + size_t(first.frame_length);
            int chain = 1;
            while (chain < 3) {
                if (r.window_offset + at == r.size) break;
                adts_header h;
                if (at + 8 > limit || !peek_adts_header(r.window + at, limit - at, layout, h) ||
                    h.sampling_index != first.sampling_index || h.profile != first.profile ||
                    h.id != first.id)
                    break;
                at += size_t(h.frame_length);
                ++chain;
            }
            if (chain == 3 || r.window_offset + at == r.size) return long(q);
        }
    }
    return -1;
}

// Junk of any length may stand before the first frame (a broken download): the search goes on
// through the whole source, keeping enough of each window for a run of frames that starts near
// its end. Answers the window index of the first frame; when there is none the window is put
// back at `origin` (a raw stream starts there).
long locate_adts_start(file_reader &r, uint64_t origin) {
    constexpr size_t overlap = 3 * 8192 + 8; // three frames of the largest length and a header
    long start = find_adts_start(r);
    while (start < 0 && !r.exhausted && r.count > overlap) {
        file_reader_slide(r, r.count - overlap);
        start = find_adts_start(r);
    }
    if (start < 0 && r.window_offset != origin) file_reader_seek(r, origin);
    return start;
}

void init_decoder_tables(decoder &d) {
    // One line per codebook, as the plug-in has always written.
    for (int i = 0; i < 12; ++i) std::fputs("xx47\n", stdout);
    std::fflush(stdout);
    init_spectral_tables();
    build_window_info(d.layouts, d.layouts.sampling_index);
    reset_ltp_state(d.buffers->slot[0].ltp);
    reset_ltp_state(d.buffers->slot[1].ltp);
    build_fft_order();
}

open_result finish_open(decoder &d) {
    // Fewer bytes than the smallest raw data block (and than the four-byte probe): no stream.
    if (d.reader->size < 4) {
        release_buffers(d);
        return open_result::cannot_open;
    }
    d.buffers = new (std::nothrow) channel_state;
    if (d.buffers == nullptr) {
        release_buffers(d);
        return open_result::no_memory;
    }
    std::memset(d.buffers, 0, sizeof *d.buffers);
    d.stream.end_of_data = false;

    file_reader &r = *d.reader;
    // An ID3v2 tag in front of the stream (as many tools write before ADTS) is skipped.
    uint64_t skip = id3v2_size(r.window, r.count);
    while (skip > 0 && r.count > 0) {
        const size_t step = skip < r.count ? size_t(skip) : r.count;
        file_reader_slide(r, step);
        skip -= step;
    }
    uint8_t first[4];
    for (int i = 0; i < 4; ++i) first[i] = size_t(i) < r.count ? r.window[i] : 0xFF;
    d.stream.mode = detect_stream_mode(first);
    if (d.stream.mode != stream_mode::adif) {
        if (const char *kind = foreign_content_kind(r.window, r.count)) {
            char line[96];
            std::snprintf(line, sizeof line, "not an AAC file: it looks like %s", kind);
            decoder_say(d, line);
            d.report.end_reason = IN_END_REFUSED;
            release_buffers(d);
            return open_result::not_aac;
        }
    }

    d.info.channels = 2;
    d.info.sample_rate = 44100;
    d.info.bit_rate = 128000;
    bit_reader_init(d.br, r.window, r.count);
    if (d.stream.mode == stream_mode::adif) {
        if (parse_adif(d)) {
            d.info.bit_rate = d.stream.adif.bitrate;
            d.info.sample_rate = sampling_rates[d.layouts.sampling_index];
        } else {
            d.stream.mode = stream_mode::raw;
        }
        byte_align(d.br);
    } else {
        const long start =
            d.stream.mode == stream_mode::adts ? 0 : locate_adts_start(r, r.window_offset);
        bit_reader_init(d.br, r.window, r.count);
        if (start >= 0) {
            d.stream.mode = stream_mode::adts;
            probe_adts(d, size_t(start));
            d.adts.frame_start = r.window_offset + uint64_t(start);
            d.br.pos = uint64_t(start) * 8;
        }
    }
    const int64_t divisor = int64_t(16) * (int64_t(d.info.bit_rate) * 8 / 1000);
    d.info.length_ms = divisor > 0 ? int32_t(int64_t(r.size / uint64_t(divisor)) * 1000) : 0;
    init_decoder_tables(d);
    return open_result::ok;
}

void begin_open(decoder &d) {
    release_buffers(d);
    d.stream.frame_counter = 0;
    d.stream.selected_program_tag = -1;
    d.stream.end_of_data = true;
    reset_channel_config(d.channels);
    d.layouts.sampling_index = 4;
    build_window_info(d.layouts, 4);
    std::memset(&d.adts, 0, sizeof d.adts);
    std::memset(&d.stream.adif, 0, sizeof d.stream.adif);
    std::memset(&d.report, 0, sizeof d.report);
}

} // namespace

int select_program_config(decoder &d, int tag, const program_config &pce) {
    if (d.stream.selected_program_tag < 0) d.stream.selected_program_tag = tag;
    if (tag != d.stream.selected_program_tag) return tag;
    if (apply_program_config(d, pce) < 0) return -1;
    d.channels.map_from_elements = false;
    return tag;
}

int apply_program_config(decoder &d, const program_config &pce) {
    // A sampling index without band tables cannot be decoded: refuse the configuration and keep
    // the current tables.
    if (pce.sampling_index >= 12) return -1;
    channel_config &cc = d.channels;
    cc.channel_count = 0;
    cc.front_count = 0;
    cc.current_profile = pce.profile;
    if (pce.sampling_index != d.layouts.sampling_index)
        build_window_info(d.layouts, pce.sampling_index);
    if (apply_front_elements(cc, pce.front.count, pce.front.flag, pce.front.tag) < 0) return -1;
    if (pce.side.count || pce.back.count || pce.lfe.count) return -1;
    if (pce.mono_mixdown_present || pce.stereo_mixdown_present || pce.matrix_mixdown_present)
        return -1;
    copy_reference_map(cc);
    return 1;
}

open_result decoder_open(decoder &d, const char *path) {
    begin_open(d);
    d.reader = new (std::nothrow) file_reader;
    if (d.reader == nullptr) return open_result::no_memory;
    if (!file_reader_open(*d.reader, path)) {
        release_buffers(d);
        return open_result::cannot_open;
    }
    return finish_open(d);
}

open_result decoder_open_memory(decoder &d, const uint8_t *data, size_t size) {
    begin_open(d);
    d.reader = new (std::nothrow) file_reader;
    if (d.reader == nullptr) return open_result::no_memory;
    file_reader_open_memory(*d.reader, data, size);
    return finish_open(d);
}

void decoder_close(decoder &d) {
    d.stream.end_of_data = true;
    release_buffers(d);
}
