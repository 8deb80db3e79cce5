/*
 * Keeps up to two front channels in a slot table and tests whether a frame's layout still agrees
 * with the stream's. A frame goes through start_frame_map, then map_channel_element for its
 * elements, then check_channel_map. While map_from_elements is set, the table is rebuilt from
 * those elements, and the layout found before any block is finished becomes the reference. While
 * it is clear, the slots stay as they were laid out and an element only marks the matching ones as
 * fed.
 */
#include "channel_config.h"

#include <cstring>

namespace {

int map_front_element(channel_config &cc, int is_cpe, int tag, int common_window) {
    const int n = is_cpe ? 2 : 1;
    // A pair needs two free slots: after one single channel, 1 + 2 exceeds 2 and the pair is
    // refused before anything is changed.
    if (cc.front_count + n > 2) return -1;
    const int slot = cc.front_count;
    cc.front_count += n;
    slot_record &s = cc.slots[slot];
    s.present = 1;
    s.tag = tag;
    s.is_cpe = is_cpe;
    s.first_of_pair = is_cpe;
    s.partner = is_cpe ? slot + 1 : 0;
    s.info_index = slot;
    s.filled = 1;
    if (is_cpe) {
        slot_record &p = cc.slots[slot + 1];
        p.present = 1;
        p.tag = tag;
        p.is_cpe = 1;
        p.first_of_pair = 0;
        p.partner = slot;
        // With a common window a pair at slot 0 gets info indices 0 and 0, otherwise 0 and 1.
        p.info_index = common_window ? slot : slot + 1;
        p.filled = 1;
    }
    cc.channel_count = slot + n;
    return slot;
}

} // namespace

void reset_channel_config(channel_config &cc) {
    std::memset(&cc, 0, sizeof cc);
    cc.map_from_elements = true;
}

void copy_reference_map(channel_config &cc) {
    for (int i = 0; i < 2; ++i) {
        const bool in_use = i < cc.channel_count;
        cc.reference[i].present = in_use ? cc.slots[i].present : 0;
        cc.reference[i].is_cpe = cc.slots[i].is_cpe;
        cc.reference[i].first_of_pair = cc.slots[i].first_of_pair;
        cc.reference[i].partner = cc.slots[i].partner;
    }
}

int apply_front_elements(channel_config &cc, int count, const int32_t *is_cpe,
                         const int32_t *tags) {
    cc.channel_count = 0;
    cc.front_count = 0;
    for (int i = 0; i < 2; ++i) cc.slots[i].present = 0;
    for (int i = 0; i < count; ++i)
        if (map_front_element(cc, is_cpe[i] ? 1 : 0, tags[i], 0) < 0) return -1;
    // The layout is in place; the elements of each frame still have to feed it.
    for (slot_record &s : cc.slots) s.filled = 0;
    return 1;
}

int map_channel_element(channel_config &cc, int element_id, int tag, int common_window) {
    const int is_cpe = element_id == ELEMENT_CPE ? 1 : 0;
    if (cc.map_from_elements) return map_front_element(cc, is_cpe, tag, common_window);
    for (int slot = 0; slot < cc.channel_count && slot < 2; ++slot) {
        slot_record &s = cc.slots[slot];
        // A slot already fed in this frame takes no second element.
        if (!s.present || s.filled || s.is_cpe != is_cpe || s.tag != tag) continue;
        // Both slots of a pair carry the same tag, so the match must land on the first one.
        if (is_cpe && !s.first_of_pair) continue;
        s.filled = 1;
        if (is_cpe) {
            s.info_index = slot;
            // A pair may change between shared and separate side information from frame to frame,
            // so a kept layout still needs its indices set again.
            cc.slots[s.partner].info_index = common_window ? slot : s.partner;
            cc.slots[s.partner].filled = 1;
        }
        return slot;
    }
    return -1;
}

void start_frame_map(channel_config &cc) {
    for (slot_record &s : cc.slots) s.filled = 0;
    if (!cc.map_from_elements) return;
    cc.channel_count = 0;
    cc.front_count = 0;
    for (slot_record &s : cc.slots) {
        s.present = 0;
        s.is_cpe = 0;
        s.first_of_pair = 0;
        s.partner = 0;
        s.info_index = 0;
    }
}

bool check_channel_map(channel_config &cc, uint32_t frames_done) {
    // With no block finished there is nothing to compare with, so this layout is taken as the
    // reference.
    if (frames_done == 0 && cc.map_from_elements) {
        copy_reference_map(cc);
        return true;
    }
    for (int i = 0; i < cc.channel_count && i < 2; ++i) {
        const slot_record &s = cc.slots[i];
        const reference_slot &r = cc.reference[i];
        if (s.present != r.present || (s.present && !s.filled)) return false;
        if (r.present &&
            (s.is_cpe != r.is_cpe || s.first_of_pair != r.first_of_pair || s.partner != r.partner))
            return false;
    }
    return true;
}
