// Program configurations for tests, made from their element lists.
#pragma once

#include <cstdint>
#include <vector>

#include "stream_headers.h"

// Builds program configurations from short lists of element descriptions, so that a test can state
// a channel layout in one call.
struct pce_entry {
    bool is_cpe;
    int tag;
};

inline program_config make_pce(std::vector<pce_entry> front, std::vector<pce_entry> side = {},
                               std::vector<pce_entry> back = {}, std::vector<int> lfe = {},
                               int matrix_idx = -1) {
    program_config p{};
    // Sets the count and that many leading entries; the caller keeps each list within the arrays
    // of element_list.
    auto fill = [](element_list &l, const std::vector<pce_entry> &es) {
        l.count = int32_t(es.size());
        for (size_t i = 0; i < es.size(); ++i) {
            l.flag[i] = es[i].is_cpe;
            l.tag[i] = es[i].tag;
        }
    };
    fill(p.front, front);
    fill(p.side, side);
    fill(p.back, back);
    p.lfe.count = int32_t(lfe.size());
    for (size_t i = 0; i < lfe.size(); ++i) p.lfe.tag[i] = lfe[i];
    // A stale index must not count without the present flag.
    p.matrix_mixdown_idx = 3;
    // Indices from 0 up count as given; the default -1 leaves the present flag at 0 and the stale
    // 3 in place.
    if (matrix_idx >= 0) {
        p.matrix_mixdown_present = 1;
        p.matrix_mixdown_idx = matrix_idx;
    }
    return p;
}

const pce_entry SCE0{false, 0}, SCE1{false, 1}, SCE2{false, 2}, CPE0{true, 0}, CPE1{true, 1};
