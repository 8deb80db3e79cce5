// The committed test streams: the manifest, decoding a stream with the decoder core, reading a
// reference decode, and comparing the two.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sndfile.h>
#include <sstream>
#include <string>
#include <vector>

#include "decoder.h"

struct fixture {
    std::string file, form, reference;
    int sample_rate = 0, channels = 0, bit_rate = 0, frames = 0;
    std::string tools;
    std::string layout; // multichannel.tsv only: the stream's layout or switch
    bool has(const std::string &tool) const {
        std::stringstream ss(tools);
        std::string t;
        while (std::getline(ss, t, ','))
            if (t == tool) return true;
        return false;
    }
};

// Test names and failure lines show the file, not the record's bytes.
inline void PrintTo(const fixture &f, std::ostream *os) {
    *os << f.file;
}

inline std::string fixture_path(const std::string &name) {
    return std::string(AACPLUG_FIXTURES) + "/" + name;
}

// A whole file's bytes (empty when it cannot be read).
inline std::vector<uint8_t> read_file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The rows of a fixture list (a tab-separated file under tests/fixtures), each as its fields;
// blank lines and lines starting with '#' are passed over, missing trailing fields read as "".
inline std::vector<std::vector<std::string>> manifest_rows(const std::string &name, size_t fields) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(fixture_path(name));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::stringstream ss(line);
        std::vector<std::string> row(fields);
        for (std::string &field : row) std::getline(ss, field, '\t');
        rows.push_back(std::move(row));
    }
    return rows;
}

// manifest.tsv: the streams every decode must match; multichannel.tsv: multichannel and
// layout-switching streams with mixed-down references.
inline std::vector<fixture> load_manifest(const std::string &name = "manifest.tsv") {
    std::vector<fixture> out;
    for (const auto &r : manifest_rows(name, 9)) {
        fixture f;
        f.file = r[0], f.form = r[1], f.reference = r[2];
        f.sample_rate = std::atoi(r[3].c_str());
        f.channels = std::atoi(r[4].c_str());
        f.tools = r[5];
        f.bit_rate = std::atoi(r[6].c_str());
        f.frames = std::atoi(r[7].c_str());
        f.layout = r[8];
        out.push_back(f);
    }
    return out;
}

// Interleaved stereo samples of a reference decode.
inline std::vector<int16_t> read_reference(const std::string &name) {
    SF_INFO info{};
    SNDFILE *sf = sf_open(fixture_path(name).c_str(), SFM_READ, &info);
    std::vector<int16_t> pcm;
    if (!sf) return pcm;
    pcm.resize(size_t(info.frames) * size_t(info.channels));
    sf_readf_short(sf, pcm.data(), info.frames);
    sf_close(sf);
    return pcm;
}

struct decoded_stream {
    bool opened = false;
    int sample_rate = 0;
    std::vector<int16_t> pcm; // interleaved stereo
};

// Decodes a whole stream from a file with the decoder core.
inline decoded_stream decode_file(const std::string &path) {
    decoded_stream out;
    auto d = std::make_unique<decoder>();
    *d = decoder{};
    std::FILE *saved = nullptr;
    (void)saved;
    if (decoder_open(*d, path.c_str()) != open_result::ok) return out;
    out.opened = true;
    out.sample_rate = d->info.sample_rate;
    int16_t frame[2 * MAX_FRAME_SAMPLES];
    while (decode_frame(*d, frame) > 0)
        out.pcm.insert(out.pcm.end(), frame + 2 * d->stream.out_first,
                       frame + 2 * (d->stream.out_first + d->stream.out_count));
    decoder_close(*d);
    return out;
}

struct comparison {
    double snr_db = 0;
    int max_diff = 0;
};

// Interleaved PCM compared sample by sample; with step 2, offset 0 or 1 compares one channel of
// a stereo decode.
inline comparison compare_pcm(const std::vector<int16_t> &ours, const std::vector<int16_t> &ref,
                              size_t offset = 0, size_t step = 1) {
    comparison c;
    const size_t n = std::min(ours.size(), ref.size());
    double sig = 0, err = 0;
    for (size_t i = offset; i < n; i += step) {
        const double d = double(ours[i]) - ref[i];
        sig += double(ref[i]) * ref[i];
        err += d * d;
        c.max_diff = std::max(c.max_diff, int(std::fabs(d)));
    }
    c.snr_db = err == 0 ? 200.0 : (sig == 0 ? -200.0 : 10 * std::log10(sig / err));
    return c;
}

// Share of the 1024-sample blocks (per channel) that are not near-silent in the reference and
// whose energy in ours lies within `tolerance_db` of the reference's.
inline double energy_match(const std::vector<int16_t> &ours, const std::vector<int16_t> &ref,
                           double tolerance_db) {
    const size_t blocks = std::min(ours.size(), ref.size()) / 2048;
    int counted = 0, matched = 0;
    for (size_t b = 0; b < blocks; ++b)
        for (int c = 0; c < 2; ++c) {
            double eo = 0, er = 0;
            for (size_t i = 0; i < 1024; ++i) {
                const size_t k = b * 2048 + 2 * i + size_t(c);
                eo += double(ours[k]) * ours[k];
                er += double(ref[k]) * ref[k];
            }
            if (er < 1024.0 * 10.0 * 10.0) continue; // near-silent: below an RMS of 10
            ++counted;
            if (std::fabs(10 * std::log10((eo + 1) / (er + 1))) <= tolerance_db) ++matched;
        }
    return counted ? double(matched) / counted : 1.0;
}
