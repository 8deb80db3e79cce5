/*
 * Derives the codebook descriptions from the constant shapes and the generated sorted lists, and
 * decodes codewords by a plain scan over those lists.
 */
#include "syntax/huffman.h"

namespace {

struct huffman_books {
    huff_codebook books[13];
};

huffman_books build_books() {
    huffman_books hb{};
    for (int n = 1; n <= 12; ++n) {
        const codebook_shape &s = codebook_shapes[n];
        huff_codebook &b = hb.books[n];
        b.dimension = s.dimension;
        b.largest_value = s.largest_value;
        b.is_signed = s.is_signed;
        b.modulus = codebook_modulus(s);
        b.offset = codebook_offset(s);
        b.entry_count = 1;
        // One entry per combination of values: codebook 1 has modulus 3 and dimension 4, giving
        // 81.
        for (int d = 0; d < s.dimension; ++d) b.entry_count *= b.modulus;
        b.entries = huff_lookups[n].sorted;
    }
    return hb;
}

const huffman_books &books() {
    static const huffman_books hb = build_books();
    return hb;
}

bool valid_number(int n) {
    return n >= 1 && n <= 12;
}

} // namespace

const huff_codebook &codebook(int number) {
    // A number out of range gets the zeroed entry 0, whose list is null.
    return books().books[valid_number(number) ? number : 0];
}

int decode_codeword_linear(bit_reader &br, int codebook_number) {
    if (!valid_number(codebook_number)) return 0;
    const huff_codebook &cb = codebook(codebook_number);
    const huff_entry *e = cb.entries;
    int len = e[0].length;
    uint32_t c = read_bits(br, len);
    for (int i = 0;; ++i) {
        // The last entry is answered even without a match, which also keeps e[i + 1] inside the
        // list.
        if (e[i].code == c || i + 1 == cb.entry_count) return e[i].index;
        if (e[i + 1].length > len) {
            const int more = e[i + 1].length - len;
            // Going from length 3 to 5 appends two bits: 101 followed by 01 becomes 10101.
            c = (c << more) | read_bits(br, more);
            len = e[i + 1].length;
        }
    }
}
