// The input plug-in's exports: the host opens an AAC file, pulls PCM out of it eight frames at a
// time, asks for its description, and closes it. One stream per process.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/plugin_protocol.h"
#include "decoder.h"
#include "platform/message_box.h"
#include "transport/mp4_chapters.h"
#include "wave_pull.h"

namespace {

decoder the_decoder; // the process's one stream
wave_pull the_pull;  // its frames on their way to the host's buffers

void copy_text(void *buffer, const char *text) {
    std::strcpy(static_cast<char *>(buffer), text);
}

} // namespace

HT_EXPORT int32_t HT_CALL ht_in_open(const char *path) {
    reset_wave_pull(the_pull);
    switch (decoder_open(the_decoder, path)) {
    case open_result::ok:
        return 1;
    case open_result::cannot_open:
        decoder_say(the_decoder, "Error: Cannot open input file");
        the_decoder.report.end_reason = IN_END_REFUSED;
        return 0;
    case open_result::no_memory:
    case open_result::not_aac:
    case open_result::unsupported:
        break;
    }
    return 0;
}

HT_EXPORT void HT_CALL ht_in_close(void) {
    reset_wave_pull(the_pull);
    decoder_close(the_decoder);
}

HT_EXPORT void HT_CALL ht_in_seek(int32_t) {}

HT_EXPORT int32_t HT_CALL ht_in_access_title(int32_t, int32_t) {
    return 0;
}

HT_EXPORT int32_t HT_CALL ht_in_get_wave_image(void *dest, uint32_t *bytes_out) {
    uint32_t count = 0;
    const int32_t result =
        pull_wave(the_decoder, the_pull, static_cast<uint8_t *>(dest), HT_IN_MAX_CALL_BYTES, count);
    if (bytes_out) *bytes_out = count;
    return result;
}

// Not part of the host protocol: plughost asks what was concealed and why the stream ended. The
// Windows DLL keeps exactly the host application's exports.
#if !defined(_WIN32)
HT_EXPORT int32_t HT_CALL ht_in_get_report(in_stream_report *report) {
    if (!report) return 0;
    *report = the_decoder.report;
    if (the_decoder.reader) {
        const file_reader &r = *the_decoder.reader;
        const uint64_t at = transport_position(the_decoder.transport, r);
        if (report->end_offset == 0) report->end_offset = at < r.size ? at : r.size;
        report->bytes_left = r.size > report->end_offset ? r.size - report->end_offset : 0;
        report->lost_packets = transport_lost_packets(the_decoder.transport);
    }
    complete_stream_facts(the_decoder, *report);
    return 1;
}

// Not part of the host protocol either: plughost lists an MP4 file's chapters and writes them
// into its MP3s. Asked before the first ht_in_get_wave_image (it reads the file beside the
// decoder's window).
HT_EXPORT int32_t HT_CALL ht_in_get_chapters(in_chapter_list *list) {
    if (!list) return 0;
    list->count = 0;
    list->form = IN_CHAPTERS_NONE;
    list->length = 0;
    list->problem[0] = '\0';
    if (the_decoder.reader && the_decoder.transport.mode == stream_mode::mp4)
        mp4_read_chapters(the_decoder.transport.mp4.reader, the_decoder.format, *list);
    return 1;
}
#endif

HT_EXPORT int32_t HT_CALL ht_plugin_message(void *buffer, uint32_t *param, uint32_t code) {
    const stream_info &info = the_decoder.info;
    switch (code) {
    case HT_MSG_INITIALISE:
    case HT_MSG_FINALISE:
        return 1;
    case HT_MSG_CONFIGURE:
        platform_message_box(nullptr, "No configuratin.", "inplug.dll");
        return 1;
    case HT_MSG_DESCRIPTION:
        if (!buffer) return 0;
        if (info.sample_rate != 0)
            std::sprintf(static_cast<char *>(buffer), "frequency = %d\nchannels = %d",
                         int(info.sample_rate), int(info.channels));
        else
            copy_text(buffer, "");
        return 1;
    case HT_MSG_DESCRIPTION_2:
    case HT_MSG_DESCRIPTION_3:
        if (!buffer) return 0;
        copy_text(buffer, "");
        return 1;
    case HT_MSG_WAVE_FORMAT: {
        if (!buffer) return 0;
        // Exactly 40 bytes, whatever the build's pointer size: the name pointer stays 0.
        uint8_t record[HT_WAVE_INFO_WIRE_BYTES] = {};
        const uint16_t channels = uint16_t(info.channels);
        const uint16_t bits = 16;
        const uint32_t rate = uint32_t(info.sample_rate);
        const uint32_t seconds = uint32_t(info.length_ms / 1000);
        const uint32_t block = 40960;
        std::memcpy(record + 0, &channels, 2);
        std::memcpy(record + 2, &bits, 2);
        std::memcpy(record + 4, &rate, 4);
        std::memcpy(record + 16, &seconds, 4);
        std::memcpy(record + 20, &block, 4);
        std::memcpy(buffer, record, sizeof record);
        return 1;
    }
    case HT_MSG_NUMBER: {
        if (!buffer) return 0;
        const uint32_t value = 2324;
        std::memcpy(buffer, &value, 4);
        return 1;
    }
    case HT_MSG_EXTENSION:
        if (!buffer) return 0;
        copy_text(buffer, "aac");
        return 1;
    case HT_MSG_NAME:
        if (!buffer) return 0;
        copy_text(buffer, "MPEG2-AAC");
        return 1;
    default:
        (void)param;
        return 0;
    }
}
