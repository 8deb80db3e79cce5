// ps_data(): the codebooks, crafted frames decoded to their parameters, the header held across
// frames, time-delta decoding across frames, and bad frames (which change nothing).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bit_writer.h"
#include "ps/ps_stages.h"
#include "ps/ps_tables.h"

namespace {

// Checks the ps_data() reader against frames built bit by bit, after proving the code tables those
// frames are made from. A ps_writer appends fields to a bit_writer, read() passes the bytes to
// ps_read_data(), and the decoded ps_state is compared with the values that went in;
// ps_layout_frame() then turns that state into envelopes on the band grid. The writer does not
// check order, so a test must write header, border class, envelope count, borders if variable, all
// IID envelopes, all ICC envelopes and last the extension. One ps_state carries held modes and
// time-delta references from frame to frame.
TEST(PsCodebooks, EveryCodeDecodesToItsValueAndTheCodesAreComplete) {
    for (int b = 0; b < PS_BOOK_COUNT; ++b) {
        const ps_codebook &book = ps_codebooks[b];
        double kraft = 0;
        for (int i = 0; i < book.code_count; ++i) {
            const ps_code &c = book.codes[i];
            // Kraft sum: a prefix code that leaves no bit pattern unused adds up to exactly 1, as
            // lengths 1, 2, 2 do with 0.5 + 0.25 + 0.25. The terms are powers of two, so the exact
            // comparison below holds in double.
            kraft += std::ldexp(1.0, -c.length);
            int node = 0, entry = 0;
            for (int bit = c.length - 1; bit >= 0; --bit) {
                ASSERT_GE(node, 0);
                // Walks from the root, node 0, with the code's most significant bit first. An
                // entry of 0 or more is the next node; a negative one is a leaf.
                entry = book.tree[node][(c.code >> bit) & 1];
                if (bit > 0) {
                    ASSERT_GE(entry, 0) << "book " << b << " code " << i << " ends early";
                    node = entry;
                }
            }
            ASSERT_LT(entry, 0) << "book " << b << " code " << i << " is a prefix";
            // A leaf stores -(value + offset) - 1; the extra 1 keeps index 0 negative, so that it
            // cannot be taken for a node.
            EXPECT_EQ(-entry - 1 - book.offset, c.value) << "book " << b;
        }
        EXPECT_EQ(kraft, 1.0) << "book " << b;
        // A complete binary tree of n leaves has n - 1 nodes.
        EXPECT_EQ(book.nodes, book.code_count - 1) << "book " << b;
    }
}

// Writes ps_data() fields.
struct ps_writer {
    bit_writer w;
    // Finds the code by its value. A value the book lacks fails the test and writes no bits, so
    // what follows in that frame is out of step.
    void code(ps_book book, int value) {
        const ps_codebook &b = ps_codebooks[book];
        for (int i = 0; i < b.code_count; ++i)
            if (b.codes[i].value == value) {
                w.put(b.codes[i].code, b.codes[i].length);
                return;
            }
        ADD_FAILURE() << "no code for " << value;
    }
    // A negative mode clears that parameter's enable bit and leaves out its 3-bit mode field.
    void header(int iid_mode, int icc_mode, bool ext) {
        w.put(1, 1); // enable_ps_header
        w.put(iid_mode >= 0, 1);
        if (iid_mode >= 0) w.put(uint32_t(iid_mode), 3);
        w.put(icc_mode >= 0, 1);
        if (icc_mode >= 0) w.put(uint32_t(icc_mode), 3);
        w.put(ext, 1);
    }
    // Values coded over frequency.
    void df(ps_book book, const std::vector<int> &values, bool wrap = false) {
        w.put(0, 1);
        int prev = 0;
        for (int v : values) {
            // The first value is coded against 0. Phases count modulo 8, so with wrap a step from
            // 7 to 0 is (0 - 7) & 7 = 1.
            code(book, wrap ? (v - prev) & 7 : v - prev);
            prev = v;
        }
    }
    // Values coded over time against `ref`.
    void dt(ps_book book, const std::vector<int> &values, const std::vector<int> &ref,
            bool wrap = false) {
        // The leading 1 selects time deltas where df() writes 0. `ref` needs at least as many
        // values as `values`.
        w.put(1, 1);
        for (size_t b = 0; b < values.size(); ++b)
            code(book, wrap ? (values[b] - ref[b]) & 7 : values[b] - ref[b]);
    }
    // The span starts at bit 0. A negative extra_bits shortens it: -1 wraps as uint64_t, and the
    // unsigned sum comes out as w.bits - 1.
    bool read(ps_state &ps, int extra_bits = 0) {
        return ps_read_data(ps, w.bytes.data(), w.bytes.size(), 0, w.bits + uint64_t(extra_bits));
    }
};

// The step from -7 to 7 is a delta of 14, the widest the coarse range allows.
const std::vector<int> iid_a = {0, 1, 2, 3, 2, 1, 0, -1, -2, -7, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0};
const std::vector<int> iid_b = {1, 1, 2, 2, 3, 3, 0, 0, -3, -5, 6, 6, 5, 5, 4, 4, 2, 1, 0, -1};
const std::vector<int> icc_a = {0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0, 0, 1};
const std::vector<int> icc_b = {1, 1, 1, 2, 2, 3, 4, 5, 6, 7, 7, 7, 5, 4, 3, 2, 1, 1, 0, 0};

TEST(PsData, VariableBordersWithFrequencyAndTimeDeltas) {
    ps_state ps;
    ps_init(ps);
    ps_writer p;
    p.header(1, 1, false); // 20 bands, coarse IID, first mixing procedure
    p.w.put(1, 1);         // frame_class: variable borders
    // With variable borders index 1 means two envelopes; in the fixed-border frame further down
    // the same index means one.
    p.w.put(1, 2);         // num_env_idx: 2 envelopes
    p.w.put(9, 5);
    p.w.put(25, 5);
    p.df(PS_IID_DF_COARSE, iid_a);
    // The reference is envelope 0 of this same frame, not the frame before.
    p.dt(PS_IID_DT_COARSE, iid_b, iid_a);
    p.df(PS_ICC_DF, icc_a);
    p.dt(PS_ICC_DT, icc_b, icc_a);
    ASSERT_TRUE(p.read(ps));
    EXPECT_TRUE(ps.frame_good);
    EXPECT_TRUE(ps.active);
    EXPECT_EQ(ps.header.iid_mode, 1);
    EXPECT_EQ(ps.header.icc_mode, 1);
    EXPECT_EQ(ps.frame.frame_class, 1);
    ASSERT_EQ(ps.frame.num_env, 2);
    EXPECT_EQ(ps.frame.border[0], 9);
    EXPECT_EQ(ps.frame.border[1], 25);
    for (int b = 0; b < 20; ++b) {
        EXPECT_EQ(ps.frame.iid[0][b], iid_a[size_t(b)]);
        EXPECT_EQ(ps.frame.iid[1][b], iid_b[size_t(b)]);
        EXPECT_EQ(ps.frame.icc[0][b], icc_a[size_t(b)]);
        EXPECT_EQ(ps.frame.icc[1][b], icc_b[size_t(b)]);
    }
    // On the 20-band grid: the borders, and a third envelope reaching the frame's end.
    ps_envelopes env;
    bool is34 = false;
    ASSERT_TRUE(ps_layout_frame(ps, 32, env, is34));
    EXPECT_FALSE(is34);
    ASSERT_EQ(env.count, 3);
    EXPECT_TRUE(env.appended);
    EXPECT_EQ(env.border[0], 9);
    EXPECT_EQ(env.border[1], 25);
    EXPECT_EQ(env.border[2], 31);

    // The next frame: no header (the modes are held), fixed borders, one envelope coded over
    // time from the last envelope of the frame before.
    ps.frame_read = false;
    ps_writer q;
    q.w.put(0, 1); // no header
    q.w.put(0, 1); // fixed borders
    q.w.put(1, 2); // one envelope
    const std::vector<int> iid_c = {2, 1, 2, 2, 3, 3, 0, 0, -3, -5, 6, 6, 5, 5, 4, 4, 2, 1, 0, 0};
    // Band 0 sends 2 - 1 = 1 against iid_b. A reader that kept the first envelope, iid_a, as its
    // reference would get 0 + 1 = 1 instead of 2.
    q.dt(PS_IID_DT_COARSE, iid_c, iid_b);
    q.dt(PS_ICC_DT, icc_a, icc_b);
    ASSERT_TRUE(q.read(ps));
    EXPECT_EQ(ps.frame.num_env, 1);
    for (int b = 0; b < 20; ++b) {
        EXPECT_EQ(ps.frame.iid[0][b], iid_c[size_t(b)]);
        EXPECT_EQ(ps.frame.icc[0][b], icc_a[size_t(b)]);
    }
    ASSERT_TRUE(ps_layout_frame(ps, 32, env, is34));
    EXPECT_EQ(env.count, 1);
    EXPECT_EQ(env.border[0], 31);
}

TEST(PsData, FixedBordersSplitTheFrameEvenly) {
    ps_state ps;
    ps_init(ps);
    ps_writer p;
    p.header(0, -1, false); // 10-band IID only
    p.w.put(0, 1);
    p.w.put(3, 2); // four envelopes
    const std::vector<int> v = {1, -1, 2, -2, 3, -3, 4, -4, 5, -5};
    for (int e = 0; e < 4; ++e) p.df(PS_IID_DF_COARSE, v);
    ASSERT_TRUE(p.read(ps));
    ps_envelopes env;
    bool is34 = false;
    ASSERT_TRUE(ps_layout_frame(ps, 32, env, is34));
    ASSERT_EQ(env.count, 4);
    EXPECT_FALSE(env.appended);
    // Envelope e ends at slot 32 * (e + 1) / 4 - 1, so the last border is the frame's last slot.
    const int want[4] = {7, 15, 23, 31};
    for (int e = 0; e < 4; ++e) EXPECT_EQ(env.border[e], want[e]);
    // Ten bands spread onto the 20-band grid two by two; no ICC: index 0 (rho 1).
    for (int b = 0; b < 20; ++b) {
        EXPECT_EQ(env.iid[0][b], v[size_t(b / 2)]);
        EXPECT_EQ(env.icc[0][b], 0);
    }
}

TEST(PsData, FineIid34BandsAndPhases) {
    ps_state ps;
    ps_init(ps);
    ps_writer p;
    p.header(5, 2, true); // 34 bands, fine IID; 34-band ICC
    p.w.put(0, 1);
    p.w.put(1, 2); // one envelope
    std::vector<int> iid(34), icc(34), ipd(17), opd(17);
    // IID climbs from -15 to 15 by band 30 and drops back to -15 at band 31, a delta of -30, which
    // spans the whole fine range.
    for (int b = 0; b < 34; ++b) iid[size_t(b)] = (b % 31) - 15, icc[size_t(b)] = b % 8;
    // OPD runs 0, 7, 6 and so on, so each wrapped delta after the first is 7, while IPD's are 1.
    for (int b = 0; b < 17; ++b) ipd[size_t(b)] = b % 8, opd[size_t(b)] = (7 * b) % 8;
    p.df(PS_IID_DF_FINE, iid);
    p.df(PS_ICC_DF, icc);
    // The extension: its size in bytes, then id 0 with the phases.
    bit_writer ext;
    {
        // Written apart from the frame because the size field comes before the contents and is
        // known only once they are coded.
        ps_writer e;
        e.w.put(0, 2); // ps_extension_id
        e.w.put(1, 1); // enable_ipdopd
        e.df(PS_IPD_DF, ipd, true);
        e.df(PS_OPD_DF, opd, true);
        e.w.put(0, 1); // reserved_ps
        ext = e.w;
    }
    const int bytes = int((ext.bits + 7) / 8);
    p.w.put(uint32_t(bytes), 4);
    // Copies bit by bit, most significant first, since the extension need not start on a byte
    // boundary of the frame. Zeros then fill its last byte: 35 bits would take 5 bytes and 5 bits
    // of padding.
    for (uint64_t i = 0; i < ext.bits; ++i) p.w.put((ext.bytes[i / 8] >> (7 - i % 8)) & 1, 1);
    p.w.put(0, int(bytes * 8 - int(ext.bits)));
    ASSERT_TRUE(p.read(ps));
    EXPECT_TRUE(ps.frame.enable_ipdopd);
    for (int b = 0; b < 34; ++b) {
        EXPECT_EQ(ps.frame.iid[0][b], iid[size_t(b)]);
        EXPECT_EQ(ps.frame.icc[0][b], icc[size_t(b)]);
    }
    for (int b = 0; b < 17; ++b) {
        EXPECT_EQ(ps.frame.ipd[0][b], ipd[size_t(b)]);
        EXPECT_EQ(ps.frame.opd[0][b], opd[size_t(b)]);
    }
    ps_envelopes env;
    bool is34 = false;
    ASSERT_TRUE(ps_layout_frame(ps, 32, env, is34));
    EXPECT_TRUE(is34);
    EXPECT_TRUE(env.fine_iid);
    EXPECT_FALSE(env.mixing_b);
    EXPECT_EQ(env.n_phase, 17);
}

// Bad frames: each answers false, leaves the frame marked bad and keeps the state it had.
TEST(PsData, BadFramesChangeNothing) {
    // The lambdas capture nothing, so they convert to plain function pointers. extra_bits moves
    // the end of the span handed to read().
    struct bad_case {
        const char *name;
        void (*write)(ps_writer &);
        int extra_bits;
    };
    const bad_case cases[] = {
        {"no header yet",
         [](ps_writer &p) {
             p.w.put(0, 1);
             p.w.put(0, 3);
         },
         0},
        {"reserved iid_mode", [](ps_writer &p) { p.header(6, -1, false); }, 0},
        {"IID beyond the coarse range",
         [](ps_writer &p) {
             p.header(0, -1, false);
             p.w.put(0, 1);
             p.w.put(1, 2);
             p.w.put(0, 1);
             // Each delta has a code of its own; it is the running sum that leaves the range, with
             // 7 + 1 = 8 in band 1.
             for (int b = 0; b < 10; ++b) p.code(PS_IID_DF_COARSE, b == 0 ? 7 : 1);
         },
         0},
        {"borders out of order",
         [](ps_writer &p) {
             p.header(0, -1, false);
             p.w.put(1, 1);
             p.w.put(1, 2);
             p.w.put(20, 5);
             p.w.put(10, 5);
             // Both envelopes are complete, which leaves the borders, 20 and then 10, as the only
             // reason to refuse the frame.
             for (int e = 0; e < 2; ++e) p.df(PS_IID_DF_COARSE, std::vector<int>(10, 0));
         },
         0},
        {"data beyond the span",
         [](ps_writer &p) {
             // A whole valid frame; the -1 below takes the last bit of its final ICC code out of
             // the span.
             p.header(1, 1, false);
             p.w.put(0, 1);
             p.w.put(1, 2);
             p.df(PS_IID_DF_COARSE, std::vector<int>(20, 3));
             p.df(PS_ICC_DF, std::vector<int>(20, 2));
         },
         -1},
        {"extension longer than its size",
         [](ps_writer &p) {
             p.header(1, -1, true);
             p.w.put(0, 1);
             p.w.put(1, 2);
             p.df(PS_IID_DF_COARSE, std::vector<int>(20, 0));
             // Of these 8 bits the id and the enable flag take 3, and the remaining 5 cannot hold
             // 22 phase codes.
             p.w.put(1, 4); // one byte
             p.w.put(0, 2);
             p.w.put(1, 1);
             p.df(PS_IPD_DF, std::vector<int>(11, 3), true);
             p.df(PS_OPD_DF, std::vector<int>(11, 5), true);
             p.w.put(0, 1);
         },
         0},
    };
    for (const bad_case &c : cases) {
        ps_state ps;
        ps_init(ps);
        ps_writer p;
        c.write(p);
        EXPECT_FALSE(p.read(ps, c.extra_bits)) << c.name;
        EXPECT_FALSE(ps.frame_good) << c.name;
        EXPECT_FALSE(ps.active) << c.name;
        // Most of these frames carry a header, so this also checks that the header of a refused
        // frame is not kept.
        EXPECT_FALSE(ps.header_seen) << c.name;
        EXPECT_EQ(ps.bad_frames, 1) << c.name;
    }
}

// A span that ends inside the payload: reading stops at the span even with more bytes behind it.
TEST(PsData, NeverReadsPastTheSpan) {
    ps_state ps;
    ps_init(ps);
    ps_writer p;
    p.header(1, 1, false);
    p.w.put(0, 1);
    p.w.put(1, 2);
    p.df(PS_IID_DF_COARSE, std::vector<int>(20, 1));
    p.df(PS_ICC_DF, std::vector<int>(20, 1));
    const uint64_t used = p.w.bits;
    for (int i = 0; i < 64; ++i) p.w.put(1, 1);
    EXPECT_TRUE(ps_read_data(ps, p.w.bytes.data(), p.w.bytes.size(), 0, used));
    // The bit cut off is still in the buffer with 64 more behind it, so only the span's length can
    // make this read fail.
    EXPECT_FALSE(ps_read_data(ps, p.w.bytes.data(), p.w.bytes.size(), 0, used - 1));
    // A span beyond the bytes is refused outright.
    EXPECT_FALSE(ps_read_data(ps, p.w.bytes.data(), p.w.bytes.size(), 8, p.w.bytes.size() * 8));
}

} // namespace
