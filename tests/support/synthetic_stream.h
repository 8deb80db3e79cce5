// Small hand-built AAC streams: every raw data block holds one single channel element or one
// channel pair element whose channel streams carry no bands (max_sfb 0), so they decode to
// silence; enough to exercise framing, headers and the plug-in's exports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bit_writer.h"

// One raw data block: SCE (channels 1) or CPE without common window (channels 2), then END.
inline void put_silent_block(bit_writer &w, int channels, int global_gain = 100) {
    auto put_ics = [&](void) {
        w.put(uint32_t(global_gain), 8);
        w.put(0, 1), w.put(0, 2), w.put(0, 1), w.put(0, 6), w.put(0, 1);  // ics_info, max_sfb 0
        w.put(0, 1), w.put(0, 1), w.put(0, 1);  // no pulse, TNS or gain control data
    };
    if (channels == 1) {
        w.put(0, 3), w.put(0, 4);
        put_ics();
    } else {
        w.put(1, 3), w.put(0, 4), w.put(0, 1);
        put_ics();
        put_ics();
    }
    w.put(7, 3);
    w.align();
}

inline std::vector<uint8_t> silent_block_bytes(int channels) {
    bit_writer w;
    put_silent_block(w, channels);
    return w.bytes;
}

// An ADTS stream of `frames` frames in the 56-bit layout (or 58 with `emphasis_layout`).
inline std::vector<uint8_t> silent_adts(int frames, int channels, int sampling_index = 4,
                                        bool emphasis_layout = false) {
    bit_writer w;
    const std::vector<uint8_t> block = silent_block_bytes(channels);
    for (int f = 0; f < frames; ++f) {
        const int header_bits = emphasis_layout ? 58 : 56;
        const int length = int((header_bits + block.size() * 8 + 7) / 8);
        w.put(0xFFF, 12), w.put(0, 1), w.put(0, 2), w.put(1, 1), w.put(1, 2);
        w.put(uint32_t(sampling_index), 4), w.put(0, 1), w.put(uint32_t(channels), 3);
        w.put(0, 1), w.put(0, 1);
        if (emphasis_layout) w.put(0, 2);
        w.put(0, 1), w.put(0, 1), w.put(uint32_t(length), 13), w.put(0x7FF, 11), w.put(0, 2);
        for (uint8_t b : block) w.put(b, 8);
        w.align();
    }
    return w.bytes;
}

inline std::vector<uint8_t> silent_raw(int frames, int channels) {
    std::vector<uint8_t> out;
    const std::vector<uint8_t> block = silent_block_bytes(channels);
    for (int f = 0; f < frames; ++f) out.insert(out.end(), block.begin(), block.end());
    return out;
}

inline std::string write_temp_file(const std::string &name, const std::vector<uint8_t> &bytes) {
    std::string path = std::string("/tmp/aacplug_test_") + name;
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}
