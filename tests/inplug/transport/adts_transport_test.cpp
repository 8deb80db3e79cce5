// The ADTS form alone, without a decoder: the audio configuration it reads at open, and the
// access units it hands over, one per raw data block, with a lost frame as silence.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "synthetic_stream.h"
#include "transport/transport.h"

namespace {

struct walk_result {
    int units = 0;
    int silences = 0;
    bool continuity_lost = false;
    bool units_inside_frames = true;
};

// Takes every unit as decoded where the form placed it.
walk_result walk(transport_state &t, file_reader &r, size_t frame_bytes, int header_bits) {
    walk_result w;
    for (int guard = 0; guard < 1000; ++guard) {
        access_unit au;
        const unit_status s = transport_next_unit(t, r, au);
        w.continuity_lost |= t.cursor.events.continuity_lost;
        t.cursor.events = transport_events{};
        if (s == unit_status::end) break;
        if (s == unit_status::silence) {
            ++w.silences;
            continue;
        }
        ++w.units;
        // The block starts right after its frame's header and may use its frame's bytes only.
        const uint64_t frame_start = au.first_bit / 8 / frame_bytes * frame_bytes;
        w.units_inside_frames &= au.data == r.window &&
                                 au.first_bit == frame_start * 8 + uint64_t(header_bits) &&
                                 au.size == frame_start + frame_bytes;
        transport_unit_done(t, r, true, au.first_bit);
    }
    return w;
}

} // namespace

TEST(AdtsTransport, UnitsAndAudioConfiguration) {
    constexpr int frames = 6;
    for (bool emphasis : {false, true}) {
        for (bool damaged : {false, true}) {
            SCOPED_TRACE(testing::Message() << "emphasis " << emphasis << " damaged " << damaged);
            std::vector<uint8_t> bytes = silent_adts(frames, 2, 3, emphasis);
            const size_t frame_bytes = bytes.size() / frames;
            if (damaged) bytes[3 * frame_bytes] = 0x00; // frame 3 loses its sync word
            auto r = std::make_unique<file_reader>();
            file_reader_open_memory(*r, bytes.data(), bytes.size());
            auto t = std::make_unique<transport_state>();
            auto config = std::make_unique<audio_config>();
            const char *kind = nullptr;
            ASSERT_EQ(transport_open(*t, *r, *config, kind), open_form::ok);
            EXPECT_EQ(t->mode, stream_mode::adts);
            EXPECT_EQ(config->object_type, OBJECT_LC); // profile field 1
            EXPECT_EQ(config->sampling_index, 3);
            EXPECT_EQ(config->channel_configuration, 2);

            const walk_result w = walk(*t, *r, frame_bytes, emphasis ? 58 : 56);
            EXPECT_TRUE(w.units_inside_frames);
            EXPECT_EQ(w.units, damaged ? frames - 1 : frames);
            EXPECT_EQ(w.silences, damaged ? 1 : 0);
            EXPECT_EQ(w.continuity_lost, damaged);
        }
    }
}
