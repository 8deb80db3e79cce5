// Slots and info indices of channel elements, program configurations, layout changes.
#include <gtest/gtest.h>

#include "channel_config.h"

TEST(ChannelConfig, ElementsMapInArrivalOrder) {
    channel_config cc;
    reset_channel_config(cc);
    start_frame_map(cc);
    ASSERT_EQ(map_channel_element(cc, ELEMENT_CPE, 0, 1), 0);
    EXPECT_EQ(cc.channel_count, 2);
    EXPECT_EQ(cc.slots[0].partner, 1);
    EXPECT_EQ(cc.slots[1].partner, 0);
    EXPECT_EQ(cc.slots[0].info_index, 0);
    EXPECT_EQ(cc.slots[1].info_index, 0); // common window: shared side information
    EXPECT_TRUE(check_channel_map(cc, 0));

    start_frame_map(cc);
    ASSERT_EQ(map_channel_element(cc, ELEMENT_CPE, 0, 0), 0);
    EXPECT_EQ(cc.slots[1].info_index, 1);
    EXPECT_TRUE(check_channel_map(cc, 1));

    // A later frame with one single channel element changes the layout.
    start_frame_map(cc);
    ASSERT_EQ(map_channel_element(cc, ELEMENT_SCE, 0, 0), 0);
    EXPECT_FALSE(check_channel_map(cc, 2));

    // A frame without any channel element passes.
    start_frame_map(cc);
    EXPECT_TRUE(check_channel_map(cc, 3));
}

TEST(ChannelConfig, ThirdChannelFails) {
    channel_config cc;
    reset_channel_config(cc);
    start_frame_map(cc);
    EXPECT_EQ(map_channel_element(cc, ELEMENT_SCE, 0, 0), 0);
    EXPECT_EQ(map_channel_element(cc, ELEMENT_SCE, 1, 0), 1);
    EXPECT_EQ(cc.slots[1].info_index, 1);
    EXPECT_EQ(map_channel_element(cc, ELEMENT_SCE, 2, 0), -1);
    start_frame_map(cc);
    EXPECT_EQ(map_channel_element(cc, ELEMENT_SCE, 0, 0), 0);
    EXPECT_EQ(map_channel_element(cc, ELEMENT_CPE, 0, 0), -1);
}

TEST(ChannelConfig, ProgramLayoutLooksUpTags) {
    channel_config cc;
    reset_channel_config(cc);
    const int32_t is_cpe[] = {1};
    const int32_t tags[] = {5};
    ASSERT_EQ(apply_front_elements(cc, 1, is_cpe, tags), 1);
    copy_reference_map(cc);
    cc.map_from_elements = false;
    start_frame_map(cc); // keeps the program's layout
    EXPECT_EQ(map_channel_element(cc, ELEMENT_CPE, 5, 1), 0);
    EXPECT_EQ(cc.slots[1].info_index, 0);
    start_frame_map(cc);
    EXPECT_EQ(map_channel_element(cc, ELEMENT_CPE, 5, 0), 0);
    EXPECT_EQ(cc.slots[1].info_index, 1);
    EXPECT_EQ(map_channel_element(cc, ELEMENT_CPE, 4, 0), -1);
    EXPECT_EQ(map_channel_element(cc, ELEMENT_SCE, 5, 0), -1);
    EXPECT_TRUE(check_channel_map(cc, 7));

    const int32_t three[] = {1, 0};
    const int32_t three_tags[] = {0, 1};
    EXPECT_EQ(apply_front_elements(cc, 2, three, three_tags), -1);
}

// Every slot of a program's layout must be fed by an element of the frame itself: an unfed
// slot would be decoded from another frame's (perhaps failed) side information and tool data.
TEST(ChannelConfig, ProgramLayoutSlotsFedOncePerFrame) {
    channel_config cc;
    reset_channel_config(cc);
    const int32_t is_cpe[] = {0, 0};
    const int32_t tags[] = {1, 2};
    ASSERT_EQ(apply_front_elements(cc, 2, is_cpe, tags), 1);
    copy_reference_map(cc);
    cc.map_from_elements = false;

    start_frame_map(cc);
    EXPECT_EQ(map_channel_element(cc, ELEMENT_SCE, 1, 0), 0);
    EXPECT_EQ(map_channel_element(cc, ELEMENT_SCE, 2, 0), 1);
    EXPECT_TRUE(check_channel_map(cc, 1));

    start_frame_map(cc); // the second element is missing
    EXPECT_EQ(map_channel_element(cc, ELEMENT_SCE, 1, 0), 0);
    EXPECT_FALSE(check_channel_map(cc, 2));

    start_frame_map(cc); // the first element twice: no second slot for it
    EXPECT_EQ(map_channel_element(cc, ELEMENT_SCE, 1, 0), 0);
    EXPECT_EQ(map_channel_element(cc, ELEMENT_SCE, 1, 0), -1);

    start_frame_map(cc); // nothing at all
    EXPECT_FALSE(check_channel_map(cc, 3));
}
