// The frequency band tables of a header at one SBR rate: the master table from k0 and k2
// (linear, or logarithmic in one or two regions with the alter scale's warp), the high and low
// resolution tables from the crossover band, the noise floor bands, the patches of the HF
// generation and the limiter bands.
#include <algorithm>
#include <cmath>

#include "sbr/sbr_decoder.h"
#include "sbr/sbr_tables.h"

namespace {

// Only an exact match counts. A rate without a row gets -1, which makes sbr_make_freq_tables
// refuse the header.
int rate_row(int rate) {
    for (int i = 0; i < SBR_RATE_COUNT; ++i)
        if (sbr_rate_rows[i].fs == rate) return i;
    return -1;
}

int round_half_up(double v) {
    return int(std::floor(v + 0.5));
}

// Band widths of `bands` logarithmic bands from a to b, in ascending order.
bool log_widths(int a, int b, int bands, int *widths) {
    // Differences of rounded borders, not rounded differences, so the widths add up to exactly b -
    // a: 10 to 20 in two bands puts the middle border at 14 and gives 4 and 6.
    int prev = a;
    for (int k = 0; k < bands; ++k) {
        const int next = round_half_up(a * std::pow(double(b) / a, double(k + 1) / bands));
        widths[k] = next - prev;
        prev = next;
    }
    std::sort(widths, widths + bands);
    // After the sort widths[0] is the narrowest; zero means two borders rounded to the same QMF
    // band.
    return bands > 0 && widths[0] > 0;
}

// Fills f_master with n_master + 1 borders rising from k0 to k2. On false, t may be partly
// written.
bool master_table(const sbr_header &h, int k0, int k2, sbr_freq_tables &t) {
    if (h.freq_scale == 0) {
        const int dk = h.alter_scale ? 2 : 1;
        const int bands = h.alter_scale ? 2 * round_half_up((k2 - k0) / 4.0) : 2 * ((k2 - k0) / 2);
        if (bands <= 0 || bands > SBR_BANDS) return false;
        int widths[SBR_BANDS];
        for (int k = 0; k < bands; ++k) widths[k] = dk;
        // A span of 14 with alter_scale gives 8 bands of 2, so diff is -2 and the first two bands
        // shrink to 1. A span of 13 gives 6 bands, diff 1, and the last band grows to 3.
        int diff = k2 - (k0 + bands * dk);
        // Spread the difference over the first (narrowing) or last (widening) bands.
        int k = diff < 0 ? 0 : bands - 1;
        const int incr = diff < 0 ? 1 : -1;
        while (diff != 0) {
            if (k < 0 || k >= bands) return false;
            widths[k] -= incr;
            k += incr;
            diff += incr;
        }
        t.f_master[0] = uint8_t(k0);
        for (int i = 0; i < bands; ++i) {
            if (widths[i] <= 0) return false;
            t.f_master[i + 1] = uint8_t(t.f_master[i] + widths[i]);
        }
        t.n_master = bands;
        return true;
    }
    static const int bands_per_octave[4] = {0, 12, 10, 8};
    const double bands = bands_per_octave[h.freq_scale];
    const double warp = h.alter_scale ? 1.3 : 1.0;
    const bool two_regions = double(k2) / k0 > 2.2449;
    // A wide range is split an octave above k0, so that only the upper region takes the warp. With
    // k0 10, k2 32 and freq_scale 3, the region 10 to 20 gets 8 bands and 20 to 32 gets 6, or 4
    // when warped.
    const int k1 = two_regions ? 2 * k0 : k2;
    const int bands0 = 2 * round_half_up(bands * std::log2(double(k1) / k0) / 2.0);
    if (bands0 <= 0 || bands0 > SBR_BANDS) return false;
    int w0[SBR_BANDS];
    if (!log_widths(k0, k1, bands0, w0)) return false;
    t.f_master[0] = uint8_t(k0);
    for (int i = 0; i < bands0; ++i) t.f_master[i + 1] = uint8_t(t.f_master[i] + w0[i]);
    t.n_master = bands0;
    if (!two_regions) return true;
    const int bands1 = 2 * round_half_up(bands * std::log2(double(k2) / k1) / (2.0 * warp));
    if (bands1 <= 0 || bands0 + bands1 > SBR_BANDS) return false;
    int w1[SBR_BANDS];
    if (!log_widths(k1, k2, bands1, w1)) return false;
    // Widths should not shrink across the join, so the narrowest upper band takes what it lacks
    // from the widest. Upper widths 1 2 2 2 2 3 after a lower maximum of 2 become six bands of 2,
    // with the sum unchanged.
    if (w1[0] < w0[bands0 - 1]) {
        const int change = w0[bands0 - 1] - w1[0];
        w1[0] += change;
        w1[bands1 - 1] -= change;
        std::sort(w1, w1 + bands1);
        if (w1[0] <= 0) return false;
    }
    for (int i = 0; i < bands1; ++i)
        t.f_master[bands0 + i + 1] = uint8_t(t.f_master[bands0 + i] + w1[i]);
    t.n_master = bands0 + bands1;
    return true;
}

// Covers kx to kx + M with runs of bands copied from below k0. Needs f_master, kx and m already
// set.
bool make_patches(int rate, sbr_freq_tables &t) {
    const int goal = round_half_up(2.048e6 / rate);
    int k = 0;
    if (goal < t.kx + t.m) {
        while (t.f_master[k] < goal) ++k;
    } else {
        k = t.n_master;
    }
    const int k0 = t.f_master[0];
    int msb = k0, usb = t.kx, patches = 0, sb = 0;
    // Each pass either adds a patch or lowers msb to kx; bounded by the patch limit.
    for (int guard = 0; guard < 64; ++guard) {
        int j = k + 1, odd = 0;
        // Steps down to the highest border one patch can reach. The odd term keeps the distance
        // between source and target bands even. With k0 = kx = 10 and borders 10 to 16, 18, 20,
        // 22, 25, 28, 32 at 44.1 kHz, the patches end at 18, 25 and 32 and start from bands 2, 2
        // and 3.
        do {
            --j;
            if (j < 0) return false;
            sb = t.f_master[j];
            odd = (sb - 2 + k0) % 2;
        } while (sb > k0 - 1 + msb - odd);
        const int count = std::max(sb - usb, 0);
        if (patches >= SBR_MAX_PATCHES && count > 0) return false;
        if (count > 0) {
            t.patch_subbands[patches] = uint8_t(count);
            t.patch_start[patches] = uint8_t(k0 - odd - count);
            usb = sb;
            msb = sb;
            ++patches;
        } else {
            msb = t.kx;
        }
        // Once a patch ends within three bands of the border aimed at, the next passes aim at the
        // top of the table.
        if (t.f_master[k] - sb < 3) k = t.n_master;
        if (sb == t.kx + t.m) break;
    }
    if (sb != t.kx + t.m) return false;
    // A last patch under three bands is dropped, so the patch widths may then add up to less than
    // M.
    if (patches > 1 && t.patch_subbands[patches - 1] < 3) --patches;
    t.num_patches = patches;
    return patches > 0;
}

void limiter_table(const sbr_header &h, sbr_freq_tables &t) {
    const int n_low = t.n[0];
    if (h.limiter_bands == 0) {
        t.f_lim[0] = t.f_table[0][0];
        t.f_lim[1] = t.f_table[0][n_low];
        t.n_lim = 1;
        return;
    }
    const double per_octave = sbr_limiter_bands_per_octave[h.limiter_bands];
    int borders[SBR_MAX_PATCHES + 1];
    borders[0] = t.kx;
    for (int p = 0; p < t.num_patches; ++p) borders[p + 1] = borders[p] + t.patch_subbands[p];
    int table[SBR_BANDS + SBR_MAX_PATCHES + 1];
    int count = 0;
    for (int k = 0; k <= n_low; ++k) table[count++] = t.f_table[0][k];
    for (int p = 1; p < t.num_patches; ++p) table[count++] = borders[p];
    std::sort(table, table + count);
    auto is_border = [&](int v) {
        for (int p = 0; p <= t.num_patches; ++p)
            if (borders[p] == v) return true;
        return false;
    };
    auto remove = [&](int i) {
        for (int j = i; j + 1 < count; ++j) table[j] = table[j + 1];
        --count;
    };
    // k stays put after a removal, because the pair now at k has not been compared yet. Of two
    // close borders a patch border outlives an ordinary one, and two different patch borders both
    // stay.
    int k = 1;
    while (k < count) {
        const double octaves = std::log2(double(table[k]) / table[k - 1]);
        if (octaves * per_octave < 0.49) {
            // Equal values are tested first, since the patch border branch would keep both copies.
            if (table[k] == table[k - 1]) {
                remove(k);
            } else if (is_border(table[k])) {
                if (is_border(table[k - 1]))
                    ++k;
                else
                    remove(k - 1);
            } else {
                remove(k);
            }
        } else {
            ++k;
        }
    }
    for (int i = 0; i < count; ++i) t.f_lim[i] = uint8_t(table[i]);
    t.n_lim = count - 1;
}

} // namespace

