// Source layouts: which cannot be built, where each element's channels are, and which channels
// start from silence after a change (the mix-down tests check the positions of each layout).
#include <gtest/gtest.h>

#include <vector>

#include "layout/source_layout.h"
#include "program_configs.h"

TEST(SourceLayout, LayoutsThatCannotBeBuilt) {
    source_layout l;
    for (int config : {0, 8, -1}) EXPECT_FALSE(layout_from_channel_config(config, l)) << config;
    EXPECT_FALSE(layout_from_program_config(make_pce({}), l)) << "no channel";
    // Nine channels: four front pairs and a centre.
    EXPECT_FALSE(layout_from_program_config(
        make_pce({SCE0, CPE0, CPE1, pce_entry{true, 2}, pce_entry{true, 3}}), l));
    EXPECT_EQ(l.channels, 0);
    // The same single channel element twice, in the front and in the back list.
    EXPECT_FALSE(layout_from_program_config(make_pce({SCE0, CPE0}, {}, {SCE0}), l));
    // Eight channels are the most: 7.1 in a program configuration (a pair and an LFE element may
    // share a tag with other kinds of elements).
    EXPECT_TRUE(
        layout_from_program_config(make_pce({SCE0, CPE0, CPE1}, {}, {pce_entry{true, 2}}, {0}), l));
    EXPECT_EQ(l.channels, 8);
}

TEST(SourceLayout, ElementsFindTheirChannels) {
    source_layout c;
    ASSERT_TRUE(layout_from_channel_config(6, c)); // C, L/R, Ls/Rs, LFE: by order
    EXPECT_EQ(layout_channel_of(c, 0, 0, 5), 0);
    EXPECT_EQ(layout_channel_of(c, 1, 1, 0), 1);
    EXPECT_EQ(layout_channel_of(c, 2, 1, 0), 3);
    EXPECT_EQ(layout_channel_of(c, 3, 3, 9), 5);
    EXPECT_EQ(layout_channel_of(c, 2, 0, 0), -1); // a single where the layout has a pair
    EXPECT_EQ(layout_channel_of(c, 4, 0, 0), -1); // more elements than the layout
    EXPECT_EQ(layout_channel_of(c, -1, 0, 0), -1);

    source_layout p; // by id and tag, in any order
    ASSERT_TRUE(layout_from_program_config(make_pce({CPE0, SCE0}, {}, {CPE1, SCE1}, {2}), p));
    EXPECT_EQ(layout_channel_of(p, 0, 1, 1), 3);
    EXPECT_EQ(layout_channel_of(p, 0, 0, 1), 5);
    EXPECT_EQ(layout_channel_of(p, 3, 0, 0), 2);
    EXPECT_EQ(layout_channel_of(p, 0, 3, 2), 6);
    EXPECT_EQ(layout_channel_of(p, 0, 3, 0), -1);
    EXPECT_EQ(layout_channel_of(p, 0, 1, 2), -1);
}

TEST(SourceLayout, ChannelsThatStartFromSilenceAfterALayoutChange) {
    source_layout mono, stereo, five_one, two_singles;
    ASSERT_TRUE(layout_from_channel_config(1, mono));
    ASSERT_TRUE(layout_from_channel_config(2, stereo));
    ASSERT_TRUE(layout_from_channel_config(6, five_one));
    const uint8_t singles[] = {0, 0};
    ASSERT_TRUE(layout_from_elements(singles, 2, two_singles));
    struct {
        const source_layout &before, &after;
        std::vector<int> fresh;
    } cases[] = {
        {stereo, stereo, {}},
        {stereo, mono, {0}}, // the left channel becomes the centre
        {mono, stereo, {0, 1}},
        {stereo, two_singles, {0, 1}},     // same positions, other elements
        {mono, five_one, {1, 2, 3, 4, 5}}, // the centre stays
        {five_one, mono, {}},
    };
    for (const auto &c : cases) {
        bool fresh[MAX_SOURCE_CHANNELS];
        const int n = fresh_channels(c.before, c.after, fresh);
        std::vector<int> got;
        for (int i = 0; i < MAX_SOURCE_CHANNELS; ++i)
            if (fresh[i]) got.push_back(i);
        EXPECT_EQ(got, c.fresh);
        EXPECT_EQ(n, int(got.size()));
    }
}
