/*
 * Builds source layouts from a configuration number, a program configuration or a sequence of
 * element ids, and looks up, compares and describes them. The builders start from clear_layout and
 * append through add_element, so channels are numbered without gaps in the order the elements are
 * added. The from_program flag decides how layout_channel_of later finds an element: by id and tag
 * when set, by its place in the frame otherwise.
 */
#include "layout/source_layout.h"

#include <cstdio>
#include <cstring>

#include "layout/layout_tables.h"

namespace {

using P = speaker;

// Appends one element and its one or two channels. The limits are checked first, so a false answer
// leaves the layout unchanged. With 3 channels present, a pair gets first_channel 3, fills
// positions 3 and 4 and leaves channels at 5.
bool add_element(source_layout &out, int id, int tag, P first, P second) {
    const int n = id == 1 ? 2 : 1;
    if (out.elements >= MAX_LAYOUT_ELEMENTS || out.channels + n > MAX_SOURCE_CHANNELS) return false;
    out.element[out.elements++] = {uint8_t(id), int8_t(tag), uint8_t(out.channels)};
    out.position[out.channels++] = first;
    if (n == 2) out.position[out.channels++] = second;
    return true;
}

// Leaves no channels and no elements, which is also what callers find in the output after a failed
// build.
void clear_layout(source_layout &out) {
    std::memset(&out, 0, sizeof out);
    out.matrix_mixdown_idx = -1;
}

enum class list_kind { front, side, back };

struct list_positions {
    P left, right, centre;
};

// Indexed by the value of list_kind, so the rows must stay in the order front, side, back.
constexpr list_positions kind_positions[3] = {
    {P::front_left, P::front_right, P::front_centre},
    {P::side_left, P::side_right, P::side_centre},
    {P::back_left, P::back_right, P::back_centre},
};

// Works in two passes: the first counts channels and notes the first and last single element, the
// second adds the elements once the centre is known. A false answer can leave part of the list
// added, which the caller clears.
bool place_list(source_layout &out, const element_list &list, list_kind kind) {
    if (list.count < 0 || list.count > 16) return false;
    int channels = 0, first_single = -1, last_single = -1;
    for (int i = 0; i < list.count; ++i) {
        channels += list.flag[i] ? 2 : 1;
        if (list.flag[i]) continue;
        if (first_single < 0) first_single = i;
        last_single = i;
    }
    // An odd channel count implies at least one single element, so the index picked is valid. A
    // back list of three singles has 3 channels and last_single 2: the first two become left and
    // right, the third the centre. Two singles give an even count and no centre.
    const int centre = channels % 2 == 0          ? -1
                       : kind == list_kind::front ? first_single
                                                  : last_single;
    const list_positions &p = kind_positions[int(kind)];
    bool next_left = true;
    for (int i = 0; i < list.count; ++i) {
        // The mask keeps the tag within 0 to 15, so it fits the int8_t and cannot equal the -1 of
        // untagged layouts.
        const int tag = list.tag[i] & 15;
        bool ok;
        if (list.flag[i]) {
            ok = add_element(out, 1, tag, p.left, p.right);
        } else if (i == centre) {
            ok = add_element(out, 0, tag, p.centre, p.centre);
        } else {
            const P side = next_left ? p.left : p.right;
            // Only singles other than the centre flip the side; pairs in between do not disturb
            // the alternation.
            next_left = !next_left;
            ok = add_element(out, 0, tag, side, side);
        }
        if (!ok) return false;
    }
    return true;
}

} // namespace

bool layout_from_channel_config(int channel_configuration, source_layout &out) {
    clear_layout(out);
    if (channel_configuration < 1 || channel_configuration > 7) return false;
    const channel_configuration_layout &c = configuration_layouts[channel_configuration];
    // The result of add_element needs no check here, because the largest row has 5 elements and 8
    // channels and the layout was just cleared.
    for (int e = 0; e < c.elements; ++e)
        add_element(out, c.element[e].id, -1, c.element[e].position[0], c.element[e].position[1]);
    out.channel_configuration = channel_configuration;
    return true;
}

bool layout_from_program_config(const program_config &pce, source_layout &out) {
    clear_layout(out);
    out.from_program = true;
    // The order of the calls fixes the channel numbers, and the chain stops at the first list that
    // fails.
    bool ok = place_list(out, pce.front, list_kind::front) &&
              place_list(out, pce.side, list_kind::side) &&
              place_list(out, pce.back, list_kind::back) && pce.lfe.count >= 0 &&
              pce.lfe.count <= 16;
    for (int i = 0; ok && i < pce.lfe.count; ++i)
        ok = add_element(out, 3, pce.lfe.tag[i] & 15, P::lfe, P::lfe);
    // Each element is found by its id and tag: two alike could not both be fed.
    for (int a = 0; ok && a < out.elements; ++a)
        for (int b = a + 1; ok && b < out.elements; ++b)
            ok = out.element[a].id != out.element[b].id || out.element[a].tag != out.element[b].tag;
    if (!ok || out.channels == 0) {
        // The lists may have been partly added by now, so the output is emptied before failing.
        clear_layout(out);
        return false;
    }
    if (pce.matrix_mixdown_present) out.matrix_mixdown_idx = pce.matrix_mixdown_idx & 3;
    return true;
}

