// One raw data block to a frame of interleaved 16-bit stereo sample pairs (the frame format's
// samples): the element loop, the spectral tools in their fixed order over the slots of the
// layout, synthesis, the time stage, the output stage and the PCM conversion. The blocks come
// from the stream's form (transport/) as access units, handed over by the stream driver.
#include <algorithm>
#include <cstring>

#include "concealment.h"
#include "decoder.h"
#include "filterbank/synthesis.h"
#include "output/channel_output.h"
#include "syntax/channel_element.h"
#include "tools/intensity.h"
#include "tools/ltp.h"
#include "tools/main_prediction.h"
#include "tools/mid_side.h"
#include "tools/noise_substitution.h"
#include "tools/tns.h"

namespace {

void skip_data_stream_element(bit_reader &br) {
    read_bits(br, 4); // element_instance_tag
    const bool align = read_bits(br, 1) != 0;
    int count = int(read_bits(br, 8));
    if (count == 255) count += int(read_bits(br, 8));
    if (align) byte_align(br);
    skip_bits(br, uint64_t(count) * 8);
}

// Every object type but Main reads ltp_data in ics_info (LC too, and a raw stream of unknown
// type), so only Main streams, which can never predict from the history, skip keeping it.
bool keeps_history(const decoder &d) {
    return syntax_object_type(d.config) != OBJECT_MAIN;
}

// How the history keeps long frames until a prediction reads it: as their spectra, decoded
// straight into the history's ring (no copy, and no second output of the synthesis; a
// prediction then runs a synthesis per kept frame), except in LTP streams, which predict often
// and keep the two windowed halves the output synthesis gives.
bool keeps_decoded_spectra(const decoder &d) {
    return keeps_history(d) && !d.full_ltp_history && syntax_object_type(d.config) != OBJECT_LTP;
}

// Reads a channel element into the slots the layout gives it and lists it among the frame's
// elements; answers 0 or -1.
int decode_channel_element(decoder &d, int id) {
    element_header h;
    if (read_element_header(d.br, id, h) < 0) return -1;
    channel_config &cc = d.channels;
    const int first = map_channel_element(cc, h.id, h.tag, h.common_window);
    if (first < 0) return -1;
    // Each element feeds its own slots, so a frame lists at most MAX_CHANNELS of them.
    frame_elements &fe = d.elements;
    fe.id[fe.count] = uint8_t(h.id);
    fe.first_slot[fe.count] = uint8_t(first);
    fe.count += 1;
    channel_state &ch = *d.buffers;
    prepare_slots(ch, cc.channel_count);
    channel_target targets[2];
    for (int c = 0; c < h.channels; ++c) {
        const int slot = c == 0 ? first : cc.slots[first].partner;
        slot_buffers &b = ch.slot[slot];
        b.coefs = keeps_decoded_spectra(d) ? ltp_next_spectrum(b.ltp) : b.spectral_coefs;
        targets[c] = {&ch.side[cc.slots[slot].info_index],
                      b.sfb_codebook,
                      b.scale_factors,
                      b.coefs,
                      &b.tns,
                      &b.ltp_frame,
                      &b.codebooks_read};
    }
    return read_channel_element(d.br, h, targets, d.layouts, syntax_object_type(d.config));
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
            if (decode_channel_element(d, id) < 0) return -1;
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
            const uint32_t program_changes = d.channels.program_changes;
            select_program_config(d, tag, d.current_pce);
            // Channels read before it were read with the band layout, or into the slots of the
            // layout, it replaced.
            if (channels_read && (d.layouts.sampling_index != sampling_index ||
                                  d.channels.program_changes != program_changes))
                return -1;
            break;
        }
        case ELEMENT_FIL: {
            // Its payloads belong to the channel element before it.
            const int last = d.elements.count - 1;
            read_fill_element(br, d.extensions, last, last >= 0 ? d.elements.id[last] : -1);
            break;
        }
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
    const int object_type = d.config.object_type;
    const bool main_prediction = uses_main_prediction(d.config);
    const bool history = keeps_history(d);
    const bool decoded_spectra = keeps_decoded_spectra(d);

