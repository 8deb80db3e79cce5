/*
 * Assigns each channel element of a frame to a slot and judges whether the finished frame forms a
 * usable layout. A frame begins with start_frame_map, feeds its elements through
 * map_channel_element, and ends with frame_layout or the cheaper frame_repeats_placed_layout. The
 * map_from_elements flag splits nearly all of this in two: slots are either handed out in arrival
 * order, or fixed by apply_program_layout and searched by id and tag. The filled marks and the
 * frame_ids list carry what the frame has fed so far.
 */
#include "layout/channel_config.h"

#include <cstring>

namespace {

// Slot `slot` (and its partner for a pair) for one element.
void set_element_slots(channel_config &cc, int slot, int element_id, int tag, int common_window,
                       int filled) {
    // A pair writes slot and slot + 1, so the caller must have checked that both lie inside the
    // array. With slot 3 and a common window, slots 3 and 4 name each other as partner and both
    // get info_index 3; without one, slot 4 keeps its own index 4.
    const int is_cpe = element_id == ELEMENT_CPE ? 1 : 0;
    slot_record &s = cc.slots[slot];
    s.present = 1;
    s.tag = tag;
    s.element_id = element_id;
    s.is_cpe = is_cpe;
    s.first_of_pair = is_cpe;
    s.partner = is_cpe ? slot + 1 : 0;
    s.info_index = slot;
    s.filled = filled;
    if (is_cpe) {
        slot_record &p = cc.slots[slot + 1];
        p.present = 1;
        p.tag = tag;
        p.element_id = element_id;
        p.is_cpe = 1;
        p.first_of_pair = 0;
        p.partner = slot;
        p.info_index = common_window ? slot : slot + 1;
        p.filled = filled;
    }
}

void clear_slots(channel_config &cc) {
    cc.channel_count = 0;
    cc.frame_elements = 0;
    for (slot_record &s : cc.slots) s = slot_record{};
}

} // namespace

int place_element(channel_config &cc, int element_id, int tag, int common_window) {
    const int n = element_id == ELEMENT_CPE ? 2 : 1;
    // Both limits are tested before anything is written, so a refused element leaves the
    // configuration as it was. With 7 channels placed, a pair gives 7 + 2 = 9, above 8, and is
    // refused, while a single channel still fits.
    if (cc.channel_count + n > MAX_CHANNELS || cc.frame_elements >= MAX_LAYOUT_ELEMENTS) return -1;
    const int slot = cc.channel_count;
    set_element_slots(cc, slot, element_id, tag, common_window, 1);
    cc.frame_ids[cc.frame_elements++] = uint8_t(element_id);
    cc.channel_count = slot + n;
    return slot;
}

void reset_channel_config(channel_config &cc) {
    std::memset(&cc, 0, sizeof cc);
    cc.map_from_elements = true;
    // Zero is a valid mix-down index, so the cleared value must be replaced by -1.
    cc.program_layout.matrix_mixdown_idx = -1;
}

void apply_program_layout(channel_config &cc, const source_layout &layout) {
    // The mode is tested as well as the layout, because slots placed from elements do not follow
    // program_layout even when the stored layout is equal.
    if (!cc.map_from_elements && same_layout(cc.program_layout, layout)) return;
    clear_slots(cc);
    for (int e = 0; e < layout.elements; ++e) {
        const layout_element &el = layout.element[e];
        // The slots start unfilled and with separate side information; map_channel_element sets
        // both when the element arrives.
        set_element_slots(cc, el.first_channel, el.id, el.tag, 0, 0);
    }
    cc.channel_count = layout.channels;
    cc.program_layout = layout;
    // The new count makes frame_repeats_placed_layout answer false until the layout is marked
    // placed again.
    cc.program_changes += 1;
}

int map_channel_element(channel_config &cc, int element_id, int tag, int common_window) {
    if (element_id != ELEMENT_SCE && element_id != ELEMENT_CPE && element_id != ELEMENT_LFE)
        return -1;
    if (cc.map_from_elements) return place_element(cc, element_id, tag, common_window);
    for (int slot = 0; slot < cc.channel_count; ++slot) {
        slot_record &s = cc.slots[slot];
        // A slot already fed in this frame takes no second element.
        if (!s.present || s.filled || s.element_id != element_id || s.tag != tag) continue;
        if (s.is_cpe && !s.first_of_pair) continue;
        s.filled = 1;
        if (s.is_cpe) {
            s.info_index = slot;
            // Rewritten for each pair that arrives, since the common window can differ from frame
            // to frame.
            cc.slots[s.partner].info_index = common_window ? slot : s.partner;
            cc.slots[s.partner].filled = 1;
        }
        return slot;
    }
    return -1;
}

void start_frame_map(channel_config &cc) {
    for (slot_record &s : cc.slots) s.filled = 0;
    // Mapping from elements, only the counts start afresh: placing an element writes every field
    // of its slots, and no slot past channel_count is read (clearing all of them took a string
    // store, whose start is costly, every frame).
    if (cc.map_from_elements) {
        cc.channel_count = 0;
        cc.frame_elements = 0;
    }
}

frame_layout_result frame_layout(const channel_config &cc, source_layout &out) {
    if (cc.map_from_elements) {
        if (cc.frame_elements == 0) return frame_layout_result::no_channels;
        if (!layout_from_elements(cc.frame_ids, cc.frame_elements, out)) {
            return frame_layout_result::invalid;
        }
        // The layouts of element sequences place their channels as place_element does.
        return out.channels == cc.channel_count ? frame_layout_result::ok
                                                : frame_layout_result::invalid;
    }
    for (int s = 0; s < cc.channel_count; ++s)
        if (cc.slots[s].present && !cc.slots[s].filled) return frame_layout_result::invalid;
    out = cc.program_layout;
    return frame_layout_result::ok;
}

bool frame_repeats_placed_layout(const channel_config &cc) {
    if (!cc.layout_placed || cc.placed_from_elements != cc.map_from_elements) return false;
    // The count is compared first, so the memcmp covers only ids written for both frames. An empty
    // frame never counts as a repeat.
    if (cc.map_from_elements)
        return cc.frame_elements == cc.placed_elements && cc.frame_elements > 0 &&
               std::memcmp(cc.frame_ids, cc.placed_ids, size_t(cc.frame_elements)) == 0;
    if (cc.program_changes != cc.placed_program_changes) return false;
    for (int s = 0; s < cc.channel_count; ++s)
        if (cc.slots[s].present && !cc.slots[s].filled) return false;
    return true;
}

void mark_layout_placed(channel_config &cc) {
    cc.layout_placed = true;
    cc.placed_from_elements = cc.map_from_elements;
    cc.placed_elements = cc.frame_elements;
    // The whole array is copied, but only the first placed_elements entries are compared later.
    std::memcpy(cc.placed_ids, cc.frame_ids, sizeof cc.placed_ids);
    cc.placed_program_changes = cc.program_changes;
}
