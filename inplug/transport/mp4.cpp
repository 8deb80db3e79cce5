/*
 * Hands out an MP4 track's samples one at a time as spans of the file reader's window, and trims
 * the decoded frames to the track's gapless length. mp4_set_frame_format resets both trim
 * counters, so it has to run after mp4_open_form and before the first unit. For each sample,
 * mp4_next_unit moves window and cursor onto it and mp4_unit_done steps the cursor past it.
 * mp4_frame_span uses up skip_left and play_left, and the stream ends once play_left is zero.
 */
#include "transport/mp4.h"

#include <cstring>

namespace {

size_t read_beside_window(void *context, uint64_t offset, uint8_t *dst, size_t n) {
    return file_reader_read_at(*static_cast<file_reader *>(context), offset, dst, n);
}

// Brings [offset, offset + size) into the window: read on from the window when the sample
// starts inside it (media data read in order), repositioned otherwise.
bool hold_in_window(file_reader &r, uint64_t offset, uint32_t size) {
    // Compares by subtraction, as offset + size could wrap for a huge offset; the middle test
    // keeps the last subtraction from going below zero.
    const auto held = [&] {
        return offset >= r.window_offset && offset - r.window_offset <= r.count &&
               size <= r.count - (offset - r.window_offset);
    };
    if (held()) return true;
    if (offset >= r.window_offset && offset - r.window_offset <= r.count && !r.exhausted)
        file_reader_slide(r, size_t(offset - r.window_offset));
    if (held()) return true;
    file_reader_seek(r, offset);
    return held();
}

} // namespace

mp4_form_open mp4_open_form(mp4_form &m, file_reader &r, audio_config &config) {
    // The source keeps a pointer to `r`, so the file reader must outlive the form.
    m.source = byte_source{&r, r.size, read_beside_window};
    switch (mp4_open(m.reader, m.source)) {
    case mp4_open_result::not_mp4:
        return mp4_form_open::not_mp4;
    case mp4_open_result::refused:
    case mp4_open_result::damaged:
        return mp4_form_open::refused;
    case mp4_open_result::ok:
        break;
    }
    const asc_config &c = m.reader.config;
    audio_config_from_asc(c, config);
    // A rate too large for int32_t is given as 0.
    config.bit_rate = int32_t(m.reader.avg_bit_rate <= INT32_MAX ? m.reader.avg_bit_rate : 0);
    m.skip_left = m.reader.gapless.skip;
    m.play_left = m.reader.gapless.length;
    m.unit_size = 0;
    return mp4_form_open::ok;
}

void mp4_set_frame_format(mp4_form &m, const frame_format &format) {
    m.reader.gapless = mp4_gapless_for(m.reader.timing, format);
    m.skip_left = m.reader.gapless.skip;
    m.play_left = m.reader.gapless.length;
}

unit_status mp4_next_unit(mp4_form &m, transport_cursor &c, file_reader &r, access_unit &au) {
    if (m.play_left == 0) return unit_status::end;
    mp4_sample s;
    if (!mp4_next_sample(m.reader, s)) {
        c.events.cut_short = m.reader.end != mp4_end::finished;
        return unit_status::end;
    }
    // A sample larger than any raw data block cannot be one.
    if (s.size == 0 || s.size > MP4_MAX_SAMPLE_BYTES) return unit_status::silence;
    if (!hold_in_window(r, s.offset, s.size)) {
        c.events.cut_short = true;
        return unit_status::end;
    }
    const size_t at = size_t(s.offset - r.window_offset);
    c.pos = uint64_t(at) * 8;
    m.unit_size = s.size;
    // The unit points into the window, so it holds only until the window next moves.
    au = {r.window + at, s.size, 0};
    return unit_status::unit;
}

void mp4_unit_done(mp4_form &m, transport_cursor &c) {
    c.pos += uint64_t(m.unit_size) * 8;
    m.unit_size = 0;
}

// With skip_left 1500 and frames of 1024, the first call gives first 1024, count 0; the second
// gives first 476, count 548, if play_left allows.
void mp4_frame_span(mp4_form &m, int32_t samples, int32_t &first, int32_t &count) {
    const uint64_t frame = uint64_t(samples);
    const uint64_t skip = m.skip_left < frame ? m.skip_left : frame;
    m.skip_left -= skip;
    const uint64_t rest = frame - skip;
    const uint64_t take = m.play_left < rest ? m.play_left : rest;
    m.play_left -= take;
    first = int32_t(skip);
    count = int32_t(take);
}
