// A hundred conversions by one process through the built plug-in's exports and the encoder
// library beside it, failed ones among them: the resident memory stays where the first left it
// and no file stays open.
#include "encoder/mp3_check.h"
#include "outplug/plugin_library.h"
#include "process_usage.h"

#include <gtest/gtest.h>

namespace {

TEST(OutplugSoak, AHundredConversionsLeaveNoMemoryOrFilesBehind) {
    plugin_library plugin{built_plugin};
    ASSERT_TRUE(plugin.complete()) << "build the outplug and gogo targets first";
    ASSERT_EQ(plugin.message(nullptr, nullptr, HT_MSG_INITIALISE), 2);
    const std::filesystem::path dir = mp3_check::fresh_folder("outplug_soak");
    // A tenth of a second of each input format, written in uneven host buffers.
    struct source {
        uint16_t channels, bits;
        uint32_t rate;
        std::vector<uint8_t> bytes;
    };
    std::vector<source> sources;
    for (auto [channels, bits, rate] : {std::tuple{2, 16, 44100}, std::tuple{1, 16, 22050},
                                        std::tuple{2, 8, 48000}, std::tuple{1, 8, 32000}})
        sources.push_back(
            {uint16_t(channels), uint16_t(bits), uint32_t(rate),
             mp3_check::to_bytes(mp3_check::make_sine(rate, channels, 0.1, 0.5), bits)});

    const int descriptors_before = open_descriptors();
    long long resident_first = 0;
    int converted = 0;
    for (int i = 0; i < 100; ++i) {
        const source &s = sources[size_t(i) % sources.size()];
        // Every seventh output cannot be created; every fifth stream is closed half-written.
        const std::string path =
            (dir / (i % 7 == 3 ? "missing/x.aac" : "song" + std::to_string(i % 3) + ".aac"))
                .string();
        wave_info info{};
        info.channels = s.channels;
        info.bits_per_sample = s.bits;
        info.sample_rate = s.rate;
        info.file_name = path.c_str();
        if (plugin.open(&info) == 1) {
            const size_t end = i % 5 == 4 ? s.bytes.size() / 2 : s.bytes.size();
            bool written = true;
            for (size_t at = 0; at < end && written; at += 3001)
                written = plugin.write(s.bytes.data() + at,
                                       int32_t(std::min<size_t>(3001, end - at))) == 1;
            converted += written;
        }
        plugin.close();
        if (i == 0) resident_first = resident_bytes();
    }
    const long long resident_last = resident_bytes();
    const int descriptors_after = open_descriptors();
    std::filesystem::remove_all(dir);

    std::printf("100 conversions (%d written): resident %lld KB after the first, %lld KB after "
                "the last; %d descriptors open before, %d after\n",
                converted, resident_first / 1024, resident_last / 1024, descriptors_before,
                descriptors_after);
    EXPECT_GE(converted, 80);
    if (resident_size_is_meaningful) {
        EXPECT_LT(resident_last - resident_first, 256 * 1024);
    }
    EXPECT_EQ(descriptors_after, descriptors_before);
}

} // namespace
