// Included first by every filterbank source: each product and each sum is rounded to float on its
// own, so no fused multiply-add contraction even when the target has FMA. The vector paths depend
// on it to give the same floats as the plain ones.
#pragma once

#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif
