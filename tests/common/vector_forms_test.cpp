// A kernel's table of forms: one entry per level, the levels above the listed ones taking the
// widest listed.
#include <gtest/gtest.h>

#include "common/vector_forms.h"

TEST(VectorForms, LevelsAboveTheListedTakeTheWidestListed) {
    constexpr int plain_only[] = {10};
    constexpr vector_forms<int> one = vector_form_table(plain_only);
    for (vector_level level : all_vector_levels) EXPECT_EQ(form_at(one, level), 10);
#if AACPLUG_SSE2
    constexpr int two[] = {10, 20};
    constexpr vector_forms<int> t = vector_form_table(two);
    EXPECT_EQ(form_at(t, vector_level::plain), 10);
    for (vector_level level : {vector_level::sse2, vector_level::avx2, vector_level::avx512})
        EXPECT_EQ(form_at(t, level), 20);
#endif
}