    const int slots = cc.channel_count;
    // Channels that reach no output (an LFE) are not decoded further; a pair is decoded when
    // either of its channels is heard, since each uses the other's spectrum.
    bool run[MAX_CHANNELS] = {};
    for (int s = 0; s < slots; ++s) {
        const slot_record &rec = cc.slots[s];
        run[s] = rec.present && (channel_heard(d.mix_plan, s) ||
                                 (rec.is_cpe && channel_heard(d.mix_plan, rec.partner)));
    }

    // Stereo pass.
    for (int s = 0; s < slots; ++s) {
        const slot_record &rec = cc.slots[s];
        if (!run[s] || !rec.is_cpe || !rec.first_of_pair) continue;
        side_info &side = ch.side[rec.info_index];
        if (side.ms_mask_present == 0) continue;
        const window_info &info = window_info_for(d.layouts, side.window_sequence);
        if (side.ms_mask_present == 1)
            adjust_pair_codebooks(info, side.window_groups, side.ms_used,
                                  ch.slot[rec.partner].sfb_codebook);
        apply_mid_side(info, side.window_groups, side.ms_used, ch.slot[rec.partner].coefs,
                       ch.slot[s].coefs);
    }

    // Channel tool pass; slot 0 is finished before slot 1 starts.
    bool history_deferred[MAX_CHANNELS] = {};
    for (int s = 0; s < slots; ++s) {
        if (!run[s]) continue;
        auto [rec, buf, side, info] = view_slot(d, s);
        buf.window_shape[0] = side.window_shape[0];
        const int element_first = rec.is_cpe && !rec.first_of_pair ? rec.partner : s;
        // Backward-adaptive prediction comes after M/S and before noise substitution and
        // intensity.
        if (main_prediction)
            apply_main_prediction(
                buf.prediction, side.prediction, side.window_sequence == EIGHT_SHORT_SEQUENCE,
                d.layouts.long_info.band_tops[0], main_prediction_band_limit(sampling_index),
                buf.sfb_codebook, buf.coefs);
        // A channel without noise bands leaves the generator and the pair's seeds as they are;
        // the M/S adjustment turns noise bands into correlated ones and swaps the intensity
        // codebooks, so the codebooks read tell which of the tools have bands.
        if (buf.codebooks_read & (uint32_t(1) << NOISE_HCB))
            apply_noise_substitution(d.noise, ch.slot[element_first].noise_seeds, info,
                                     side.window_groups, buf.sfb_codebook, buf.scale_factors,
                                     buf.coefs);
        if (buf.codebooks_read & (uint32_t(1) << INTENSITY_HCB | uint32_t(1) << INTENSITY_HCB2))
            apply_intensity(rec.is_cpe && !rec.first_of_pair, info, side.window_groups,
                            buf.sfb_codebook, buf.scale_factors, ch.slot[rec.partner].coefs,
                            buf.coefs);
        if (!history) continue;
        if (d.full_ltp_history) {
            ltp_predict_and_update(d.scratch, info, side.window_sequence, buf.window_shape,
                                   buf.ltp_frame, buf.ltp, buf.coefs);
            continue;
        }
        if (buf.ltp_frame.ltp_data_present) {
            ltp_fold_history(d.scratch, buf.ltp);
            ltp_predict(d.scratch, info, side.window_sequence, buf.window_shape, buf.ltp_frame,
                        buf.ltp, buf.coefs);
        }
        // The history needs the synthesis of this spectrum, before temporal noise shaping (a
        // long frame has one window, most often without filters). The output synthesis gives
        // the halves of long frames only.
        const bool eight_short = side.window_sequence == EIGHT_SHORT_SEQUENCE;
        int filters = buf.tns.windows[0].n_filt;
        if (eight_short)
            for (int w = 1; w < 8; ++w) filters |= buf.tns.windows[w].n_filt;
        const bool shaped = filters != 0 && tns_changes_spectrum(buf.tns, side.max_sfb, info,
                                                                 sampling_index, object_type);
        if (decoded_spectra) {
            // The spectrum stays where it was decoded, in the history's ring; shaping works on
            // a copy.
            ltp_keep_decoded(buf.ltp, side.window_sequence, buf.window_shape, buf.coefs);
            if (shaped) {
                std::memcpy(buf.spectral_coefs, buf.coefs, sizeof buf.spectral_coefs);
                buf.coefs = buf.spectral_coefs;
            }
        } else if (shaped || eight_short) {
            ltp_keep_spectrum(buf.ltp, side.window_sequence, buf.window_shape, buf.coefs);
        } else {
            // Unshaped, the output synthesis below gives the halves the history needs.
            history_deferred[s] = true;
        }
    }

