#include "transport/foreign_content.h"

#include <cstring>

namespace {

// Kilobits per second by version row (MPEG-1, MPEG-2/2.5), layer (I, II, III) and index 1..14.
constexpr uint16_t mpeg_bitrates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
};

constexpr uint32_t mpeg_rates[3] = {44100, 48000, 32000};

struct mpeg_frame {
    int version; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    int layer;   // 1, 2 or 3
    int rate_index;
    size_t length; // 0: free format
};

// An MPEG audio (layer I to III) frame header at p. ADTS shares the sync word but has layer 0,
// so it never passes.
bool mpeg_header(const uint8_t *p, size_t n, mpeg_frame &f) {
    if (n < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    f.version = (p[1] >> 3) & 3;
    const int layer_bits = (p[1] >> 1) & 3;
    const int bitrate_index = p[2] >> 4;
    f.rate_index = (p[2] >> 2) & 3;
    if (f.version == 1 || layer_bits == 0 || bitrate_index == 15 || f.rate_index == 3) return false;
    f.layer = 4 - layer_bits;
    const bool mpeg1 = f.version == 3;
    const uint32_t rate = mpeg_rates[f.rate_index] >> (mpeg1 ? 0 : f.version == 2 ? 1 : 2);
    const uint32_t kbps = mpeg_bitrates[mpeg1 ? 0 : 1][f.layer - 1][bitrate_index];
    const uint32_t padding = (p[2] >> 1) & 1;
    if (kbps == 0) {
        f.length = 0;
    } else if (f.layer == 1) {
        f.length = (12 * kbps * 1000 / rate + padding) * 4;
    } else {
        const uint32_t factor = f.layer == 3 && !mpeg1 ? 72 : 144;
        f.length = factor * kbps * 1000 / rate + padding;
    }
    return true;
}

// A run of MPEG audio frames: a header whose length leads to a like one (or to the end of the
// bytes at hand, for a file of one frame).
const char *mpeg_audio_kind(const uint8_t *p, size_t n) {
    mpeg_frame first;
    if (!mpeg_header(p, n, first) || first.length == 0) return nullptr;
    if (first.length < n) {
        mpeg_frame next;
        if (!mpeg_header(p + first.length, n - first.length, next) ||
            next.version != first.version || next.layer != first.layer ||
            next.rate_index != first.rate_index)
            return nullptr;
    }
    static const char *const names[] = {"MPEG audio layer I", "MPEG audio layer II", "MP3"};
    return names[first.layer - 1];
}

bool starts_with(const uint8_t *p, size_t n, const char *magic, size_t at = 0) {
    const size_t len = std::strlen(magic);
    return n >= at + len && std::memcmp(p + at, magic, len) == 0;
}

} // namespace

const char *foreign_content_kind(const uint8_t *p, size_t n) {
    if (p == nullptr) return nullptr;
    struct magic {
        const char *bytes;
        size_t at;
        const char *kind;
    };
    static const magic magics[] = {
        {"WAVE", 8, "WAV"},       {"OggS", 0, "Ogg"},     {"fLaC", 0, "FLAC"},
        {"AIFF", 8, "AIFF"},      {"AIFC", 8, "AIFF"},    {"\x1A\x45\xDF\xA3", 0, "Matroska/WebM"},
        {"\x30\x26\xB2\x75", 0, "WMA/ASF"}, {"MAC ", 0, "Monkey's Audio"},
        {"wvpk", 0, "WavPack"},   {"#!AMR", 0, "AMR"},    {"MThd", 0, "MIDI"},
        {"caff", 0, "CAF"},       {".snd", 0, "Sun audio"}, {"%PDF", 0, "PDF"},
        {"\x89PNG", 0, "PNG"},    {"PK\x03\x04", 0, "a ZIP archive"},
    };
    for (const magic &m : magics)
        if (starts_with(p, n, m.bytes, m.at) &&
            (m.at != 8 || starts_with(p, n, "RIFF") || starts_with(p, n, "RF64") ||
             starts_with(p, n, "FORM")))
            return m.kind;
    if (starts_with(p, n, "RIFF")) return "a RIFF file";
    if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return "JPEG";
    return mpeg_audio_kind(p, n);
}
