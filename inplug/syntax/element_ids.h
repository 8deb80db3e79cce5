// The 3-bit syntactic element ids (id_syn_ele) of a raw data block.
#pragma once

enum : int {
    ELEMENT_SCE = 0,
    ELEMENT_CPE = 1,
    ELEMENT_CCE = 2,
    ELEMENT_LFE = 3,
    ELEMENT_DSE = 4,
    ELEMENT_PCE = 5,
    ELEMENT_FIL = 6,
    ELEMENT_END = 7
};