// The steps run in dependency order: master table, resolutions, noise bands, patches, limiter. On
// false, t may be half rewritten and must not be used.
bool sbr_make_freq_tables(const sbr_header &h, int rate, sbr_freq_tables &t) {
    const int row = rate_row(rate);
    if (row < 0) return false;
    const sbr_rate_row &r = sbr_rate_rows[row];
    const int k0 = r.start_min + r.start_offset[h.start_freq];
    int k2;
    if (h.stop_freq < 14) {
        int widths[13];
        for (int i = 0; i < 13; ++i) widths[i] = r.stop_vector[i + 1] - r.stop_vector[i];
        std::sort(widths, widths + 13);
        k2 = r.stop_min;
        // Adds the narrowest stop widths first, so k2 grows slowly at low stop_freq; 0 leaves it
        // at stop_min.
        for (int i = 0; i < h.stop_freq; ++i) k2 += widths[i];
    } else {
        k2 = (h.stop_freq == 14 ? 2 : 3) * k0;
    }
    k2 = std::min(k2, 64);
    // master_table divides by k0 and takes logarithms of the ratio, so both must be positive and
    // ascending.
    if (k0 <= 0 || k2 <= k0) return false;
    // The SBR range of a rate is bounded: 48 bands up to 32 kHz, 35 at 44.1 kHz, 32 above.
    const int max_span = rate <= 32000 ? 48 : rate == 44100 ? 35 : 32;
    if (k2 - k0 > max_span) return false;
    t.k0 = k0;
    t.k2 = k2;
    if (!master_table(h, k0, k2, t)) return false;
    if (h.xover_band >= t.n_master) return false;
    const int n_high = t.n_master - h.xover_band;
    t.n[1] = n_high;
    for (int k = 0; k <= n_high; ++k) t.f_table[1][k] = t.f_master[k + h.xover_band];
    t.n[0] = (n_high + 1) / 2;
    t.f_table[0][0] = t.f_table[1][0];
    // With an odd n_high the first low band spans a single high band: 5 high bands give borders 0,
    // 1, 3, 5, and 4 give 0, 2, 4. Both tables share their end borders.
    for (int k = 1; k <= t.n[0]; ++k) t.f_table[0][k] = t.f_table[1][2 * k - (n_high & 1)];
    t.kx = t.f_table[1][0];
    t.m = t.f_table[1][n_high] - t.kx;
    // The core analysis yields 32 bands, so the high band cannot start above 32.
    if (t.kx > 32 || t.m <= 0 || t.kx + t.m > 64 || t.m > 49) return false;
    int n_q = 1;
    if (h.noise_bands > 0)
        n_q = std::max(1, round_half_up(h.noise_bands * std::log2(double(k2) / t.kx)));
    if (n_q > SBR_MAX_NQ) return false;
    t.n_q = n_q;
    int i = 0;
    t.f_noise[0] = t.f_table[0][0];
    for (int k = 1; k <= n_q; ++k) {
        // Shares the low bands out as evenly as integers allow: 7 over 3 noise bands ends them at
        // 2, 4 and 7. The last divisor is 1, so the final border is the top one.
        i += (t.n[0] - i) / (n_q + 1 - k);
        t.f_noise[k] = t.f_table[0][i];
    }
    // More noise bands than low bands would leave some empty, and such a header is refused.
    for (int k = 0; k < n_q; ++k)
        if (t.f_noise[k + 1] <= t.f_noise[k]) return false;
    if (!make_patches(rate, t)) return false;
    limiter_table(h, t);
    return true;
}
