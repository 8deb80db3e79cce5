#include "encoder/encoder_session.h"

#include <cstdarg>
#include <cstring>
#include <lame/lame.h>

namespace {

// LAME's diagnostics would go to the host's standard error; the results say enough.
void quiet_report(const char *, va_list) {}

// Zero bytes count as success, because LAME buffers input and may have no output ready for a
// frame.
bool write_bytes(FILE *file, const uint8_t *data, size_t n) {
    if (n == 0) return true;
    return std::fwrite(data, 1, n, file) == n && std::ferror(file) == 0;
}

void release_encoder(encoder_session &s) {
    // The two pointers are tested separately: after session_close the file is gone but the encoder
    // is still held.
    if (s.lame != nullptr) lame_close(s.lame);
    s.lame = nullptr;
    if (s.file != nullptr) std::fclose(s.file);
    s.file = nullptr;
}

bool supported_input(const mpge_input_device_record &r) {
    // The upper limit on the rate keeps it representable as the int that session_detect passes to
    // LAME.
    return r.input != nullptr && (r.bits_per_sample == 8 || r.bits_per_sample == 16) &&
           (r.channels == 1 || r.channels == 2) && r.sample_rate > 0 &&
           r.sample_rate <= 0x7fffffffu;
}

} // namespace

void session_reset(encoder_session &s) {
    release_encoder(s);
    s.input = {};
    s.control = rate_control::vbr;
    s.rate = 2;
    s.encode_mode = MPGE_MODE_JOINT;
    s.input_set = 0;
    s.output_name.clear();
    s.output_set = 0;
    s.request_bytes = 0;
    s.failed = MPGE_OK;
}

int32_t session_set_configure(encoder_session &s, uint32_t mode, uintptr_t sub, uintptr_t value) {
    if (mode == MPGE_CONFIG_INPUT && sub == MPGE_INPUT_USER_FUNCTION) {
        if (value == 0) return MPGE_BAD_CONFIG;
        std::memcpy(&s.input, reinterpret_cast<const void *>(value), sizeof s.input);
        s.input_set = 1;
    } else if (mode == MPGE_CONFIG_OUTPUT && sub == MPGE_OUTPUT_FILE) {
        if (value == 0) return MPGE_BAD_CONFIG;
        s.output_name = reinterpret_cast<const char *>(value);
        s.output_set = 1;
    } else if (mode == MPGE_CONFIG_ENCODE_MODE) {
        if (sub > MPGE_MODE_JOINT) return MPGE_BAD_CONFIG;
        s.encode_mode = uint32_t(sub);
    } else if (mode == MPGE_CONFIG_VBR) {
        if (sub > 9) return MPGE_BAD_CONFIG;
        s.control = rate_control::vbr;
        s.rate = uint32_t(sub);
    } else if (mode == MPGE_CONFIG_BITRATE || mode == MPGE_CONFIG_ABR) {
        if (sub < 8 || sub > 320) return MPGE_BAD_CONFIG;
        s.control = mode == MPGE_CONFIG_BITRATE ? rate_control::cbr : rate_control::abr;
        s.rate = uint32_t(sub);
    }
    // Other modes and sub-values are accepted and have no effect.
    return MPGE_OK;
}

int32_t session_get_configure(const encoder_session &s, uint32_t mode, void *value) {
    if (value == nullptr) return MPGE_BAD_CONFIG;
    if (mode == MPGE_CONFIG_INPUT) {
        if (!s.input_set) return MPGE_BAD_CONFIG;
        std::memcpy(value, &s.input, sizeof s.input);
        return MPGE_OK;
    }
    if (mode == MPGE_CONFIG_OUTPUT) {
        if (!s.output_set) return MPGE_BAD_CONFIG;
        const char *name = s.output_name.c_str();
        // Stores the pointer itself, not the text, at value.
        std::memcpy(value, &name, sizeof name);
        return MPGE_OK;
    }
    return MPGE_UNKNOWN_MODE;
}

