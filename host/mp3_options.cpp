#include "mp3_options.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "plugins.h"

ht_encoder_settings mp3_settings_for(const mp3_choice &c, bool mono_source) {
    ht_encoder_settings s{sizeof(ht_encoder_settings), HT_RATE_VBR, 2, 2};
    if (c.bitrate > 0) {
        s.rate_control = HT_RATE_CBR;
        s.value = uint32_t(c.bitrate);
    } else if (c.abr > 0) {
        s.rate_control = HT_RATE_ABR;
        s.value = uint32_t(c.abr);
    } else if (c.vbr >= 0) {
        s.value = uint32_t(c.vbr);
    }
    s.channels = c.channels != 0 ? uint32_t(c.channels) : mono_source ? 1u : 2u;
    return s;
}

std::string describe_mp3_choice(const mp3_choice &c) {
    char rate[64];
    if (c.bitrate > 0)
        std::snprintf(rate, sizeof rate, "constant %d kbit/s (lame -b %d)", c.bitrate, c.bitrate);
    else if (c.abr > 0)
        std::snprintf(rate, sizeof rate, "average %d kbit/s (lame --abr %d)", c.abr, c.abr);
    else
        std::snprintf(rate, sizeof rate, "VBR quality %d (lame -V %d)", c.vbr >= 0 ? c.vbr : 2,
                      c.vbr >= 0 ? c.vbr : 2);
    const char *channels = c.channels == 1   ? "mono"
                           : c.channels == 2 ? "joint stereo"
                                             : "joint stereo, mono sources in mono";
    return std::string("MP3: ") + rate + ", " + channels;
}

uint32_t mp3_file_rate(const std::string &path) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    uint8_t h[10] = {};
    long at = 0;
    if (std::fread(h, 1, 10, f) == 10 && h[0] == 'I' && h[1] == 'D' && h[2] == '3')
        at = 10 + ((long(h[6] & 0x7f) << 21) | (long(h[7] & 0x7f) << 14) |
                   (long(h[8] & 0x7f) << 7) | long(h[9] & 0x7f));
    const bool read = std::fseek(f, at, SEEK_SET) == 0 && std::fread(h, 1, 4, f) == 4;
    std::fclose(f);
    if (!read || h[0] != 0xff || (h[1] & 0xe0) != 0xe0) return 0;
    static const uint32_t base[3] = {44100, 48000, 32000};
    const int version = (h[1] >> 3) & 3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int index = (h[2] >> 2) & 3;
    if (index == 3 || version == 1) return 0;
    return base[index] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
}

std::string resampling_note(uint32_t source_rate, uint32_t mp3_rate) {
    if (source_rate <= 48000 || mp3_rate == 0) return "";
    return std::to_string(source_rate) +
           " Hz is above MP3's 48000 Hz: the encoder resampled it to " + std::to_string(mp3_rate) +
           " Hz";
}

namespace {

uint32_t big32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

} // namespace

// Whether the encoder finished the MP3: its first frame is the Xing/LAME frame written last, and
// the byte count it records is the file's size. A write that failed at the very end (the
// output plug-in's close answers nothing) leaves either wrong.
bool mp3_complete(const std::string &path) {
    uint8_t head[64] = {};
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    const size_t n = std::fread(head, 1, sizeof head, f);
    struct stat st;
    const bool sized = ::fstat(fileno(f), &st) == 0;
    std::fclose(f);
    if (!sized || n < sizeof head || head[0] != 0xff || (head[1] & 0xe0) != 0xe0) return false;
    const bool mpeg1 = (head[1] & 0x18) == 0x18;
    const bool mono = (head[3] & 0xc0) == 0xc0;
    const bool crc = (head[1] & 1) == 0;
    const size_t at = 4 + (crc ? 2 : 0) + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    if (std::memcmp(head + at, "Xing", 4) != 0 && std::memcmp(head + at, "Info", 4) != 0)
        return false;
    const uint32_t flags = big32(head + at + 4);
    if (!(flags & 2)) return true;
    return big32(head + at + 8 + ((flags & 1) ? 4 : 0)) == uint64_t(st.st_size);
}

// Asks the output plug-in for the MP3 chosen, mono for a mono source unless --channels says.
void send_mp3_choice(const input_plugin &in, const output_plugin &out, const mp3_choice &c) {
    in_stream_report report;
    // The open names the layout of the stream's headers; an SBR stream's parametric stereo
    // shows only in the frames that carry it (from the first, or later), so its mono core
    // would lose the stereo it makes.
    const bool mono = input_report(in, report) && std::strcmp(report.source_layout, "mono") == 0 &&
                      std::strncmp(report.profile, "HE-AAC", 6) != 0;
    ht_encoder_settings settings = mp3_settings_for(c, mono);
    out.message(&settings, nullptr, HT_MSG_ENCODER_SETTINGS);
}