    // Temporal noise shaping of every channel at once: filters of different channels and
    // windows run side by side.
    tns_jobs jobs;
    jobs.count = 0;
    for (int s = 0; s < slots; ++s) {
        if (!run[s]) continue;
        auto [rec, buf, side, info] = view_slot(d, s);
        int offset = 0;
        const int windows = std::min(buf.tns.num_windows, info.num_windows);
        for (int w = 0; w < windows; ++w) {
            // Most windows carry no filter.
            if (buf.tns.windows[w].n_filt > 0)
                tns_add_window(jobs, buf.coefs + offset, side.max_sfb, info.band_tops[w],
                               info.is_long, buf.tns.windows[w], sampling_index, object_type,
                               s * 8 + w);
            offset += info.bins_per_window[w];
        }
    }
    tns_run_jobs(jobs);

    // Synthesis pass.
    for (int s = 0; s < slots; ++s) {
        if (!run[s]) continue;
        auto [rec, buf, side, info] = view_slot(d, s);
        ltp_kept_frame *kept = history_deferred[s] ? &ltp_keep_frame(buf.ltp) : nullptr;
        synthesize_frame(d.scratch, side.window_sequence, buf.window_shape, buf.coefs,
                         buf.overlap_buf, buf.time_out, kept ? kept->first : nullptr);
        if (kept) std::memcpy(kept->second, buf.overlap_buf, sizeof kept->second);
    }

    // Each channel's current shape becomes its previous one.
    for (int s = 0; s < slots; ++s)
        if (run[s]) advance_window_shape(ch.slot[s].window_shape);
}

// A frame in a layout other than the last frame's: the channels that were not in that layout, or
// were not decoded in it, start from silence; the mix-down follows the new layout.
void change_layout(decoder &d, const source_layout &layout) {
    bool fresh[MAX_CHANNELS];
    fresh_channels(d.layout, layout, fresh);
    channel_state &ch = *d.buffers;
    for (int c = 0; c < layout.channels; ++c) {
        if (!fresh[c] && channel_heard(d.mix_plan, c)) continue;
        slot_buffers &b = ch.slot[c];
        restart_channel(b);
        b.window_shape[0] = b.window_shape[1] = 0;
    }
    d.layout = layout;
    build_mixdown(layout, d.mix_plan);
    d.made_plan_key = -1;
    report_source_layout(d, layout, d.mix_plan);
}

// The plan for the frame's signals: the layout's, or, where the time stage made channels, the
// layout's with each made channel beside the one it was made from (built once for them).
const mixdown_plan &plan_for_signals(decoder &d, const time_signals &s) {
    if (s.made == 0) return d.mix_plan;
    const int32_t key = s.made << 8 | s.made_from[0];
    if (d.made_plan_key != key) {
        speaker positions[MAX_TIME_SIGNALS];
        const int n = time_signal_positions(d.layout, s, positions);
        build_mixdown(positions, n, d.layout.matrix_mixdown_idx, d.made_plan);
        d.made_plan_key = key;
    }
    return d.made_plan;
}