int32_t session_detect(encoder_session &s) {
    release_encoder(s);
    s.failed = MPGE_OK;
    if (!s.input_set || !s.output_set || s.output_name.empty() || !supported_input(s.input))
        return MPGE_BAD_CONFIG;

    lame_global_flags *lame = lame_init();
    if (lame == nullptr) return MPGE_ENCODE_ERROR;
    lame_set_errorf(lame, quiet_report);
    lame_set_debugf(lame, quiet_report);
    lame_set_msgf(lame, quiet_report);
    lame_set_in_samplerate(lame, int(s.input.sample_rate));
    lame_set_num_channels(lame, int(s.input.channels));
    // One input channel stays mono; two are mixed to one only when mono is asked for.
    lame_set_mode(lame, s.input.channels == 1 || s.encode_mode == MPGE_MODE_MONO ? MONO
                        : s.encode_mode == MPGE_MODE_STEREO                      ? STEREO
                                                                                 : JOINT_STEREO);
    // As the lame command line's -V, -b and --abr set them.
    switch (s.control) {
    case rate_control::vbr:
        lame_set_VBR(lame, vbr_default);
        lame_set_VBR_quality(lame, float(s.rate));
        break;
    case rate_control::cbr:
        lame_set_VBR(lame, vbr_off);
        lame_set_brate(lame, int(s.rate));
        break;
    case rate_control::abr:
        lame_set_VBR(lame, vbr_abr);
        lame_set_VBR_mean_bitrate_kbps(lame, int(s.rate));
        break;
    }
    // The Xing/LAME tag carries the frame count, encoder delay and padding for exact length.
    lame_set_bWriteVbrTag(lame, 1);
    lame_set_write_id3tag_automatic(lame, 0);
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        return MPGE_BAD_CONFIG;
    }

    // Created only once the format is known to be encodable, so a refused format leaves no file.
    FILE *file = std::fopen(s.output_name.c_str(), "wb");
    if (file == nullptr) {
        lame_close(lame);
        return MPGE_FILE_ERROR;
    }
    // Unbuffered: a failing write (a full disk) is seen by the frame that makes it.
    std::setvbuf(file, nullptr, _IONBF, 0);
    s.lame = lame;
    s.file = file;
    s.request_bytes = s.input.channels * (s.input.bits_per_sample / 8);
    return MPGE_OK;
}

void convert_input_samples(const uint8_t *raw, uint32_t bits, size_t count, int16_t *pcm) {
    // Widening maps 0 to -32768, 128 to 0 and 255 to 32512, so the result always fits in 16 bits.
    if (bits == 8) {
        // 8-bit PCM is unsigned with its zero at 128.
        for (size_t i = 0; i < count; ++i) pcm[i] = int16_t((int(raw[i]) - 128) * 256);
    } else {
        // Joins the low byte first whatever the machine's byte order: 0x34, 0x12 become 0x1234.
        for (size_t i = 0; i < count; ++i)
            pcm[i] = int16_t(uint16_t(raw[2 * i] | (uint16_t(raw[2 * i + 1]) << 8)));
    }
}

int32_t session_process_frame(encoder_session &s) {
    if (s.lame == nullptr || s.file == nullptr) return MPGE_BAD_STATE;
    if (s.failed != MPGE_OK) return s.failed;
    // One sample frame per request: the input function pads a request it cannot fill with
    // silence, so a whole frame asked for at the end of the stream would hand LAME samples the
    // source never had, and the LAME tag would count them. A sample frame is never cut, and the
    // first request that finds nothing ends the input where the source ends.
    const uint32_t step = s.request_bytes;
    uint32_t frames = 0;
    while (frames < MPGE_FRAME_SAMPLES && s.input.input(s.raw + frames * step, step) == 0) ++frames;
    if (frames == 0) return MPGE_END_OF_INPUT;

    convert_input_samples(s.raw, s.input.bits_per_sample, frames * s.input.channels, s.pcm);
    int n =
        s.input.channels == 2
            ? lame_encode_buffer_interleaved(s.lame, s.pcm, int(frames), s.mp3, int(sizeof s.mp3))
            : lame_encode_buffer(s.lame, s.pcm, s.pcm, int(frames), s.mp3, int(sizeof s.mp3));
    if (n < 0)
        s.failed = MPGE_ENCODE_ERROR;
    else if (!write_bytes(s.file, s.mp3, size_t(n)))
        s.failed = MPGE_FILE_ERROR;
    return s.failed;
}

int32_t session_close(encoder_session &s) {
    if (s.lame == nullptr || s.file == nullptr) return MPGE_BAD_STATE;
    // A failed session is still flushed, tagged and closed, but the earliest error remains the
    // answer.
    int32_t result = s.failed;
    int n = lame_encode_flush(s.lame, s.mp3, int(sizeof s.mp3));
    if (n < 0) {
        if (result == MPGE_OK) result = MPGE_ENCODE_ERROR;
    } else if (!write_bytes(s.file, s.mp3, size_t(n)) && result == MPGE_OK) {
        result = MPGE_FILE_ERROR;
    }
    // LAME left an empty frame at the start of the file (no ID3v2 tag precedes it); the final
    // tag replaces it.
    size_t tag = lame_get_lametag_frame(s.lame, s.mp3, sizeof s.mp3);
    // LAME answers the size it needs when the buffer is too small, so a larger value means no tag
    // was copied.
    if (tag > 0 && tag <= sizeof s.mp3) {
        bool ok = std::fseek(s.file, 0, SEEK_SET) == 0 && write_bytes(s.file, s.mp3, tag);
        if (!ok && result == MPGE_OK) result = MPGE_FILE_ERROR;
    }
    if (std::fclose(s.file) != 0 && result == MPGE_OK) result = MPGE_FILE_ERROR;
    // Makes further frame or close calls answer MPGE_BAD_STATE; the encoder itself is released by
    // the next reset or detect.
    s.file = nullptr;
    return result;
}
