// Opening and closing a stream: its form and audio configuration (transport/), the program
// configurations the form carries applied to the channel layout, the stream description, and
// the decoder's table set-up.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>

#include "decoder.h"
#include "sbr/sbr_decoder.h"
#include "syntax/element_ids.h"
#include "syntax/spectral_data.h"
#include "tools/ltp.h"
#include "transport/transport.h"

namespace {

void release_buffers(decoder &d) {
    if (d.reader) {
        file_reader_close(*d.reader);
        delete d.reader;
        d.reader = nullptr;
    }
    std::free(d.buffers);
    d.buffers = nullptr;
    release_time_stage(d.time);
    transport_close(d.transport);
}

// The program configurations the form carries: the first selects the stream's program; later
// ones of that program are applied too. Answers whether one of them was accepted.
bool apply_form_programs(decoder &d) {
    bool accepted = false;
    const audio_config &c = d.config;
    for (int i = 0; i < c.program_count; ++i) {
        const program_config &pce = c.programs[i];
        if (select_program_config(d, pce.tag, pce) == d.stream.selected_program_tag) {
            d.current_pce = pce;
            accepted = true;
        }
    }
    return accepted;
}

// Before any frame, the report names the layout the stream's headers give: an accepted program
// configuration's, or the channel configuration's.
void report_layout_of_headers(decoder &d) {
    source_layout layout;
    if (!d.channels.map_from_elements)
        layout = d.channels.program_layout;
    else if (!layout_from_channel_config(d.config.channel_configuration, layout))
        return;
    mixdown_plan plan;
    build_mixdown(layout, plan);
    report_source_layout(d, layout, plan);
}

// The channel buffers as a stream starts: the first two slots zeroed, the others zeroed when a
// layout first uses them; the prediction histories empty. Slots that the reading of the first
// unit zeroed are not zeroed again: that reading changed only what the first frame, reading
// the same unit into them from the same state, writes again.
void ready_buffers(decoder &d) {
    channel_state &ch = *d.buffers;
    prepare_slots(ch, 2);
    reset_ltp_state(ch.slot[0].ltp);
    reset_ltp_state(ch.slot[1].ltp);
}

void init_decoder_tables(decoder &d) {
    // One line per codebook, as the plug-in has always written.
    for (int i = 0; i < 12; ++i) std::fputs("xx47\n", stdout);
    std::fflush(stdout);
    init_spectral_tables();
    build_window_info(d.layouts, d.layouts.sampling_index);
}

// How many access units the open path reads when the form does not say whether the stream
// carries SBR: the first block of such a stream carries it (and its sbr_header) if any does.
constexpr int FIRST_UNITS_READ = 1;

// Reads the elements of the stream's first `count` access units, as their frames would, and
// counts what their fill elements carry; then puts the decoder and its stream back where the
// open left them (every record as it was, the reader's window refilled from where it was), so
// the first frame delivered is still the first unit's.
first_units read_first_units(decoder &d, int count, bool probe_ps) {
    first_units seen{};
    // The copy is held apart from the stack (the decoder record is large); without memory for
    // it, nothing is read.
    const std::unique_ptr<decoder> opened(new (std::nothrow) decoder(d));
    if (!opened) return seen;
    transport_saved form;
    if (!transport_save(d.transport, form)) return seen;
    file_reader &r = *d.reader;
    const uint64_t window_at = r.window_offset;
    for (int u = 0; u < count; ++u) {
        access_unit au;
        if (transport_next_unit(d.transport, r, au) != unit_status::unit) break;
        const int64_t end_bit = read_block_elements(d, au);
        if (end_bit < 0) break;
        seen.units += 1;
        seen.sbr_payloads += d.extensions.sbr_count;
        // With the SBR stage started, the payload of a lone single channel element is read into
        // its first element state (which the first frame starts again) to see whether it carries
        // parametric stereo.
        const sbr_payload *sbr = probe_ps ? sbr_payload_of(d.extensions, 0) : nullptr;
        if (sbr && d.elements.count == 1 && d.elements.id[0] == ELEMENT_SCE) {
            sbr_element &e = d.time.elements[0];
            sbr_element_init(e, 1, d.time.sbr_rate);
            if (sbr_read_payload(e, sbr->span.data, sbr->span.first_bit, sbr->span.bits,
                                 sbr->crc) == sbr_payload_result::ok &&
                e.ps.bits > 0)
                seen.ps_payloads += 1;
        }
        if (!transport_unit_done(d.transport, r, true, uint64_t(end_bit))) break;
    }
    d = *opened;
    transport_restore(d.transport, form);
    if (r.window_offset != window_at) file_reader_seek(r, window_at);
    // Past the first unit, slots hold what later units wrote: zeroed again before the stream.
    if (seen.units > 1) d.buffers->slots_ready = 0;
    return seen;
}

// The frames the stream delivers, from what its form says and, where the form does not say
// whether the stream carries SBR, what its first access units carry: with SBR, frames of 2048
// samples at twice the core rate (as every HE-AAC decoder gives, up to 96 kHz), else the core's.
frame_format decide_frame_format(decoder &d) {
    const frame_format core = core_frame_format(d.info.sample_rate);
    d.opening = first_units{};
    bool sbr = d.config.sbr_present;
    if (d.config.signalling == extension_signalling::implicit) {
        d.opening = read_first_units(d, FIRST_UNITS_READ, false);
        sbr = sbr || d.opening.sbr_payloads > 0;
    }
    const int32_t rate = 2 * core.core_rate;
    if (!sbr || rate > 96000 || !start_sbr_stage(d.time, rate)) return core;
    // Implicit signalling of parametric stereo: the first unit's SBR payload carries PS data.
    if (d.config.signalling == extension_signalling::implicit && d.opening.sbr_payloads > 0 &&
        read_first_units(d, FIRST_UNITS_READ, true).ps_payloads > 0)
        d.config.ps_present = true;
    frame_format f = core;
    f.samples = 2 * CORE_FRAME_SAMPLES;
    f.output_rate = rate;
    return f;
}

// An MP4 track: its configuration as the form gave it and its program configuration applied.
void open_mp4(decoder &d) {
    const mp4_reader &m = d.transport.mp4.reader;
    d.layouts.sampling_index = d.config.sampling_index;
    apply_form_programs(d);
    d.info.sample_rate = int32_t(m.config.sample_rate);
}

// An MP4 track's length and bit rate from the track, in the frame format's output samples (the
// exact length, not an estimate), and its description.
void describe_mp4(decoder &d) {
    const mp4_reader &m = d.transport.mp4.reader;
    const uint64_t rate = d.format.output_rate > 0 ? uint64_t(d.format.output_rate) : 44100;
    const uint64_t length = m.gapless.length;
    const uint64_t ms = length / rate * 1000 + length % rate * 1000 / rate;
    d.info.length_ms = ms < uint64_t(INT32_MAX) ? int32_t(ms) : INT32_MAX;
    if (d.config.bit_rate > 0) {
        d.info.bit_rate = d.config.bit_rate;
    } else if (ms > 0) {
        const uint64_t bits = d.reader->size * 8 * 1000 / ms;
        d.info.bit_rate = bits < uint64_t(INT32_MAX) ? int32_t(bits) : INT32_MAX;
    }
    mp4_describe(m, d.report.container, sizeof d.report.container);
}

open_result finish_open(decoder &d) {
    // Fewer bytes than the smallest raw data block (and than the four-byte probe): no stream.
    if (d.reader->size < 4) {
        release_buffers(d);
        return open_result::cannot_open;
    }
    // Room for the largest layout; the slots beyond the first two are zeroed when a layout first
    // uses them.
    d.buffers = static_cast<channel_state *>(std::malloc(sizeof(channel_state)));
    if (d.buffers == nullptr) {
        release_buffers(d);
        return open_result::no_memory;
    }
    // Zeroed when the stream is ready to start (ready_buffers), or when the open path's reading
    // of the first units uses them.
    d.buffers->slots_ready = 0;
    d.stream.end_of_data = false;
    reset_time_stage(d.time);
    // Each stream's noise is its own: the same file decodes alike whatever came before it.
    d.noise = noise_generator{};

    file_reader &r = *d.reader;
    const char *kind = nullptr;
    const open_form form = transport_open(d.transport, r, d.config, kind);
    transport_describe(d.transport, d.report.form, sizeof d.report.form, d.report.streams,
                       sizeof d.report.streams);
    if (form != open_form::ok) {
        char line[200];
        if (form == open_form::not_aac)
            std::snprintf(line, sizeof line, "not an AAC file: it looks like %s", kind);
        else
            std::snprintf(line, sizeof line, "%s", kind);
        decoder_say(d, line);
        d.report.end_reason = IN_END_REFUSED;
        release_buffers(d);
        return open_result::not_aac;
    }

    d.info.channels = 2;
    d.info.sample_rate = 44100;
    d.info.bit_rate = 128000;
    switch (d.transport.mode) {
    case stream_mode::adif:
        // Without an accepted program configuration the blocks are decoded as a raw stream's.
        if (apply_form_programs(d)) {
            d.info.bit_rate = d.config.bit_rate;
            d.info.sample_rate = sampling_rates[d.layouts.sampling_index];
        }
        break;
    case stream_mode::loas:
    case stream_mode::mpeg_ts:
        // A program configuration in the stream's AudioSpecificConfig, as MP4's.
        apply_form_programs(d);
        [[fallthrough]];
    case stream_mode::adts:
        d.layouts.sampling_index = d.config.sampling_index;
        d.info.sample_rate = sampling_rates[d.config.sampling_index];
        if (d.config.bit_rate > 0) d.info.bit_rate = d.config.bit_rate;
        break;
    case stream_mode::raw:
        break;
    case stream_mode::mp4:
        open_mp4(d);
        break;
    }
    // Gain control (the SSR object type) is not decoded: refused rather than decoded to silence.
    if (d.config.object_type == OBJECT_SSR) {
        decoder_say(d, "Gain control not implemented");
        d.report.end_reason = IN_END_REFUSED;
        release_buffers(d);
        return open_result::unsupported;
    }
    report_layout_of_headers(d);
    note_stream_start(d);
    // An MP4 track knows its length; the other forms estimate it from the bit rate.
    if (d.transport.mode != stream_mode::mp4) {
        const int64_t divisor = int64_t(16) * (int64_t(d.info.bit_rate) * 8 / 1000);
        d.info.length_ms = divisor > 0 ? int32_t(int64_t(r.size / uint64_t(divisor)) * 1000) : 0;
        // A transport stream's bytes are not all audio: its time stamps tell instead.
        const uint64_t ms = transport_duration_ms(d.transport);
        if (ms > 0) d.info.length_ms = ms < uint64_t(INT32_MAX) ? int32_t(ms) : INT32_MAX;
    }
    init_decoder_tables(d);
    // What the host is told of the stream follows from the frames it will get.
    d.format = decide_frame_format(d);
    ready_buffers(d);
    d.info.sample_rate = d.format.output_rate;
    d.report.frame_samples = d.format.samples;
    if (d.time.sbr)
        std::snprintf(d.report.coding, sizeof d.report.coding,
                      "HE-AAC (SBR), %d Hz core, %d Hz output", int(d.format.core_rate),
                      int(d.format.output_rate));
    transport_set_frame_format(d.transport, d.format);
    if (d.transport.mode == stream_mode::mp4) describe_mp4(d);
    note_stream_facts(d);
    return open_result::ok;
}

void begin_open(decoder &d) {
    release_buffers(d);
    d.stream.frame_counter = 0;
    d.stream.selected_program_tag = -1;
    d.stream.end_of_data = true;
    reset_channel_config(d.channels);
    // No frame decoded yet: every channel of the first frame's layout starts from silence.
    d.layout = source_layout{};
    d.layout.matrix_mixdown_idx = -1;
    build_mixdown(d.layout, d.mix_plan);
    d.made_plan_key = -1;
    // A raw stream says nothing of its object type: decoded as it always was (Main's order
    // limit, long-term prediction's predictor data) until a program configuration tells.
    d.config = audio_config{};
    d.config.object_type = OBJECT_MAIN;
    d.config.sampling_index = 4;
    d.layouts.sampling_index = 4;
    d.format = core_frame_format(44100);
    build_window_info(d.layouts, 4);
    std::memset(&d.transport, 0, sizeof d.transport);
    std::memset(&d.report, 0, sizeof d.report);
    d.said_late_sbr = false;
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
    d.config.object_type = pce.profile + 1;
    d.config.object_type_known = true;
    d.config.sampling_index = pce.sampling_index;
    if (pce.sampling_index != d.layouts.sampling_index)
        build_window_info(d.layouts, pce.sampling_index);
    // A refused layout leaves the one in place.
    source_layout layout;
    if (!layout_from_program_config(pce, layout)) return -1;
    apply_program_layout(d.channels, layout);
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
