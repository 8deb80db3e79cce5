// Slots and info indices of channel elements, program configurations, the layout a frame forms.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "layout/channel_config.h"

namespace {

// A program configuration with the given front and LFE elements (is_cpe, tag).
program_config program(std::initializer_list<std::pair<int, int>> front,
                       std::initializer_list<int> lfe = {}) {
    program_config p{};
    for (const auto &[is_cpe, tag] : front) {
        p.front.flag[p.front.count] = is_cpe;
        p.front.tag[p.front.count++] = tag;
    }
    for (int tag : lfe) p.lfe.tag[p.lfe.count++] = tag;
    return p;
}

void use_program(channel_config &cc, const program_config &p) {
    source_layout l;
    ASSERT_TRUE(layout_from_program_config(p, l));
    apply_program_layout(cc, l);
    cc.map_from_elements = false;
}

} // namespace

TEST(ChannelConfig, ElementsMapInArrivalOrder) {
    channel_config cc;
    reset_channel_config(cc);
    source_layout l;
    start_frame_map(cc);
    ASSERT_EQ(map_channel_element(cc, ELEMENT_CPE, 0, 1), 0);
    EXPECT_EQ(cc.channel_count, 2);
    EXPECT_EQ(cc.slots[0].partner, 1);
    EXPECT_EQ(cc.slots[1].partner, 0);
    EXPECT_EQ(cc.slots[0].info_index, 0);
    EXPECT_EQ(cc.slots[1].info_index, 0); // common window: shared side information
    ASSERT_EQ(frame_layout(cc, l), frame_layout_result::ok);
    EXPECT_EQ(l.channels, 2);
    EXPECT_EQ(l.position[0], speaker::front_left);

    start_frame_map(cc);
    ASSERT_EQ(map_channel_element(cc, ELEMENT_CPE, 0, 0), 0);
    EXPECT_EQ(cc.slots[1].info_index, 1);

    // A later frame with one single channel element forms a layout of its own.
    start_frame_map(cc);
    ASSERT_EQ(map_channel_element(cc, ELEMENT_SCE, 0, 0), 0);
    ASSERT_EQ(frame_layout(cc, l), frame_layout_result::ok);
    EXPECT_EQ(l.channels, 1);
    EXPECT_EQ(l.position[0], speaker::front_centre);

    // A frame without any channel element has no layout, and is no error.
    start_frame_map(cc);
    EXPECT_EQ(frame_layout(cc, l), frame_layout_result::no_channels);
}

// The next free slots up to eight channels; only sequences that name a layout form one.
TEST(ChannelConfig, ElementSequencesUpToEightChannels) {
    channel_config cc;
    reset_channel_config(cc);
    source_layout l;
    start_frame_map(cc);
    const int ids[] = {ELEMENT_SCE, ELEMENT_CPE, ELEMENT_CPE, ELEMENT_CPE, ELEMENT_LFE};
    const int first[] = {0, 1, 3, 5, 7};
    for (int e = 0; e < 5; ++e) EXPECT_EQ(map_channel_element(cc, ids[e], e, 0), first[e]);
    EXPECT_EQ(cc.slots[5].partner, 6);
    EXPECT_EQ(cc.slots[6].info_index, 6);
    EXPECT_EQ(cc.slots[7].element_id, ELEMENT_LFE);
    EXPECT_EQ(map_channel_element(cc, ELEMENT_SCE, 5, 0), -1) << "a ninth channel";
    ASSERT_EQ(frame_layout(cc, l), frame_layout_result::ok);
    EXPECT_EQ(l.channel_configuration, 7);
    EXPECT_EQ(l.position[7], speaker::lfe);

    start_frame_map(cc);
    EXPECT_EQ(map_channel_element(cc, ELEMENT_CPE, 0, 0), 0);
    EXPECT_EQ(map_channel_element(cc, ELEMENT_CPE, 1, 0), 2);
    EXPECT_EQ(map_channel_element(cc, ELEMENT_CPE, 2, 0), 4);
    EXPECT_EQ(map_channel_element(cc, ELEMENT_CPE, 3, 0), 6);
    EXPECT_EQ(map_channel_element(cc, ELEMENT_SCE, 4, 0), -1);
    EXPECT_EQ(frame_layout(cc, l), frame_layout_result::invalid) << "four pairs name no layout";

    start_frame_map(cc);
    for (int e = 0; e < 3; ++e) EXPECT_EQ(map_channel_element(cc, ELEMENT_SCE, e, 0), e);
    EXPECT_EQ(frame_layout(cc, l), frame_layout_result::invalid);

    start_frame_map(cc);
    EXPECT_EQ(map_channel_element(cc, ELEMENT_SCE, 0, 0), 0);
    EXPECT_EQ(map_channel_element(cc, ELEMENT_CPE, 0, 0), 1);
    ASSERT_EQ(frame_layout(cc, l), frame_layout_result::ok);
    EXPECT_EQ(l.channel_configuration, 3);
    EXPECT_EQ(map_channel_element(cc, ELEMENT_CCE, 0, 0), -1);
}

