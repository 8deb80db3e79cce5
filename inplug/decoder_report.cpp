// What the decoder tells its user: the lines it writes, and the stream's layout in the report.
#include <cstdio>
#include <cstring>

#include "decoder.h"

void report_source_layout(decoder &d, const source_layout &layout, const mixdown_plan &plan) {
    char *text = d.report.source_layout;
    const size_t size = sizeof d.report.source_layout;
    // A single channel with parametric stereo: two channels made from one.
    if (d.config.ps_present && layout.channels == 1) {
        std::snprintf(text, size, "mono core with parametric stereo");
        return;
    }
    describe_layout(layout, text, size);
    if (is_pass_through(plan)) return;
    const size_t used = std::strlen(text);
    std::snprintf(text + used, size - used, ", mixed down to stereo");
}

void decoder_say(decoder &d, const char *line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    std::snprintf(d.report.message, sizeof d.report.message, "%s", line);
}