// Tries the configuration rows first. Ids 0 1 1 3 have count 4, which only row 6 shares, and give
// the 5.1 layout. A count of 0 matches no row and ends in false with a cleared layout.
bool layout_from_elements(const uint8_t *ids, int count, source_layout &out) {
    for (int c = 1; c <= 7; ++c) {
        const channel_configuration_layout &l = configuration_layouts[c];
        if (l.elements != count) continue;
        bool match = true;
        for (int e = 0; e < count && match; ++e) match = l.element[e].id == ids[e];
        if (match) return layout_from_channel_config(c, out);
    }
    clear_layout(out);
    // The only two-element row is 0 1, so two singles never match above and are placed here,
    // leaving channel_configuration at 0.
    if (count == 2 && ids[0] == 0 && ids[1] == 0) {
        add_element(out, 0, -1, P::front_left, P::front_left);
        add_element(out, 0, -1, P::front_right, P::front_right);
        return true;
    }
    return false;
}

// For layouts taken in order the tag is ignored; for program layouts the index is ignored.
int layout_channel_of(const source_layout &layout, int index, int id, int tag) {
    if (!layout.from_program) {
        if (index < 0 || index >= layout.elements || layout.element[index].id != id) return -1;
        return layout.element[index].first_channel;
    }
    for (int e = 0; e < layout.elements; ++e)
        if (layout.element[e].id == id && layout.element[e].tag == tag)
            return layout.element[e].first_channel;
    return -1;
}

bool same_layout(const source_layout &a, const source_layout &b) {
    if (a.channels != b.channels || a.elements != b.elements ||
        a.channel_configuration != b.channel_configuration || a.from_program != b.from_program ||
        a.matrix_mixdown_idx != b.matrix_mixdown_idx)
        return false;
    // Only entries below the counts are compared, so whatever lies past them cannot make equal
    // layouts differ.
    for (int c = 0; c < a.channels; ++c)
        if (a.position[c] != b.position[c]) return false;
    for (int e = 0; e < a.elements; ++e)
        if (a.element[e].id != b.element[e].id || a.element[e].tag != b.element[e].tag ||
            a.element[e].first_channel != b.element[e].first_channel)
            return false;
    return true;
}

namespace {

// The element id of a layout's channel, or -1.
int element_id_of(const source_layout &layout, int channel) {
    for (int e = 0; e < layout.elements; ++e) {
        const layout_element &el = layout.element[e];
        const int n = el.id == 1 ? 2 : 1;
        // A pair with first_channel 1 covers channels 1 and 2.
        if (channel >= el.first_channel && channel < el.first_channel + n) return el.id;
    }
    return -1;
}

} // namespace

int fresh_channels(const source_layout &before, const source_layout &after,
                   bool fresh[MAX_SOURCE_CHANNELS]) {
    int count = 0;
    // Writes the whole array; entries past the new channel count become false. Going from 5.0 to
    // 5.1, channels 0 to 4 keep position and element kind, so only channel 5, the LFE, is fresh
    // and the answer is 1. Going from stereo to 5.1, all 6 are fresh, as even channels 0 and 1
    // change position.
    for (int c = 0; c < MAX_SOURCE_CHANNELS; ++c) {
        const bool in_after = c < after.channels;
        const bool kept = in_after && c < before.channels &&
                          before.position[c] == after.position[c] &&
                          element_id_of(before, c) == element_id_of(after, c);
        fresh[c] = in_after && !kept;
        count += fresh[c];
    }
    return count;
}

void describe_layout(const source_layout &layout, char *text, size_t size) {
    // With no room for a terminator, nothing may be written.
    if (size == 0) return;
    int full = 0, lfe = 0, front = 0, side = 0, back = 0;
    for (int c = 0; c < layout.channels; ++c) {
        const P p = layout.position[c];
        if (p == P::lfe) {
            ++lfe;
            continue;
        }
        ++full;
        if (p == P::front_centre || p == P::front_left || p == P::front_right)
            ++front;
        else if (p == P::side_left || p == P::side_right || p == P::side_centre)
            ++side;
        else
            ++back;
    }
    // A named configuration wins over the counts. A program layout with a front centre, a front
    // pair, a back pair and an LFE counts full 5, lfe 1, front 3, side 0, back 2 and reads "5.1
    // (3/0/2)".
    if (!layout.from_program && layout.channel_configuration >= 1 &&
        layout.channel_configuration <= 7)
        std::snprintf(text, size, "%s", configuration_layouts[layout.channel_configuration].name);
    else if (full == front && lfe == 0 && (full == 1 || full == 2))
        std::snprintf(text, size, "%s", full == 1 ? "mono" : "stereo");
    else if (layout.from_program)
        std::snprintf(text, size, "%d.%d (%d/%d/%d)", full, lfe, front, side, back);
    else
        std::snprintf(text, size, "%d.%d", full, lfe);
}
