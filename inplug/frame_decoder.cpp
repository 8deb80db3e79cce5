// One raw data block to 1024 interleaved 16-bit stereo sample pairs: ADTS framing and
// resynchronisation, the element loop, the spectral tools in their fixed order, synthesis and
// the PCM conversion.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "decoder.h"
#include "filterbank/synthesis.h"
#include "pcm_convert.h"
#include "syntax/channel_element.h"
#include "tools/intensity.h"
#include "tools/ltp.h"
#include "tools/mid_side.h"
#include "tools/noise_substitution.h"
#include "tools/tns.h"

namespace {

// Between blocks: keeps enough of the source in the window ahead of the read position (and,
// in ADTS streams, the start of the last frame, from which a resynchronisation searches).
void keep_window_ahead(decoder &d) {
    file_reader &r = *d.reader;
    size_t byte = size_t(d.br.pos >> 3);
    if (d.stream.mode == stream_mode::adts && d.adts.frame_start >= r.window_offset &&
        d.adts.frame_start - r.window_offset < byte)
        byte = size_t(d.adts.frame_start - r.window_offset);
    if (!r.exhausted && (byte >= r.count || r.count - byte < READ_AHEAD_BYTES)) {
        const size_t dropped = file_reader_slide(r, byte);
        d.br.pos -= uint64_t(dropped) * 8;
    }
    d.br.data = r.window;
    d.br.size = r.count;
}

bool consistent_with_first(const decoder &d, const adts_header &h) {
    const adts_header &f = d.adts.first;
    return h.id == f.id && h.sampling_index == f.sampling_index && h.profile == f.profile;
}

bool plausible_header(const decoder &d, size_t at, adts_header &h) {
    const file_reader &r = *d.reader;
    return at < r.count && peek_adts_header(r.window + at, r.count - at, d.adts.layout_bits, h) &&
           consistent_with_first(d, h);
}

// Whether a frame starts at window index `at`: a consistent header whose frame length ends on
// another consistent header or exactly on the end of the source.
bool valid_frame_at(const decoder &d, size_t at) {
    const file_reader &r = *d.reader;
    adts_header h;
    if (!plausible_header(d, at, h)) return false;
    const uint64_t end = r.window_offset + at + uint64_t(h.frame_length);
    if (end == r.size) return true;
    if (end > r.size) return false;
    const size_t next = at + size_t(h.frame_length);
    if (next + 8 > r.count) return !r.exhausted; // beyond the window: cannot tell yet
    adts_header n;
    return plausible_header(d, next, n);
}

// After a gap in the output the overlap and prediction state start from silence.
void reset_continuity(decoder &d) {
    for (slot_buffers &s : d.buffers->slot) {
        std::memset(s.overlap_buf, 0, sizeof s.overlap_buf);
        reset_ltp_state(s.ltp);
    }
}

// Whether a run of frames of another form starts at window index `at`: three headers in either
// layout, consistent with each other (or ending the source) but not with the stream's first
// header. Such frames (a second file of another sampling rate appended to the first) cannot be
// delivered in the stream's output format.
bool foreign_run_at(const decoder &d, size_t at, adts_header &found) {
    const file_reader &r = *d.reader;
    for (int layout : {ADTS_LAYOUT_CURRENT, ADTS_LAYOUT_EMPHASIS}) {
        adts_header first;
        if (!peek_adts_header(r.window + at, r.count - at, layout, first)) continue;
        if (layout == d.adts.layout_bits && consistent_with_first(d, first)) continue;
        size_t next = at + size_t(first.frame_length);
        int chain = 1;
        while (chain < 3 && r.window_offset + next != r.size) {
            adts_header h;
            if (next + 8 > r.count || !peek_adts_header(r.window + next, r.count - next, layout, h) ||
                h.id != first.id || h.sampling_index != first.sampling_index ||
                h.profile != first.profile)
                break;
            next += size_t(h.frame_length);
            ++chain;
        }
        if (chain == 3 || r.window_offset + next == r.size) {
            found = first;
            return true;
        }
    }
    return false;
}

enum class search_result { found, end, foreign };

// Finds the first frame that starts after window index `from`, and answers found with its
// window index in `at`; foreign when a run of frames of another form comes first (`at` is its
// start, `foreign` its first header); end when the source holds neither. Window indices before
// the answer may move (the window slides). The lost position is kept only while a frame could
// still reach from it to the search position; beyond that it is dropped, so the window always
// slides and the search ends.
search_result find_next_frame(decoder &d, size_t from, size_t &lost_at, size_t &at,
                              adts_header &foreign) {
    constexpr size_t longest_frame = 8191;
    file_reader &r = *d.reader;
    at = from;
    for (;;) {
        const uint8_t *p = r.window;
        while (at + 1 < r.count && !(p[at] == 0xFF && (p[at + 1] & 0xF0) == 0xF0)) ++at;
        if (at + 8 > r.count || (at + READ_AHEAD_BYTES > r.count && !r.exhausted)) {
            if (r.exhausted) return search_result::end;
            if (lost_at < at && at - lost_at > longest_frame) lost_at = at;
            const size_t keep = lost_at < at ? lost_at : at;
            const size_t dropped = file_reader_slide(r, keep);
            at -= dropped;
            lost_at -= dropped;
            continue;
        }
        if (valid_frame_at(d, at)) return search_result::found;
        if (foreign_run_at(d, at, foreign)) return search_result::foreign;
        ++at;
    }
}

enum class frame_start { ok, end, silence };

// The stream ends where frames of another form begin; what follows is left undecoded and said.
void end_at_foreign_run(decoder &d, uint64_t offset, const adts_header &h) {
    const int32_t rate = h.sampling_index < 12 ? sampling_rates[h.sampling_index] : 0;
    in_stream_report &rep = d.report;
    rep.end_reason = IN_END_FORM_CHANGE;
    rep.rest_sample_rate = rate;
    rep.end_offset = offset;
    char line[160];
    std::snprintf(line, sizeof line,
                  "Stream ends at byte %llu: the frames after it have another sampling rate "
                  "or form (%d Hz)",
                  (unsigned long long)offset, int(rate));
    decoder_say(d, line);
}

// Reads the ADTS header of the next frame. Where no frame starts, searches from just after the
// last frame's start for the next one. The lost position counts as a frame with a damaged
// header (silence of its blocks) when its length field leads exactly to the frame found, and
// as bytes that belong to no frame otherwise.
frame_start begin_adts_frame(decoder &d) {
    file_reader &r = *d.reader;
    size_t at = size_t((d.br.pos + 7) >> 3);
    if (at >= r.count) return frame_start::end;
    adts_header head;
    const bool plausible = plausible_header(d, at, head);
    if (plausible && r.window_offset + at + uint64_t(head.frame_length) > r.size)
        return frame_start::end; // the cut-off last frame of a truncated file
    if (!plausible) {
        size_t lost_at = at;
        size_t from = at + 1;
        if (d.adts.frame_start >= r.window_offset && d.adts.frame_start - r.window_offset < at)
            from = size_t(d.adts.frame_start - r.window_offset) + 1;
        size_t found = 0;
        adts_header foreign;
        switch (find_next_frame(d, from, lost_at, found, foreign)) {
        case search_result::end:
            return frame_start::end;
        case search_result::foreign:
            end_at_foreign_run(d, r.window_offset + found, foreign);
            return frame_start::end;
        case search_result::found:
            break;
        }
        bit_reader probe;
        adts_header lost;
        bool damaged = false;
        if (lost_at < r.count && found > lost_at) {
            // Its fields as they stand, whatever the sync word says.
            bit_reader_init(probe, r.window + lost_at, r.count - lost_at);
            skip_bits(probe, 12);
            read_adts_fields(probe, d.adts.layout_bits, lost);
            damaged = lost_at + size_t(lost.frame_length) == found;
        }
        reset_continuity(d);
        d.adts.frame_start = r.window_offset + found;
        d.br.data = r.window;
        d.br.size = r.count;
        d.br.pos = uint64_t(found) * 8;
        if (damaged) {
            d.adts.silent_blocks = (lost.raw_blocks & 3) + 1;
            return frame_start::silence;
        }
        at = found;
    }
    adts_header h;
    d.br.pos = uint64_t(at) * 8;
    read_adts_header(d.br, d.adts.layout_bits, h);
    // adts_error_check / adts_header_error_check: raw_data_block_position words and the CRC.
    if (!h.protection_absent) skip_bits(d.br, 16u * uint64_t(h.raw_blocks) + 16u);
    d.adts.block_crc = !h.protection_absent && h.raw_blocks > 0;
    d.adts.blocks_left = h.raw_blocks + 1;
    d.adts.frame_start = r.window_offset + at;
    d.adts.frame_end = d.adts.frame_start + uint64_t(h.frame_length);
    return frame_start::ok;
}

void skip_data_stream_element(bit_reader &br) {
    read_bits(br, 4); // element_instance_tag
    const bool align = read_bits(br, 1) != 0;
    int count = int(read_bits(br, 8));
    if (count == 255) count += int(read_bits(br, 8));
    if (align) byte_align(br);
    skip_bits(br, uint64_t(count) * 8);
}

void skip_fill_element(bit_reader &br) {
    int count = int(read_bits(br, 4));
    if (count == 15) count += int(read_bits(br, 8)) - 1;
    skip_bits(br, uint64_t(count) * 8);
}

// The element loop; answers 0 at the end element, -1 when the block cannot be decoded.
int decode_elements(decoder &d) {
    bit_reader &br = d.br;
    bool channels_read = false;
    for (;;) {
        if (bits_overrun(br)) return -1;
        const int id = int(read_bits(br, 3));
        switch (id) {
        case ELEMENT_SCE:
        case ELEMENT_CPE:
        case ELEMENT_LFE:
            if (parse_channel_element(br, id, d.channels, *d.buffers, d.layouts) < 0) return -1;
            channels_read = true;
            break;
        case ELEMENT_CCE:
            return -1;
        case ELEMENT_DSE:
            skip_data_stream_element(br);
            break;
        case ELEMENT_PCE: {
            const int tag = read_program_config(br, d.current_pce);
            const int sampling_index = d.layouts.sampling_index;
            select_program_config(d, tag, d.current_pce);
            // Channels read before it were read with the band layout it replaced.
            if (channels_read && d.layouts.sampling_index != sampling_index) return -1;
            break;
        }
        case ELEMENT_FIL:
            skip_fill_element(br);
            break;
        default: // ELEMENT_END
            return 0;
        }
    }
}

// What the tool and synthesis passes touch for one slot.
struct slot_view {
    const slot_record &rec;
    slot_buffers &buf;
    side_info &side;
    const window_info &info;
};

slot_view view_slot(decoder &d, int s) {
    const slot_record &rec = d.channels.slots[s];
    side_info &side = d.buffers->side[rec.info_index];
    return {rec, d.buffers->slot[s], side, window_info_for(d.layouts, side.window_sequence)};
}

void run_tools_and_synthesis(decoder &d) {
    channel_config &cc = d.channels;
    channel_state &ch = *d.buffers;
    const int sampling_index = d.layouts.sampling_index;
    const int profile = cc.current_profile;

    // Stereo pass.
    for (int s = 0; s < 2; ++s) {
        const slot_record &rec = cc.slots[s];
        if (!rec.present || !rec.is_cpe || !rec.first_of_pair) continue;
        side_info &side = ch.side[rec.info_index];
        if (side.ms_mask_present == 0) continue;
        const window_info &info = window_info_for(d.layouts, side.window_sequence);
        if (side.ms_mask_present == 1)
            adjust_pair_codebooks(info, side.window_groups, side.ms_used,
                                  ch.slot[rec.partner].sfb_codebook);
        apply_mid_side(info, side.window_groups, side.ms_used, ch.slot[rec.partner].spectral_coefs,
                       ch.slot[s].spectral_coefs);
    }

    // Channel tool pass; slot 0 is finished before slot 1 starts.
    bool history_deferred[2] = {false, false};
    for (int s = 0; s < 2; ++s) {
        if (!cc.slots[s].present) continue;
        auto [rec, buf, side, info] = view_slot(d, s);
        buf.window_shape[0] = side.window_shape[0];
        apply_noise_substitution(process_noise_generator(), info, side.window_groups,
                                 buf.sfb_codebook, buf.scale_factors, buf.spectral_coefs);
        apply_intensity(rec.is_cpe && !rec.first_of_pair, info, side.window_groups,
                        buf.sfb_codebook, buf.scale_factors, ch.slot[rec.partner].spectral_coefs,
                        buf.spectral_coefs);
        if (side.window_sequence == EIGHT_SHORT_SEQUENCE) continue;
        if (d.full_ltp_history) {
            ltp_predict_and_update(info, side.window_sequence, buf.window_shape, buf.ltp,
                                   buf.spectral_coefs);
            continue;
        }
        if (buf.ltp.ltp_data_present) {
            ltp_fold_history(buf.ltp);
            ltp_predict(info, side.window_sequence, buf.window_shape, buf.ltp, buf.spectral_coefs);
        }
        // The history needs the synthesis of this spectrum. When temporal noise shaping leaves
        // it unchanged, the output synthesis below provides it; otherwise the spectrum is kept.
        if (tns_changes_spectrum(buf.tns, side.max_sfb, info, sampling_index, profile))
            ltp_keep_spectrum(buf.ltp, side.window_sequence, buf.window_shape, buf.spectral_coefs);
        else
            history_deferred[s] = true;
    }

    // Synthesis pass.
    for (int s = 0; s < 2; ++s) {
        if (!cc.slots[s].present) continue;
        auto [rec, buf, side, info] = view_slot(d, s);
        int offset = 0;
        const int windows = std::min(buf.tns.num_windows, info.num_windows);
        for (int w = 0; w < windows; ++w) {
            tns_apply_window(buf.spectral_coefs + offset, side.max_sfb, info.band_tops[w],
                             info.is_long, buf.tns.windows[w], sampling_index, profile);
            offset += info.bins_per_window[w];
        }
        ltp_kept_frame *kept = history_deferred[s] ? &ltp_keep_frame(buf.ltp) : nullptr;
        synthesize_frame(side.window_sequence, buf.window_shape, buf.spectral_coefs,
                         buf.overlap_buf, buf.time_out, kept ? kept->first : nullptr);
        if (kept) std::memcpy(kept->second, buf.overlap_buf, sizeof kept->second);
    }

    // Each channel's current shape becomes its previous one.
    for (int s = 0; s < 2; ++s)
        if (cc.slots[s].present) advance_window_shape(ch.slot[s].window_shape);
}

// Interleaves the frame's channels; one channel is presented on both outputs, and a block
// without channels gives silence.
void write_pcm(decoder &d, int16_t *frame) {
    const channel_config &cc = d.channels;
    const channel_state &ch = *d.buffers;
    if (cc.channel_count >= 2) {
        pcm_interleave_stereo(ch.slot[0].time_out, ch.slot[1].time_out, frame, 1024);
    } else if (cc.channel_count == 1) {
        pcm_interleave_stereo(ch.slot[0].time_out, ch.slot[0].time_out, frame, 1024);
    } else {
        std::memset(frame, 0, 2048 * sizeof(int16_t));
    }
}

// Decodes one raw data block at the reader's position; answers 0 or -1.
int decode_block(decoder &d, int16_t *frame) {
    start_frame_map(d.channels);
    if (decode_elements(d) < 0) return -1;
    if (!check_channel_map(d.channels, d.stream.frame_counter)) {
        decoder_say(d, "Channel configuration inconsistency");
        return -1;
    }
    // A block that runs past the bytes it may use is not delivered.
    if (bits_overrun(d.br)) return -1;
    run_tools_and_synthesis(d);
    write_pcm(d, frame);
    d.stream.frame_counter += 1;
    d.report.blocks_decoded += 1;
    byte_align(d.br);
    return 0;
}

int emit_silence(decoder &d, int16_t *frame) {
    std::memset(frame, 0, 2048 * sizeof(int16_t));
    in_stream_report &rep = d.report;
    const uint32_t index = rep.blocks_decoded + rep.blocks_concealed;
    if (rep.blocks_concealed == 0) rep.first_concealed_block = index;
    rep.last_concealed_block = index;
    rep.blocks_concealed += 1;
    d.adts.silent_blocks -= 1;
    return 1;
}

int decode_adts_frame(decoder &d, int16_t *frame) {
    if (d.adts.silent_blocks > 0) return emit_silence(d, frame);
    if (d.adts.blocks_left == 0) {
        keep_window_ahead(d);
        switch (begin_adts_frame(d)) {
        case frame_start::end:
            d.stream.end_of_data = true;
            return -1;
        case frame_start::silence:
            return emit_silence(d, frame);
        case frame_start::ok:
            break;
        }
    }
    file_reader &r = *d.reader;
    // The block may use the bytes of its own frame only.
    d.br.size = size_t(d.adts.frame_end - r.window_offset);
    const int result = decode_block(d, frame);
    d.adts.blocks_left -= 1;
    if (result == 0 && d.adts.block_crc) skip_bits(d.br, 16); // adts_raw_data_block_error_check
    if (result < 0) {
        // The rest of the frame becomes silence of its duration; decoding goes on after it.
        d.adts.silent_blocks = d.adts.blocks_left + 1;
        d.adts.blocks_left = 0;
        reset_continuity(d);
    }
    if (d.adts.blocks_left == 0) {
        d.br.size = r.count;
        d.br.pos = (d.adts.frame_end - r.window_offset) * 8;
    }
    if (result < 0) return emit_silence(d, frame);
    return 1;
}

} // namespace

void decoder_say(decoder &d, const char *line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    std::snprintf(d.report.message, sizeof d.report.message, "%s", line);
}

int decode_frame(decoder &d, int16_t *frame) {
    if (d.stream.end_of_data || d.buffers == nullptr || d.reader == nullptr) return -1;
    if (d.stream.mode == stream_mode::adts) return decode_adts_frame(d, frame);

    keep_window_ahead(d);
    // ADIF and raw streams carry no sync words: the end of the source or a block that cannot
    // be decoded ends the stream.
    if (bits_left(d.br) < 8 || decode_block(d, frame) < 0) {
        d.stream.end_of_data = true;
        return -1;
    }
    return 1;
}
