#include "syntax/spectral_tables.h"

#include "syntax/codeword_kernels.h"
#include "syntax/huffman.h"
#include "syntax/spectral_data.h"

namespace {

spectral_tables make_tables() {
    spectral_tables t;
    for (int i = 0; i < TABLE_SIZE; ++i) t.gain_table[i] = float(std::pow(2.0, 0.25 * i));
    for (int i = 0; i < POW43_SIZE; ++i) t.pow43_table[i] = pow43_computed(uint32_t(i));
    // Scale factor 0 silences its band; 100 to 227 come from the gain table; the rest are
    // powers of two computed the same way.
    for (int sf = 0; sf < 256; ++sf)
        t.scale_gain[sf] = sf == 0 ? 0.0f
                           : sf >= 100 && sf < 100 + TABLE_SIZE
                               ? t.gain_table[sf - 100]
                               : float(std::pow(2.0, 0.25 * (sf - 100)));
    for (int v = -SIGNED_POW43_CENTRE; v <= SIGNED_POW43_CENTRE; ++v)
        t.signed_pow43[v + SIGNED_POW43_CENTRE] = dequantize_with(v, t.pow43_table);
    return t;
}

// The place of each pair (a, b) with -16 or 16 in it among those pairs, at (a + 16) 33 + b + 16.
constexpr std::array<uint8_t, 33 * 33> escape_pair_places = [] {
    std::array<uint8_t, 33 * 33> t{};
    int n = 0;
    for (int a = -16; a <= 16; ++a)
        for (int b = -16; b <= 16; ++b)
            if (a == 16 || a == -16 || b == 16 || b == -16)
                t[size_t((a + 16) * 33 + b + 16)] = uint8_t(n++);
    return t;
}();
static_assert(escape_pair_places[33 * 33 - 1] == ESCAPE_PAIRS - 1);

template <int CB> void fill_direct(direct_tables &t) {
    using B = book<CB>;
    constexpr int D = B::D;
    constexpr int K = direct_bits[CB];
    uint16_t *entries = t.entries + direct_table_offset(CB);
    for (uint32_t bits = 0; bits < (1u << K); ++bits) {
        const uint64_t window = uint64_t(bits) << (64 - K);
        int total;
        const int index = huff_decode_bits(huff_lookups[CB], B::shape, window, total);
        int32_t v[4];
        B::unpack(unsigned(index), v);
        entries[bits] = 0;
        if (total > K) continue;
        // Sign bits of an unsigned codebook: one per nonzero value, in order, after the codeword.
        if constexpr (B::UNSIGNED) {
            int at = total; // bit after the codeword, counted from the top
            for (int j = 0; j < D; ++j) at -= v[j] != 0;
            for (int j = 0; j < D; ++j)
                if (v[j] != 0 && ((bits >> (K - 1 - at++)) & 1u)) v[j] = -v[j];
        }
        uint32_t fields = 0;
        uint32_t mark = 0;
        if constexpr (D == 4) {
            for (int j = 0; j < 2; ++j) {
                const int pair = (v[2 * j] + 2) * QUAD_PAIR_BASE + v[2 * j + 1] + 2;
                fields |= uint32_t(pair) << (DIRECT_FIELD_BITS * j);
            }
        } else if (B::has_escape(v)) {
            mark = DIRECT_ESCAPE;
            const int place = escape_pair_places[size_t((v[0] + 16) * 33 + v[1] + 16)];
            fields = uint32_t(place);
            uint32_t indices = 0;
            for (int j = 0; j < 2; ++j) {
                const uint32_t i = v[j] == -16  ? PAIR_ESCAPE_INDEX
                                   : v[j] == 16 ? PAIR_ESCAPE_INDEX + 1
                                                : uint32_t(v[j] + PAIR_VALUE_CENTRE);
                indices |= i << (ESCAPE_INDEX_BITS * j);
            }
            t.escape_pairs[place] = uint16_t(indices);
        } else {
            for (int j = 0; j < 2; ++j)
                fields |= uint32_t(v[j] + PAIR_VALUE_CENTRE) << (DIRECT_FIELD_BITS * j);
        }
        entries[bits] = uint16_t(uint32_t(total) | mark | fields << DIRECT_FIELD_SHIFT);
    }
}

direct_tables make_direct_tables() {
    direct_tables t{};
    for (int a = 0; a < QUAD_PAIR_BASE; ++a)
        for (int b = 0; b < QUAD_PAIR_BASE; ++b) {
            t.quad_pairs[a * QUAD_PAIR_BASE + b][0] =
                dequantize_with(a - 2, spectral_table.pow43_table);
            t.quad_pairs[a * QUAD_PAIR_BASE + b][1] =
                dequantize_with(b - 2, spectral_table.pow43_table);
        }
    for (int i = 0; i <= 2 * PAIR_VALUE_CENTRE; ++i)
        t.pair_values[i] = dequantize_with(i - PAIR_VALUE_CENTRE, spectral_table.pow43_table);
    t.pair_values[PAIR_ESCAPE_INDEX] = dequantize_with(-16, spectral_table.pow43_table);
    t.pair_values[PAIR_ESCAPE_INDEX + 1] = dequantize_with(16, spectral_table.pow43_table);
    fill_direct<1>(t);
    fill_direct<2>(t);
    fill_direct<3>(t);
    fill_direct<4>(t);
    fill_direct<5>(t);
    fill_direct<6>(t);
    fill_direct<7>(t);
    fill_direct<8>(t);
    fill_direct<9>(t);
    fill_direct<10>(t);
    fill_direct<11>(t);
    return t;
}

} // namespace

const spectral_tables spectral_table = make_tables();

// After spectral_table, which its values come from.
const direct_tables direct_table = make_direct_tables();

void init_spectral_tables() {
    // The tables are constant and already filled when the library loads; rebuilding them at
    // every open would give the same values.
}
