/*
 * Turns the bits of an AudioSpecificConfig into an asc_config, then maps that onto the decoder's
 * audio_config. The parser reads object type, rate and channels in stream order, unwraps an SBR or
 * PS layer to reach the AAC core, reads the core's own fields, and last probes for a trailing sync
 * extension. Every read advances one bit_reader, so the order of reads is the format itself.
 * audio_config_from_asc relies on the fields of a parse that answered ok.
 */
#include "transport/audio_specific_config.h"

#include <cstdio>
#include <cstring>

#include "bit_reader.h"

namespace {

// Frequencies of sampling_frequency_index 0 to 12 (13 and 14 are reserved, 15 is explicit).
constexpr uint32_t index_rates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                      22050, 16000, 12000, 11025, 8000,  7350};

// Five bits, with 31 as an escape to six more: type 42 is sent as 31 followed by 10, and the
// largest result is 95.
int32_t read_object_type(bit_reader &br) {
    int32_t t = int32_t(read_bits(br, 5));
    if (t == 31) t = 32 + int32_t(read_bits(br, 6));
    return t;
}

// Reads the index and, for 15, the explicit 24-bit frequency; answers 0 for a reserved index.
uint32_t read_rate(bit_reader &br) {
    const uint32_t index = read_bits(br, 4);
    // An explicit frequency may itself be 0, so a caller sees the same 0 as for a reserved index.
    if (index == 15) return read_bits(br, 24);
    return index < 13 ? index_rates[index] : 0;
}

bool is_aac_core(int32_t t) {
    return t >= 1 && t <= 4;
}

// Lets a caller report and return in one statement; `why` may be null or of size 0, and a long
// line is cut to fit.
asc_result say(char *why, size_t why_size, asc_result r, const char *line) {
    if (why && why_size) std::snprintf(why, why_size, "%s", line);
    return r;
}

} // namespace

int32_t sampling_index_for_rate(uint32_t rate) {
    // Stops at 12 entries because 7350 Hz has no band tables of its own: it falls through every
    // bound below and gets index 11, as 8000 does.
    for (int32_t i = 0; i < 12; ++i)
        if (rate == index_rates[i]) return i;
    static const uint32_t lower_bounds[11] = {92017, 75132, 55426, 46009, 37566, 27713,
                                              23004, 18783, 13856, 11502, 9391};
    // The bounds descend, so the first one reached decides: 40000 is below 46009 but not below
    // 37566, which gives index 4, the tables of 44100.
    for (int32_t i = 0; i < 11; ++i)
        if (rate >= lower_bounds[i]) return i;
    return 11;
}

const char *audio_object_type_name(int32_t t) {
    switch (t) {
    case 1:
        return "AAC Main";
    case 2:
        return "AAC LC";
    case 3:
        return "AAC SSR";
    case 4:
        return "AAC LTP";
    case 5:
        return "HE-AAC (SBR)";
    case 6:
        return "AAC Scalable";
    case 17:
        return "ER AAC LC";
    case 19:
        return "ER AAC LTP";
    case 20:
        return "ER AAC Scalable";
    case 22:
        return "ER BSAC";
    case 23:
        return "ER AAC LD";
    case 29:
        return "HE-AAC v2 (PS)";
    case 34:
        return "MPEG Layer-3";
    case 36:
        return "ALS";
    case 39:
        return "ER AAC ELD";
    case 42:
        return "USAC (xHE-AAC)";
    default:
        return "";
    }
}