// The time stage, element by element, then the output stage and the interleaved 16-bit
// samples.
void write_pcm(decoder &d, int16_t *frame) {
    channel_state &ch = *d.buffers;
    time_signals signals;
    start_time_signals(signals, ch, d.mix_plan.channels);
    const frame_elements &fe = d.elements;
    for (int e = 0; e < fe.count; ++e) {
        const int first = fe.first_slot[e];
        const bool pair = fe.id[e] == ELEMENT_CPE;
        // Channels that reach no output (an LFE) are not decoded, so not passed on either.
        if (!channel_heard(d.mix_plan, first) &&
            !(pair && channel_heard(d.mix_plan, d.channels.slots[first].partner)))
            continue;
        const time_element te{e,
                              fe.id[e],
                              pair ? 2 : 1,
                              {first, pair ? d.channels.slots[first].partner : -1},
                              sbr_payload_of(d.extensions, e)};
        run_time_stage(d.time, te, ch, d.format, signals);
    }
    d.report.sbr_frames_damaged = d.time.bad_payloads;
    if (d.time.late_payloads > 0 && !d.said_late_sbr) {
        d.said_late_sbr = true;
        decoder_say(d, "SBR data met in a stream that opened without it: ignored, the stream "
                       "keeps its rate");
    }
    // Parametric stereo met after the open: the stream says so from here on.
    if (signals.made > 0 && !d.config.ps_present) {
        d.config.ps_present = true;
        report_source_layout(d, d.layout, d.mix_plan);
    }
    channels_to_pcm(signals.signal, plan_for_signals(d, signals), frame, d.format.samples);
}

// Decodes the raw data block at the bit reader's position; answers 0 or -1.
int decode_block(decoder &d, int16_t *frame) {
    start_frame_map(d.channels);
    d.elements.count = 0;
    reset_frame_extensions(d.extensions);
    if (decode_elements(d) < 0) return -1;
    // Most frames repeat the last frame's layout, which is then in place already.
    const bool repeated = frame_repeats_placed_layout(d.channels);
    source_layout layout;
    const frame_layout_result formed =
        repeated ? frame_layout_result::ok : frame_layout(d.channels, layout);
    if (formed == frame_layout_result::invalid) {
        decoder_say(d, "Channel configuration inconsistency");
        return -1;
    }
    // A block that runs past the bytes it may use is not delivered.
    if (bits_overrun(d.br)) return -1;
    if (formed == frame_layout_result::no_channels) {
        std::memset(frame, 0, 2 * size_t(d.format.samples) * sizeof(int16_t));
    } else {
        if (!repeated) {
            if (!same_layout(d.layout, layout)) change_layout(d, layout);
            mark_layout_placed(d.channels);
        }
        run_tools_and_synthesis(d);
        write_pcm(d, frame);
    }
    d.stream.frame_counter += 1;
    d.report.blocks_decoded += 1;
    byte_align(d.br);
    return 0;
}

} // namespace

int64_t read_block_elements(decoder &d, const access_unit &au) {
    bit_reader_init(d.br, au.data, au.size);
    d.br.pos = au.first_bit;
    start_frame_map(d.channels);
    d.elements.count = 0;
    reset_frame_extensions(d.extensions);
    if (decode_elements(d) < 0 || bits_overrun(d.br)) return -1;
    byte_align(d.br);
    return int64_t(d.br.pos);
}

int64_t decode_raw_block(decoder &d, const access_unit &au, int16_t *frame) {
    bit_reader_init(d.br, au.data, au.size);
    d.br.pos = au.first_bit;
    if (decode_block(d, frame) < 0) return -1;
    return int64_t(d.br.pos);
}
