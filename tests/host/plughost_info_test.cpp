// `plughost info` as a user and a script meet it: each stream's form, profile, layout, bit rate
// and exact length; --json read by Python's json module; exit status 1 exactly on the files
// `decode` refuses; tags found at a long file's ends without reading its middle.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "plughost_run.h"

namespace {

using fields = std::map<std::string, std::string>;

// `info --json` of `files`, each object read by Python's json module, its values as Python
// writes them (None for null) by key.
std::vector<fields> info_json(const std::string &files, int *status = nullptr) {
    const std::string script = scratch("fields.py");
    std::ofstream(script)
        << "import json, sys\n"
           "for line in sys.stdin:\n"
           "    o = json.loads(line)\n"
           "    for k, v in o.items():\n"
           "        print(k + '\\t' + (json.dumps(v) if isinstance(v, (dict, list)) "
           "else str(v)))\n"
           "    print('')\n";
    const std::string out = capture(host + " info --json " + files +
                                    " 2>/dev/null; echo \"status=$?\" >" + scratch("status"));
    if (status) *status = std::atoi(slurp(scratch("status")).substr(7).c_str());
    const std::string json = scratch("info.json");
    std::ofstream(json, std::ios::binary) << out;
    const std::string parsed = capture("python3 " + script + " <" + json + " 2>&1");
    std::vector<fields> objects(1);
    size_t at = 0;
    while (at < parsed.size()) {
        const size_t end = parsed.find('\n', at);
        const std::string line = parsed.substr(at, end - at);
        at = end == std::string::npos ? parsed.size() : end + 1;
        if (line.empty()) {
            objects.emplace_back();
            continue;
        }
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            ADD_FAILURE() << "not JSON: " << parsed;
            break;
        }
        objects.back()[line.substr(0, tab)] = line.substr(tab + 1);
    }
    objects.pop_back();
    return objects;
}

long decoded_samples(const std::string &file) {
    return (std::atol(capture(host + " decode -q -o - " + file + " | wc -c").c_str()) - 44) / 4;
}

} // namespace

