// What plughost tells its user about a stream from the input plug-in's report: blocks that were
// concealed, frames that lost their high band to damaged SBR data, a stream that ended before
// its file did, and why an open was refused.
#pragma once

#include <cstdint>
#include <string>

#include "common/stream_report.h"

// A time position in a stream, "m:ss.s" (or "h:mm:ss.s").
std::string format_position(double seconds);

// Writes a line on standard error for each thing the report tells about the decoded stream of
// `file` (`frames` sample frames at `rate` were delivered). Answers whether the stream counts as
// converted: not when no block decoded, nor under `strict` when a block was concealed or the
// rest of the file was left undecoded. Without a report (`have_report` false) only the delivered
// frames count.
bool judge_stream(const std::string &file, const in_stream_report &report, bool have_report,
                  uint64_t frames, uint32_t rate, bool strict);

// Why the plug-in refused to open `file`: its own line when it said why ("not an AAC file: it
// looks like MP3"), otherwise "cannot open the file" with the system's reason when there is one.
std::string refusal_reason(const std::string &file, const in_stream_report &report,
                           bool have_report);

// Why a stream of which no block decoded is refused: "no AAC audio could be decoded", with the
// count of damaged blocks when the report has one.
std::string undecodable_reason(const in_stream_report &report, bool have_report);