asc_result read_audio_specific_config(const uint8_t *data, size_t size, asc_config &cfg, char *why,
                                      size_t why_size) {
    std::memset(&cfg, 0, sizeof cfg);
    if (why && why_size) why[0] = '\0';
    if (size == 0 || size > ASC_MAX_BYTES)
        return say(why, why_size, asc_result::damaged, "AudioSpecificConfig of a bad size");
    // The reader runs over this copy, so pce_bit and bits_used are positions in cfg.bytes and stay
    // valid after `data` is gone.
    std::memcpy(cfg.bytes, data, size);
    cfg.size = uint32_t(size);
    bit_reader br;
    bit_reader_init(br, cfg.bytes, size);

    int32_t type = read_object_type(br);
    // Under type 5 or 29 this first rate is still the core's; the output rate follows the channel
    // configuration. Indexes 7 and then 4 mean a 22050 Hz core with 44100 Hz output.
    uint32_t rate = read_rate(br);
    cfg.channel_config = int32_t(read_bits(br, 4));
    if (type == 5 || type == 29) {
        cfg.he_aac = true;
        cfg.parametric_stereo = type == 29;
        cfg.explicit_hierarchy = true;
        cfg.extension_rate = read_rate(br);
        type = read_object_type(br);
        if (type == 22) read_bits(br, 4); // extensionChannelConfiguration
    }
    if (!is_aac_core(type)) {
        const char *name = audio_object_type_name(type);
        // Must come before the type is named: bits past the end read as zeros, so a cut
        // configuration would otherwise be reported as an unknown object type.
        if (bits_overrun(br))
            return say(why, why_size, asc_result::damaged, "AudioSpecificConfig is truncated");
        // Both formats take the same arguments; the second prints the empty name through its
        // leading %s.
        if (why && why_size)
            std::snprintf(why, why_size,
                          name[0] ? "%s (object type %d) is not decoded"
                                  : "%sobject type %d is not AAC",
                          name, int(type));
        return asc_result::unsupported;
    }
    if (rate == 0)
        return say(why, why_size, asc_result::damaged,
                   "AudioSpecificConfig has a reserved or zero sampling rate");
    cfg.object_type = type;
    cfg.sample_rate = rate;
    cfg.sampling_index = sampling_index_for_rate(rate);

    // GASpecificConfig
    const bool frame_length_960 = read_bit(br) != 0;
    cfg.depends_on_core_coder = read_bit(br) != 0;
    if (cfg.depends_on_core_coder) read_bits(br, 14); // coreCoderDelay
    const bool extension_flag = read_bit(br) != 0;
    if (cfg.channel_config == 0) {
        cfg.pce_bit = uint32_t(br.pos);
        read_program_config(br, cfg.pce);
        cfg.has_pce = true;
    }
    if (extension_flag) read_bit(br); // extensionFlag3 (the resilience flags are ER only)
    if (bits_overrun(br))
        return say(why, why_size, asc_result::damaged, "AudioSpecificConfig is truncated");
    if (frame_length_960)
        return say(why, why_size, asc_result::unsupported,
                   "960-sample frames (frameLengthFlag 1) are not decoded");

    // Set before the probe below, which consumes bits even when no extension is there; only an
    // extension read whole moves it on.
    cfg.bits_used = uint32_t(br.pos);
    // Backward-compatible signalling of SBR after the core's configuration.
    if (!cfg.he_aac && bits_left(br) >= 16 && read_bits(br, 11) == 0x2B7) {
        const int32_t extension = read_object_type(br);
        // Set before the SBR flag is read, so an extension whose flag is 0 still counts as a
        // statement that SBR is absent.
        cfg.sync_extension = extension == 5;
        if (extension == 5 && read_bit(br)) {
            cfg.he_aac = true;
            cfg.extension_rate = read_rate(br);
            if (bits_left(br) >= 12 && read_bits(br, 11) == 0x548 && read_bit(br))
                cfg.parametric_stereo = true;
        }
        if (bits_overrun(br)) { // a cut extension only loses the SBR fact
            cfg.sync_extension = false;
            cfg.he_aac = false;
            cfg.parametric_stereo = false;
            cfg.extension_rate = 0;
        } else if (cfg.sync_extension) {
            cfg.bits_used = uint32_t(br.pos);
        }
    }
    return asc_result::ok;
}

void audio_config_from_asc(const asc_config &a, audio_config &config) {
    config.object_type = a.object_type;
    config.object_type_known = true;
    config.sampling_index = a.sampling_index;
    config.channel_configuration = a.channel_config;
    config.signalling = a.explicit_hierarchy ? extension_signalling::hierarchical
                        : a.sync_extension   ? extension_signalling::backward_compatible
                                             : extension_signalling::implicit;
    config.sbr_present = a.he_aac;
    config.ps_present = a.parametric_stereo;
    // PS implies SBR here, so it is tested first and OBJECT_PS replaces OBJECT_SBR.
    config.extension_object_type = !a.he_aac ? 0 : a.parametric_stereo ? OBJECT_PS : OBJECT_SBR;
    config.extension_rate = int32_t(a.extension_rate <= INT32_MAX ? a.extension_rate : 0);
    // Clears the count a previous configuration may have left; channel configurations other than 0
    // carry no program.
    config.program_count = 0;
    if (a.has_pce) {
        config.program_count = 1;
        config.programs[0] = a.pce;
    }
}