TEST(PlughostInfo, TellsFormProfileLayoutBitRateAndLength) {
    struct expected {
        const char *file, *form, *profile, *layout, *rate_kind;
        bool exact;
    };
    const expected cases[] = {
        {"none_s44_128.aac", "ADTS", "AAC LC", "stereo", "average", true},
        {"none_m44_64.adts58-id0.aac", "ADTS (58-bit header with emphasis)", "AAC LC", "mono",
         "average", true},
        {"main_s44_96.aac", "ADTS", "AAC Main", "stereo", "average", true},
        {"mc_5_1_s44_288.aac", "ADTS", "AAC LC", "5.1, mixed down to stereo", "average", true},
        {"mp4/none_s44_128.m4a", "MP4 (M4A)", "AAC LC", "stereo", "nominal", true},
        {"mp4/none_m44_64.mov", "MP4 (qt)", "AAC LC", "mono", "nominal", true},
        {"ltp_s44_64.adif.aac", "ADIF", "AAC LTP", "stereo", "nominal", false},
        {"none_s44_128.raw.aac", "raw", "None", "stereo", "average", false},
        // Spectral band replication: the output rate's samples, twice the core's.
        {"he/he1_stereo44_64k.aac", "ADTS", "HE-AAC", "stereo", "average", true},
        {"he/he1_stereo44_core_timescale.m4a", "MP4 (M4A)", "HE-AAC", "stereo", "nominal", true},
        // Parametric stereo, found in the first unit's SBR data or signalled by the container.
        {"he/he2_stereo44_32k.aac", "ADTS", "HE-AAC v2", "mono core with parametric stereo",
         "average", true},
        {"he/he2_stereo44_hierarchical.m4a", "MP4 (M4A)", "HE-AAC v2",
         "mono core with parametric stereo", "nominal", true},
        {"he/he2_stereo44_backward_compatible.m4a", "MP4 (M4A)", "HE-AAC v2",
         "mono core with parametric stereo", "nominal", true},
    };
    std::string files;
    for (const expected &e : cases) files += " " + fixtures + "/" + e.file;
    int status = -1;
    const std::vector<fields> got = info_json(files, &status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        const expected &e = cases[i];
        fields f = got[i];
        SCOPED_TRACE(e.file);
        EXPECT_EQ(f["ok"], "True");
        EXPECT_EQ(f["form"], e.form);
        EXPECT_EQ(f["profile"], e.profile);
        EXPECT_EQ(f["source_layout"], e.layout);
        EXPECT_EQ(f["bit_rate_kind"], e.rate_kind);
        EXPECT_EQ(f["length_exact"], e.exact ? "True" : "False");
        EXPECT_EQ(f["channels"], "2") << "the output's";
        EXPECT_EQ(f["sample_rate"], "44100");
        EXPECT_EQ(f["core_sample_rate"],
                  std::string(e.profile).starts_with("HE-AAC") ? "22050" : "44100");
        EXPECT_EQ(f["plugin"], "{\"name\": \"MPEG2-AAC\", \"extension\": \"aac\", \"description\": "
                               "\"frequency = 44100, channels = 2\"}");
        // The length against what decode delivers: exact to the sample, or an estimate within
        // a few percent.
        const long samples = std::atol(f["length_samples"].c_str());
        const long decoded = decoded_samples(fixtures + "/" + e.file);
        if (e.exact)
            EXPECT_EQ(samples, decoded);
        else
            EXPECT_NEAR(double(samples), double(decoded), decoded * 0.05);
        EXPECT_NEAR(std::atof(f["length_seconds"].c_str()), samples / 44100.0, 1e-6);
        const long bits = std::atol(f["bit_rate"].c_str());
        EXPECT_GT(bits, 20000);
        EXPECT_LT(bits, 400000);
    }
    // The text form: the same facts, the length as h:mm:ss.mmm with its samples.
    const run_result r =
        run("info " + fixtures + "/none_s44_128.aac " + fixtures + "/mp4/none_s44_128.m4a");
    EXPECT_TRUE(has(r.out, "  form         ADTS\n  profile      AAC LC\n  sample rate  44100 Hz\n"
                           "  channels     stereo\n"))
        << r.out;
    EXPECT_TRUE(has(r.out, "  length       0:00:02.043 (90112 samples)\n")) << r.out;
    EXPECT_TRUE(has(r.out, "  length       0:00:02.000 (88200 samples)\n")) << r.out;
    EXPECT_TRUE(has(r.out, "  bit rate     128 kbit/s (nominal)\n")) << r.out;
    EXPECT_TRUE(has(r.out, "  plug-in      MPEG2-AAC (.aac): frequency = 44100, channels = 2\n"))
        << r.out;
}

TEST(PlughostInfo, EveryAdtsAndLoasLengthIsTheDecodedLength) {
    // The walk over the frame headers (ADTS) or element lengths (LOAS) against a full decode,
    // for every such fixture.
    std::string files =
        capture("ls " + fixtures + "/*.aac " + fixtures + "/he/*.aac " + fixtures + "/ts/*.loas");
    std::replace(files.begin(), files.end(), '\n', ' ');
    size_t adts = 0, loas = 0;
    for (fields f : info_json(files)) {
        const bool is_adts = f["form"].rfind("ADTS", 0) == 0, is_loas = f["form"] == "LOAS";
        if (!is_adts && !is_loas) continue;
        (is_adts ? adts : loas) += 1;
        SCOPED_TRACE(f["file"]);
        if (is_adts) {
            EXPECT_EQ(f["length_exact"], "True");
        }
        EXPECT_EQ(std::atol(f["length_samples"].c_str()), decoded_samples(f["file"]));
    }
    EXPECT_GT(adts, 60u);
    EXPECT_GE(loas, 5u);
}

