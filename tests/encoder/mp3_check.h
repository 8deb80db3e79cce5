// Test helpers shared by the encoder library's and the output plug-in's tests: generated PCM,
// decoding an MP3 file with the ffmpeg command-line tool, and comparing the result.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace mp3_check {

// A sine per channel (the channels a fifth apart), interleaved 16-bit samples.
inline std::vector<int16_t> make_sine(int rate, int channels, double seconds, double amplitude) {
    size_t frames = size_t(rate * seconds);
    std::vector<int16_t> pcm(frames * size_t(channels));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            pcm[i * size_t(channels) + size_t(c)] = int16_t(
                std::lround(amplitude * 32767.0 *
                            std::sin(2.0 * M_PI * (440.0 * (1.0 + 0.5 * c)) * double(i) / rate)));
    return pcm;
}

// The samples as PCM bytes: 16-bit little-endian signed, or 8-bit unsigned (the top byte).
inline std::vector<uint8_t> to_bytes(const std::vector<int16_t> &pcm, int bits) {
    std::vector<uint8_t> out;
    out.reserve(pcm.size() * size_t(bits / 8));
    for (int16_t s : pcm) {
        if (bits == 8) {
            out.push_back(uint8_t((s >> 8) + 128));
        } else {
            out.push_back(uint8_t(uint16_t(s) & 0xff));
            out.push_back(uint8_t(uint16_t(s) >> 8));
        }
    }
    return out;
}

// What PCM an 8-bit round trip keeps of the samples.
inline std::vector<int16_t> as_8bit(const std::vector<int16_t> &pcm) {
    std::vector<int16_t> out(pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i) out[i] = int16_t((pcm[i] >> 8) * 256);
    return out;
}

struct decoded {
    bool ok = false;
    int sample_rate = 0;
    int channels = 0;
    std::vector<int16_t> pcm; // interleaved
    size_t frames() const { return channels > 0 ? pcm.size() / size_t(channels) : 0; }
};

inline std::string run(const std::string &command) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// Writes interleaved 16-bit samples as a WAV file.
inline bool write_wav(const std::string &path, const std::vector<int16_t> &pcm, int rate,
                      int channels) {
    std::vector<uint8_t> bytes = to_bytes(pcm, 16);
    auto le = [](std::string &out, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
    };
    std::string head = "RIFF";
    le(head, uint32_t(36 + bytes.size()), 4);
    head += "WAVEfmt ";
    le(head, 16, 4);
    le(head, 1, 2);
    le(head, uint32_t(channels), 2);
    le(head, uint32_t(rate), 4);
    le(head, uint32_t(rate * channels * 2), 4);
    le(head, uint32_t(channels * 2), 2);
    le(head, 16, 2);
    head += "data";
    le(head, uint32_t(bytes.size()), 4);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
              std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// The whole file's bytes ("" when it cannot be read).
inline std::string slurp(const std::string &path) {
    std::string out;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

// Decodes with ffmpeg (which drops the encoder delay and padding the LAME tag records).
inline decoded decode_mp3(const std::string &path) {
    decoded d;
    std::string info = run("ffprobe -v error -select_streams a:0 -show_entries "
                           "stream=sample_rate,channels -of csv=p=0 '" +
                           path + "' 2>/dev/null");
    if (std::sscanf(info.c_str(), "%d,%d", &d.sample_rate, &d.channels) != 2) return d;
    std::string raw =
        run("ffmpeg -v error -i '" + path + "' -f s16le -acodec pcm_s16le - 2>/dev/null");
    d.pcm.resize(raw.size() / 2);
    for (size_t i = 0; i < d.pcm.size(); ++i)
        d.pcm[i] = int16_t(uint16_t(uint8_t(raw[2 * i]) | (uint8_t(raw[2 * i + 1]) << 8)));
    d.ok = !d.pcm.empty();
    return d;
}

// Signal-to-error ratio in dB of test against ref (both interleaved with the same channel
// count), over the frames both have, at the lag within max_lag frames that fits best.
inline double snr_db(const std::vector<int16_t> &ref, const std::vector<int16_t> &test,
                     int channels, int max_lag) {
    size_t ch = size_t(channels);
    size_t frames = std::min(ref.size(), test.size()) / ch;
    if (frames <= size_t(2 * max_lag)) return -100.0;
    double best = -100.0;
    for (int lag = -max_lag; lag <= max_lag; ++lag) {
        double sig = 0, err = 0;
        for (size_t i = size_t(max_lag); i + size_t(max_lag) < frames; ++i) {
            for (size_t c = 0; c < ch; ++c) {
                double r = ref[i * ch + c];
                double t = test[size_t(int64_t(i) + lag) * ch + c];
                sig += r * r;
                err += (r - t) * (r - t);
            }
        }
        double snr = 10.0 * std::log10(sig / std::max(err, 1e-9));
        if (snr > best) best = snr;
    }
    return best;
}

// A fresh, empty folder for one test's files.
inline std::filesystem::path fresh_folder(const std::string &name) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("aacplug-" + name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace mp3_check