TEST(ChannelConfig, ProgramLayoutLooksUpIdsAndTags) {
    channel_config cc;
    reset_channel_config(cc);
    use_program(cc, program({{1, 5}, {0, 5}}, {5}));
    EXPECT_EQ(cc.channel_count, 4);
    start_frame_map(cc); // keeps the program's layout
    EXPECT_EQ(map_channel_element(cc, ELEMENT_CPE, 5, 1), 0);
    EXPECT_EQ(cc.slots[1].info_index, 0);
    EXPECT_EQ(map_channel_element(cc, ELEMENT_LFE, 5, 0), 3);
    EXPECT_EQ(map_channel_element(cc, ELEMENT_SCE, 5, 0), 2);
    source_layout l;
    ASSERT_EQ(frame_layout(cc, l), frame_layout_result::ok);
    EXPECT_TRUE(same_layout(l, cc.program_layout));

    start_frame_map(cc);
    EXPECT_EQ(map_channel_element(cc, ELEMENT_CPE, 5, 0), 0);
    EXPECT_EQ(cc.slots[1].info_index, 1);
    EXPECT_EQ(map_channel_element(cc, ELEMENT_CPE, 4, 0), -1);
    EXPECT_EQ(map_channel_element(cc, ELEMENT_LFE, 4, 0), -1);
}

// Every slot of a program's layout must be fed by an element of the frame itself: an unfed
// slot would be decoded from another frame's (perhaps failed) side information and tool data.
TEST(ChannelConfig, ProgramLayoutSlotsFedOncePerFrame) {
    channel_config cc;
    reset_channel_config(cc);
    use_program(cc, program({{0, 1}, {0, 2}}));
    source_layout l;

    start_frame_map(cc);
    EXPECT_EQ(map_channel_element(cc, ELEMENT_SCE, 1, 0), 0);
    EXPECT_EQ(map_channel_element(cc, ELEMENT_SCE, 2, 0), 1);
    EXPECT_EQ(frame_layout(cc, l), frame_layout_result::ok);

    start_frame_map(cc); // the second element is missing
    EXPECT_EQ(map_channel_element(cc, ELEMENT_SCE, 1, 0), 0);
    EXPECT_EQ(frame_layout(cc, l), frame_layout_result::invalid);

    // The same program again, within the frame, keeps what the frame fed; another one lays out
    // its slots afresh and counts as a change.
    const uint32_t changes = cc.program_changes;
    use_program(cc, program({{0, 1}, {0, 2}}));
    EXPECT_EQ(cc.program_changes, changes);
    EXPECT_EQ(map_channel_element(cc, ELEMENT_SCE, 1, 0), -1) << "fed already";
    EXPECT_EQ(map_channel_element(cc, ELEMENT_SCE, 2, 0), 1);
    EXPECT_EQ(frame_layout(cc, l), frame_layout_result::ok);
    use_program(cc, program({{1, 1}}));
    EXPECT_EQ(cc.program_changes, changes + 1);
    EXPECT_EQ(frame_layout(cc, l), frame_layout_result::invalid);

    start_frame_map(cc); // nothing at all
    EXPECT_EQ(frame_layout(cc, l), frame_layout_result::invalid);
}

// A frame repeats the placed layout only when it would form that layout again: the same element
// sequence, or every slot of the same program fed; a reset forgets the placed layout.
TEST(ChannelConfig, FramesRepeatingThePlacedLayout) {
    struct frame_case {
        std::vector<int> elements; // mapped with tag 0
        bool repeats;
        bool mark;
    };
    const frame_case cases[] = {
        {{ELEMENT_CPE}, false, true}, // nothing placed yet
        {{ELEMENT_CPE}, true, false},
        {{ELEMENT_SCE, ELEMENT_CPE}, false, true},
        {{ELEMENT_SCE, ELEMENT_CPE}, true, false},
        {{ELEMENT_SCE, ELEMENT_CPE, ELEMENT_LFE}, false, false}, // a longer sequence
        {{ELEMENT_SCE}, false, false},                           // a shorter one
        {{ELEMENT_CPE, ELEMENT_SCE}, false, false},              // the same ids in another order
        {{}, false, false},                                      // no channels
        {{ELEMENT_SCE, ELEMENT_CPE}, true, false},
    };
    channel_config cc;
    reset_channel_config(cc);
    for (size_t i = 0; i < std::size(cases); ++i) {
        start_frame_map(cc);
        for (int id : cases[i].elements) ASSERT_GE(map_channel_element(cc, id, 0, 0), 0) << i;
        EXPECT_EQ(frame_repeats_placed_layout(cc), cases[i].repeats) << i;
        if (cases[i].mark) mark_layout_placed(cc);
    }
    reset_channel_config(cc);
    start_frame_map(cc);
    ASSERT_EQ(map_channel_element(cc, ELEMENT_SCE, 0, 0), 0);
    ASSERT_EQ(map_channel_element(cc, ELEMENT_CPE, 0, 0), 1);
    EXPECT_FALSE(frame_repeats_placed_layout(cc)) << "after a reset";

    // From a program: the elements' sequence placed before does not count.
    mark_layout_placed(cc);
    use_program(cc, program({{0, 1}, {0, 2}}));
    const auto feed = [&](std::initializer_list<int> tags) {
        start_frame_map(cc);
        for (int tag : tags) ASSERT_GE(map_channel_element(cc, ELEMENT_SCE, tag, 0), 0);
    };
    feed({1, 2});
    EXPECT_FALSE(frame_repeats_placed_layout(cc));
    mark_layout_placed(cc);
    feed({2, 1});
    EXPECT_TRUE(frame_repeats_placed_layout(cc));
    feed({1});
    EXPECT_FALSE(frame_repeats_placed_layout(cc)) << "a slot unfed";
    use_program(cc, program({{0, 1}, {0, 2}, {0, 3}}));
    feed({1, 2, 3});
    EXPECT_FALSE(frame_repeats_placed_layout(cc)) << "another program";
}
