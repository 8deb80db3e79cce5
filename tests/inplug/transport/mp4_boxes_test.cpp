// The box walker: sizes of every form, and the boxes it refuses.
#include <gtest/gtest.h>

#include "mp4_files.h"
#include "transport/mp4_boxes.h"

namespace {

// m is declared before src because members are initialised in that order and src is built from m.
// The bytes are handed over by pointer and size, so the caller keeps d alive and unchanged while
// reading.
struct source_of {
    memory_bytes m;
    byte_source src;
    explicit source_of(const bytes &d) : m{d.data(), d.size()}, src(memory_byte_source(m)) {}
};

// The size field is written as given and not derived from the body, so a test can make it lie. The
// real length is 8 + body_bytes.
bytes box_with_size(uint32_t size, const char *type, size_t body_bytes) {
    bytes b;
    append_be32(b, size);
    append_type(b, type);
    append_fill(b, body_bytes, 0xAB);
    return b;
}

} // namespace

TEST(Mp4Boxes, SizesOfEachForm) {
    // A 32-bit size, a 64-bit size (size 1) and a box running to the end (size 0), in a row.
    bytes d = box_with_size(12, "free", 4);
    // Size 1 moves the real size into 64 bits after the type, which makes the header 16 bytes
    // long. The box covers bytes 12 to 33.
    append_be32(d, 1);
    append_type(d, "mdat");
    append_be64(d, 16 + 5);
    append_fill(d, 5, 0);
    // Starting at 33 with 8 + 7 bytes, this box ends at 48, the end of the data, which the reader
    // must work out from the parent.
    const bytes last = box_with_size(0, "moov", 7);
    append_bytes(d, last);
    source_of s(d);
    const mp4_box file = mp4_file_box(s.src);
    mp4_box b;
    ASSERT_EQ(mp4_read_box(s.src, file, 0, b), box_result::ok);
    EXPECT_EQ(b.type, fourcc("free"));
    EXPECT_EQ(b.body, 8u);
    EXPECT_EQ(b.end, 12u);
    EXPECT_EQ(b.depth, 0);
    ASSERT_EQ(mp4_read_box(s.src, file, b.end, b), box_result::ok);
    EXPECT_EQ(b.type, fourcc("mdat"));
    EXPECT_EQ(b.body, 12u + 16);
    EXPECT_EQ(b.end, 12u + 21);
    ASSERT_EQ(mp4_read_box(s.src, file, b.end, b), box_result::ok);
    EXPECT_EQ(b.type, fourcc("moov"));
    EXPECT_EQ(b.end, d.size());
    // Reading exactly at the parent's end is the normal way for a walk to finish, so it is not
    // reported as bad.
    EXPECT_EQ(mp4_read_box(s.src, file, b.end, b), box_result::end);
    ASSERT_EQ(mp4_find_box(s.src, file, fourcc("moov"), b), box_result::ok);
    EXPECT_EQ(b.start, 33u);
    EXPECT_EQ(mp4_find_box(s.src, file, fourcc("trak"), b), box_result::end);
}

