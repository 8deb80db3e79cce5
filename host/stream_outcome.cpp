/*
 * Turns the decoder's report into messages for the user and a verdict on the stream. judge_stream
 * gives up at once when nothing was decoded; otherwise it goes through the findings in turn,
 * writes a line for each, and under `strict` counts each as a failure without keeping the later
 * ones from being told. format_position supplies the times in these lines, while
 * undecodable_reason and refusal_reason word the cases without any audio.
 */
#include "stream_outcome.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "commands.h"

std::string format_position(double seconds) {
    if (seconds < 0) seconds = 0;
    // Rounding comes before the split into units, so a carry runs through them all: 59.96 s
    // becomes 600 tenths and prints as "1:00.0", not "0:60.0".
    const uint64_t tenths = uint64_t(seconds * 10.0 + 0.5);
    // 3725 s are 37250 tenths: 1 h, 62 % 60 = 2 min, 3725 % 60 = 5 s and no tenths, printed as
    // "1:02:05.0".
    const uint64_t h = tenths / 36000, m = tenths / 600 % 60, s = tenths / 10 % 60, t = tenths % 10;
    char text[48];
    if (h > 0)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu.%llu", (unsigned long long)h,
                      (unsigned long long)m, (unsigned long long)s, (unsigned long long)t);
    else
        std::snprintf(text, sizeof text, "%llu:%02llu.%llu", (unsigned long long)m,
                      (unsigned long long)s, (unsigned long long)t);
    return text;
}

bool judge_stream(const std::string &file, const in_stream_report &r, bool have_report,
                  uint64_t frames, uint32_t rate, bool strict) {
    // This fails even without `strict`. Delivered frames alone do not prove success, since
    // concealed blocks are delivered as silence; the block count settles it when there is a
    // report.
    if (frames == 0 || (have_report && r.blocks_decoded == 0)) {
        report_error(file, undecodable_reason(r, have_report));
        return false;
    }
    if (!have_report) return true;
    bool ok = true;
    // Blocks are counted in frames of the stream's frame format (a plug-in that does not say
    // delivers core frames).
    const int32_t block_samples = r.frame_samples > 0 ? r.frame_samples : 1024;
    // A rate of 0 is replaced by 1 to keep the division defined.
    const double block_seconds = double(block_samples) / double(rate ? rate : 1);
    // The end of the range is the end of the last concealed block, hence the + 1. With 2048
    // samples a block at 48000 Hz, blocks 100 to 149 run from 4.267 s to 150 * 0.04267 = 6.4 s,
    // told as "from 0:04.3 to 0:06.4".
    if (r.blocks_concealed > 0) {
        const std::string first = format_position(r.first_concealed_block * block_seconds);
        std::string what = r.blocks_concealed == 1
                               ? "1 damaged block replaced by silence at " + first
                               : std::to_string(r.blocks_concealed) +
                                     " damaged blocks replaced by silence, from " + first + " to " +
                                     format_position((r.last_concealed_block + 1) * block_seconds);
        if (strict) {
            what += " (--strict: failed)";
            ok = false;
        }
        report_error(file, what);
    }
    // Frames whose SBR data was damaged keep their core band and lose only the band above it.
    if (r.sbr_frames_damaged > 0) {
        std::string what = std::to_string(r.sbr_frames_damaged) +
                           (r.sbr_frames_damaged == 1 ? " frame" : " frames") +
                           " with damaged SBR data decoded without their high band";
        if (strict) {
            what += " (--strict: failed)";
            ok = false;
        }
        report_error(file, what);
    }
    if (r.end_reason == IN_END_NONE && r.cut_samples > 0) {
        char what[96];
        std::snprintf(what, sizeof what, "the last frame is cut short: %.2f s lost%s",
                      double(r.cut_samples) / (rate ? rate : 1),
                      strict ? " (--strict: failed)" : "");
        if (strict) ok = false;
        report_error(file, what);
    }
    if (r.end_reason == IN_END_CUT_SHORT) {
        std::string what = "decoding stopped at " +
                           format_position(double(frames) / (rate ? rate : 1)) +
                           ": the MP4 track's further samples lie outside the file (cut short?) "
                           "or its tables are damaged";
        if (strict) {
            what += " (--strict: failed)";
            ok = false;
        }
        report_error(file, what);
    }
    if (r.end_reason == IN_END_FORM_CHANGE) {
        std::string what = "decoding stopped at " +
                           format_position(double(frames) / (rate ? rate : 1)) +
                           ": the rest of the file (" + std::to_string(r.bytes_left) + " bytes";
        if (r.rest_sample_rate > 0) what += ", " + std::to_string(r.rest_sample_rate) + " Hz";
        what += ") was not decoded, as its ";
        // A rest at 22050 Hz after 44100 Hz is blamed on the sampling rate; one at the same or an
        // unknown rate on the stream form.
        what += r.rest_sample_rate > 0 && uint32_t(r.rest_sample_rate) != rate ? "sampling rate"
                                                                               : "stream form";
        what += " differs";
        if (strict) {
            what += " (--strict: failed)";
            ok = false;
        }
        report_error(file, what);
    }
    return ok;
}

std::string undecodable_reason(const in_stream_report &r, bool have_report) {
    std::string what = "no AAC audio could be decoded";
    if (have_report && r.blocks_concealed > 0)
        what += " (" + std::to_string(r.blocks_concealed) + " damaged blocks)";
    return what;
}

std::string refusal_reason(const std::string &file, const in_stream_report &r, bool have_report) {
    const std::string said = have_report ? std::string(r.message) : std::string();
    // The plug-in's general line about not opening the file is passed over, because trying the
    // open again here can yield the system's own reason.
    if (!said.empty() && said.rfind("Error: Cannot open input file", 0) != 0) return said;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // Only a failed open leaves an errno to quote; if this one succeeds, the plain sentence below
    // is returned.
    if (fd < 0) return std::string("cannot open the file: ") + std::strerror(errno);
    ::close(fd);
    return "cannot open the file";
}
