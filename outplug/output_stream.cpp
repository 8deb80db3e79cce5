/*
 * Ties a stream's life to the feed's open flag: opening sets it last, writing lends the host's
 * buffer to the encoder, which pulls from it through the callback, and closing drains the feed
 * before clearing the flag.
 */
#include "outplug/output_stream.h"

#include "outplug/output_name.h"

#include <string>

int32_t output_open(pcm_feed &f, const encoder_binding &b, const wave_info *info,
                    const encoder_settings &settings) {
    // Must precede the clear, which would discard the old stream's carried bytes and its open
    // flag, leaving the old encoder unclosed.
    output_close(f, b);
    pcm_feed_clear(f);
    if (!b.ready || info == nullptr || info->file_name == nullptr) return 0;
    std::string output_name;
    if (!make_output_name(info->file_name, output_name)) return 0;

    const mpge_entries &e = b.entries;
    if (e.initialize_work() != 0) return 0;
    mpge_input_device_record record{};
    record.input = pcm_input_callback;
    record.total_bytes = -1;
    record.bits_per_sample = info->bits_per_sample;
    record.sample_rate = info->sample_rate;
    record.channels = info->channels;
    e.set_configure(MPGE_CONFIG_INPUT, MPGE_INPUT_USER_FUNCTION,
                    reinterpret_cast<uintptr_t>(&record));
    e.set_configure(MPGE_CONFIG_OUTPUT, MPGE_OUTPUT_FILE,
                    reinterpret_cast<uintptr_t>(output_name.c_str()));
    encoder_settings_apply(settings, e, info->channels);
    if (e.detect_configure() != 0) return 0;

    // Reached only once the encoder accepts, so after a failed open writes answer 0. 16-bit stereo
    // gives 2 * 16 / 8 = 4 bytes a frame.
    pcm_feed_start(f, int32_t(info->channels) * int32_t(info->bits_per_sample) / 8);
    return 1;
}

int32_t output_write(pcm_feed &f, const encoder_binding &b, const void *pcm, int32_t bytes) {
    if (!b.ready) return 0;
    return pcm_feed_write(f, b.entries.process_frame, pcm, bytes);
}

void output_close(pcm_feed &f, const encoder_binding &b) {
    if (!f.open) return;
    if (b.ready) {
        // The carried bytes leave through process_frame, so this comes before close_coder.
        pcm_feed_drain(f, b.entries.process_frame);
        b.entries.close_coder();
        b.entries.end_coder();
    }
    f.open = 0;
}