TEST(PlughostInfo, FailsExactlyOnTheFilesDecodeRefuses) {
    // A mixed corpus: every form, foreign files, a LOAS stream, random bytes, damaged and
    // refused MP4 files, an empty file and a folder.
    const std::string dir = scratch("mixed");
    std::system(
        ("rm -rf " + dir + " && mkdir -p " + dir + "/folder.aac && : >" + dir + "/empty.aac")
            .c_str());
    std::string noise(200000, '\0');
    uint32_t x = 12345;
    for (char &c : noise) c = char((x = x * 1103515245u + 12345u) >> 24);
    std::ofstream(dir + "/random.aac", std::ios::binary) << noise;
    std::string mp4 = slurp(fixtures + "/mp4/none_s44_128.m4a");
    const size_t stsz = mp4.find("stsz");
    for (size_t i = stsz - 4; i < stsz + 40; ++i) mp4[i] = char(mp4[i] ^ 0x5a);
    std::ofstream(dir + "/damaged.m4a", std::ios::binary) << mp4;
    std::system(("ffmpeg -v error -y -i " + fixtures + "/none_s44_128.flac -c:a aac -f latm " +
                 dir + "/loas.latm")
                    .c_str());
    const char *kept[] = {
        "none_s44_128.aac",     "none_s44_128.adts58.aac", "none_s44_128.adif.aac",
        "none_s44_128.raw.aac", "mp4/none_s44_128.m4a",    "mp4/alac.m4a",
        "mp4/video.mp4",        "foreign/plain.mp3",       "foreign/short.wav",
        "foreign/vorbis.ogg",   "foreign/short.flac",      "foreign/layer2.mp2"};
    std::vector<std::string> files = {dir + "/folder.aac", dir + "/empty.aac", dir + "/random.aac",
                                      dir + "/damaged.m4a", dir + "/loas.latm"};
    for (const char *k : kept) files.push_back(fixtures + "/" + k);
    // The JSON objects of all of them at once, in their order.
    std::string all;
    for (const std::string &file : files) all += " " + file;
    const std::vector<fields> objects = info_json(all);
    ASSERT_EQ(objects.size(), files.size());
    size_t refused = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string &file = files[i];
        SCOPED_TRACE(file);
        const run_result info = run("info " + file);
        const run_result decode = run("decode -q --force -o " + scratch("mixed.wav") + " " + file);
        EXPECT_EQ(info.status, decode.status) << info.err << decode.err;
        EXPECT_TRUE(info.status == 0 || info.status == 1);
        fields f = objects[i];
        EXPECT_EQ(f["file"], file);
        EXPECT_EQ(f["ok"], info.status == 0 ? "True" : "False");
        if (info.status != 0) {
            ++refused;
            EXPECT_TRUE(info.out.empty()) << info.out;
            EXPECT_EQ(info.err.rfind("plughost: " + file + ": ", 0), 0u) << info.err;
            EXPECT_EQ(info.err, decode.err) << "the same reason";
            EXPECT_EQ("plughost: " + file + ": " + f["error"] + "\n", info.err);
        }
    }
    EXPECT_GE(refused, 11u);
    const run_result folder = run("info " + dir + "/folder.aac " + dir + "/empty.aac");
    EXPECT_EQ(folder.err, "plughost: " + dir + "/folder.aac: is a directory\nplughost: " + dir +
                              "/empty.aac: is empty\n");
}

TEST(PlughostInfo, TagsAtTheEndsOfALongFileOnly) {
    // Long files (past the size read whole): a tag at the start, tags at the end, and an ID3v2
    // tag in the middle, which is not a tag of the file.
    const std::string tags = fixtures + "/tags/";
    const std::string plain = slurp(tags + "plain.aac");
    std::string audio;
    while (audio.size() < (3u << 20)) audio += plain;
    const std::string start = scratch("long_id3v2.aac"), end_ape = scratch("long_ape.aac"),
                      end_v1 = scratch("long_id3v1.aac"), middle = scratch("long_middle.aac");
    std::ofstream(start, std::ios::binary) << slurp(tags + "id3v24.aac") << audio;
    std::ofstream(end_ape, std::ios::binary) << audio << slurp(tags + "ape.aac");
    std::ofstream(end_v1, std::ios::binary) << audio << slurp(tags + "id3v1.aac");
    std::ofstream(middle, std::ios::binary) << audio << slurp(tags + "id3v24.aac") << audio;
    for (const std::string &file : {start, end_ape, end_v1}) {
        const run_result r = run("info " + file);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(has(r.out, "  tags\n    title        ")) << file << "\n" << r.out;
        EXPECT_EQ(run("info " + file).out, r.out);
    }
    EXPECT_TRUE(
        has(run("info " + start).out, "    cover        front cover, image/png, 463 bytes"));
    const run_result r = run("info " + middle);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(has(r.out, "tags")) << r.out;
}