TEST(Mp4Boxes, RefusesSizesThatDoNotFit) {
    const struct {
        const char *what;
        bytes inner; // the content of a 32-byte parent box
        box_result first;
    } cases[] = {
        {"child runs past its parent", box_with_size(40, "trak", 16), box_result::bad},
        {"size smaller than its header", box_with_size(7, "trak", 16), box_result::bad},
        {"64-bit size smaller than its header",
         [] {
             // The 64-bit form needs 16 bytes for its header alone, so a size of 12 is impossible
             // even though it would do for the short form.
             bytes b;
             append_be32(b, 1);
             append_type(b, "trak");
             append_be64(b, 12);
             append_fill(b, 8, 0);
             return b;
         }(),
         box_result::bad},
        {"64-bit size past the parent",
         [] {
             // The low 32 bits of this size are all 0, so it shows as too large only if the full
             // 64 bits are kept.
             bytes b;
             append_be32(b, 1);
             append_type(b, "trak");
             append_be64(b, uint64_t(1) << 40);
             append_fill(b, 8, 0);
             return b;
         }(),
         box_result::bad},
        {"fewer than 8 bytes left is padding", bytes(6, 0), box_result::end},
        {"a child filling the parent", box_with_size(24, "trak", 16), box_result::ok},
    };
    for (const auto &c : cases) {
        bytes d;
        append_be32(d, uint32_t(8 + c.inner.size()));
        append_type(d, "moov");
        append_bytes(d, c.inner);
        // The child that claims 40 bytes would end at 8 + 40 = 48, past its parent's end at 32 but
        // well inside the file. Only a check against the parent can refuse it.
        append_fill(d, 100, 0); // the file goes on after the parent
        source_of s(d);
        mp4_box moov, child;
        ASSERT_EQ(mp4_read_box(s.src, mp4_file_box(s.src), 0, moov), box_result::ok) << c.what;
        EXPECT_EQ(mp4_read_box(s.src, moov, moov.body, child), c.first) << c.what;
    }
    // A top-level box larger than the file.
    const bytes cut = box_with_size(64, "mdat", 16);
    // The box claims 64 bytes and the data holds 24. Here the file itself is the parent.
    source_of s(cut);
    mp4_box b;
    EXPECT_EQ(mp4_read_box(s.src, mp4_file_box(s.src), 0, b), box_result::bad);
}

TEST(Mp4Boxes, NestingDeeperThanTheLimitIsRefused) {
    // `levels` boxes, each the only child of the one before: MP4_MAX_DEPTH of them walk to the
    // bottom, one more is refused.
    for (const int levels : {MP4_MAX_DEPTH, MP4_MAX_DEPTH + 1}) {
        bytes d;
        for (int i = 0; i < levels; ++i) {
            // Each size covers the box's own header and all the boxes inside it: three levels give
            // 24, 16 and 8. The innermost is a bare header without content.
            append_be32(d, uint32_t(8 * (levels - i)));
            append_type(d, "udta");
        }
        source_of s(d);
        mp4_box parent = mp4_file_box(s.src), child;
        // Both runs get through these steps, at depths 0 to MP4_MAX_DEPTH - 1; they differ only in
        // the read after the loop.
        for (int depth = 0; depth < MP4_MAX_DEPTH; ++depth) {
            ASSERT_EQ(mp4_read_box(s.src, parent, parent.body, child), box_result::ok) << depth;
            EXPECT_EQ(child.depth, depth);
            parent = child;
        }
        // At the limit the last box is empty and the walk ends. With one level more there is a
        // well-formed box of 8 bytes left, refused for its depth alone.
        EXPECT_EQ(mp4_read_box(s.src, parent, parent.body, child),
                  levels == MP4_MAX_DEPTH ? box_result::end : box_result::bad);
    }
}

TEST(Mp4Boxes, RecognisedByContent) {
    // The type alone does not decide: ftyp with size 4 is refused, being smaller than a header,
    // while the special sizes 0 and 1 pass. A trak is a real box type but does not count at the
    // start of a file.
    const struct {
        // The size and the type are separate literals because a hex escape takes in every hex
        // digit after it: the f of ftyp would become part of \x20.
        const char *head;
        bool mp4;
    } cases[] = {
        {"\x00\x00\x00\x20"
         "ftypM4A ",
         true},
        {"\x00\x00\x00\x08"
         "moov....",
         true},
        {"\x00\x00\x00\x01"
         "mdat....",
         true},
        {"\x00\x00\x00\x00"
         "free....",
         true},
        {"\x00\x00\x00\x08"
         "skip....",
         true},
        {"\x00\x00\x00\x08"
         "wide....",
         true},
        {"\x00\x00\x00\x04"
         "ftypM4A ",
         false},
        {"\x00\x00\x00\x20"
         "trak....",
         false},
        {"\xFF\xF1\x50\x80"
         "\x00\x1F\xFC\x21",
         false},
        {"ADIF\x00\x00\x00\x00....", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mp4_recognise(reinterpret_cast<const uint8_t *>(c.head), 12), c.mp4)
            << c.head + 4;
    // Seven bytes cannot hold a size and a type, so the answer is no, although these bytes begin
    // like the first row.
    EXPECT_FALSE(mp4_recognise(reinterpret_cast<const uint8_t *>("\x00\x00\x00\x20"
                                                                 "ftyp"),
                               7));
}
