// `plughost info`: each stream's form, profile, rate, layout, bit rate, exact length and tags,
// as text or one JSON object per file. The first frames are decoded, so that a file the
// decoder cannot read is reported (exit status 1) as `decode` would report it.
#include <cstdio>
#include <cstring>
#include <vector>

#include "chapters.h"
#include "commands.h"
#include "json_writer.h"
#include "paths.h"
#include "plugins.h"
#include "progress.h"
#include "quiet_stdout.h"
#include "stream_outcome.h"
#include "tags.h"

namespace {

// What one file yields, filled by describe() and read by both printers. An empty error means the
// file decoded; otherwise the fields after it may still hold their defaults, so print_text() is
// not called for it and print_json() stops after the error.
struct stream_description {
    std::string file; // as shown
    std::string error;
    std::string name, extension, description; // the plug-in's own answers
    uint16_t channels = 0;
    uint32_t rate = 0;
    // Value-initialised, so the printers and the reason functions read defined fields even where
    // the plug-in gives no report.
    in_stream_report report{};
    source_tags tags;
    book_chapters chapters;
};

// Opens `file`, decodes until the first block decodes (or the stream ends), and asks the
// plug-in what it found. `error` is set when the file cannot be decoded.
stream_description describe(input_plugin &in, const host_options &opt, const std::string &file) {
    stream_description d;
    d.file = shown_name(file);
    const std::string path = readable_path(file);
    // A file that fails this check returns before the plug-in has been asked to open anything.
    d.error = input_problem(path);
    if (!d.error.empty()) return d;
    // Zeroed, so that a query the plug-in leaves unanswered still ends as an empty string when
    // copied below.
    char name[256] = {}, ext[256] = {}, desc[256] = {};
    wave_info wave{};
    bool have_report = false;
    {
        // The guard spans the plug-in calls and ends with this block, before run_info() prints the
        // result to standard output.
        quiet_stdout q(opt.verbose);
        if (!in.open(path.c_str())) {
            // The report is asked for even after a refused open, since refusal_reason() takes what
            // the plug-in found into account. There is no close() on this path: the stream was not
            // opened.
            have_report = input_report(in, d.report);
            d.error = refusal_reason(path, d.report, have_report);
            return d;
        }
        in.message(name, nullptr, HT_MSG_NAME);
        in.message(ext, nullptr, HT_MSG_EXTENSION);
        in.message(desc, nullptr, HT_MSG_DESCRIPTION);
        wave = input_wave_format(in);
        d.chapters = read_chapters(in); // before the first frames: it reads beside them
        // Two bytes to a sample, so the buffer holds the largest call. Its contents are
        // overwritten by each call and dropped: describe() needs the byte counts and the report,
        // not the sound.
        std::vector<int16_t> pcm(HT_IN_MAX_CALL_BYTES / 2);
        uint64_t bytes_total = 0;
        for (;;) {
            uint32_t bytes = 0;
            const int32_t last = in.get_wave_image(pcm.data(), &bytes);
            bytes_total += bytes;
            have_report = input_report(in, d.report);
            // Ends at the stream's end (nonzero return) or at the first success. Success is a
            // decoded block where there is a report, and any PCM at all where there is none. A
            // call that returns 0 without either, such as one that delivers no bytes yet, leads to
            // another.
            if (last != 0 || (have_report ? d.report.blocks_decoded > 0 : bytes_total > 0)) break;
        }
        in.close();
        // The same measure as in the loop: a stream that ran to its end without reaching success
        // is undecodable. The report was copied before close(), so it can still be read here.
        if (have_report ? d.report.blocks_decoded == 0 : bytes_total == 0)
            d.error = undecodable_reason(d.report, have_report);
    }
    d.name = name;
    d.extension = ext;
    // The plug-in's description may span lines; joined here so that it fits one output line:
    // "a\nb" becomes "a, b".
    for (const char *c = desc; *c; ++c)
        d.description += *c == '\n' ? std::string(", ") : std::string(1, *c);
    d.channels = wave.channels;
    d.rate = wave.sample_rate;
    // Tags are read only for a file that decodes. A problem with tags or chapters is reported but
    // leaves d.error empty, so the file still counts as good and the exit status is unaffected.
    if (d.error.empty()) {
        std::string problem;
        if (!read_tags(path, d.tags, problem)) report_error(d.file, problem);
        if (!d.chapters.problem.empty()) report_error(d.file, d.chapters.problem);
    }
    return d;
}

// Joins the source's layout with what comes out of the decoder. The output count is added only
// where the layout does not already tell it: "stereo" with 2 channels stays "stereo", while "5.1"
// with 2 becomes "5.1 (2 output channels)". The "mixed down" test comes ahead of the others
// because such a text is shown unchanged whatever the channel count.
std::string channels_text(const stream_description &d) {
    const std::string layout = d.report.source_layout;
    const std::string outputs = std::to_string(d.channels) + " output channels";
    if (layout.empty()) return outputs;
    if (layout.find("mixed down") != std::string::npos) return layout;
    if (layout == "stereo" && d.channels == 2) return layout;
    if (layout == "mono" && d.channels == 2) return "mono (the same on both output channels)";
    if (layout.find("parametric stereo") != std::string::npos && d.channels == 2) return layout;
    return layout + " (" + outputs + ")";
}

// Zero or less means the rate is not known. A kind other than nominal is shown as average: 127600
// gives "128 kbit/s (average)".
std::string bit_rate_text(const in_stream_report &r) {
    if (r.bit_rate <= 0) return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.0f kbit/s (%s)", r.bit_rate / 1000.0,
                  r.bit_rate_kind == IN_BIT_RATE_NOMINAL ? "nominal" : "average");
    return text;
}

// A length or a rate of zero gives "unknown", which also keeps zero out of the division. Only an
// exact length shows its sample count: 441000 samples at 44100 Hz are 10 seconds, while an
// estimate shows the time alone, after "about".
std::string length_text(const stream_description &d) {
    const in_stream_report &r = d.report;
    if (r.length_samples == 0 || d.rate == 0) return "unknown";
    const double seconds = double(r.length_samples) / d.rate;
    if (r.length_kind == IN_LENGTH_EXACT)
        return format_timestamp(seconds) + " (" + std::to_string(r.length_samples) + " samples)";
    return "about " + format_timestamp(seconds) + " (estimated from the bit rate)";
}

std::string cut_text(const stream_description &d) {
    char text[96];
    // With no rate known the divisor becomes 1, to avoid dividing by zero. 1024 samples at 44100
    // Hz print as 0.02 s.
    std::snprintf(text, sizeof text, "the last frame is cut short: %.2f s lost",
                  double(d.report.cut_samples) / (d.rate ? d.rate : 1));
    return text;
}

// Expects a description without error; run_info() checks that first. Lines whose fact is absent
// are either left out (coding, container, streams) or say so (form, profile).
void print_text(const stream_description &d) {
    const in_stream_report &r = d.report;
    std::printf("%s\n", d.file.c_str());
    auto line = [](const char *label, const std::string &value) {
        std::printf("  %-12s %s\n", label, value.c_str());
    };
    line("form", r.form[0] ? r.form : "unknown");
    line("profile", r.profile[0] ? r.profile : "not stated (a raw stream does not say)");
    std::string rate = std::to_string(d.rate) + " Hz";
    // The core's rate is shown only where it differs from the output's, as in "48000 Hz (24000 Hz
    // core)". The test for a positive value comes first, so the cast to unsigned does not see a
    // negative one.
    if (r.core_sample_rate > 0 && uint32_t(r.core_sample_rate) != d.rate)
        rate += " (" + std::to_string(r.core_sample_rate) + " Hz core)";
    line("sample rate", rate);
    if (r.coding[0]) line("coding", r.coding);
    line("channels", channels_text(d));
    line("bit rate", bit_rate_text(r));
    line("length", length_text(d));
    line("plug-in", d.name + " (." + d.extension + "): " + d.description);
    if (r.container[0]) line("container", r.container);
    if (r.streams[0]) line("streams", r.streams);
    if (r.cut_samples > 0) line("note", cut_text(d));
    if (r.other_form_follows)
        line("note", "frames of another form follow (a file joined to it?): decoding stops there");
    for (const std::string &l : chapter_lines(d.chapters, d.rate)) std::printf("%s\n", l.c_str());
    const auto lines = tag_lines(d.tags);
    if (!lines.empty()) std::printf("  tags\n");
    for (const auto &[name, value] : lines)
        std::printf("    %-12s %s\n", name.c_str(), value.c_str());
}

// Keys stay as they are: scripts read them.
void print_json(const stream_description &d) {
    // A fresh writer for each file: the writer still expects a comma after its outermost object
    // closes, so a second object from the same one would start with ",".
    json_writer j;
    const in_stream_report &r = d.report;
    j.begin_object().key("file").value(d.file).key("ok").value(d.error.empty());
    // A failed file is still one complete object, with "file", "ok" false and "error" and no
    // further keys, so scripts should test "ok" before reading others.
    if (!d.error.empty()) {
        j.key("error").value(d.error).end_object();
        std::printf("%s\n", j.text().c_str());
        return;
    }
    // An empty text becomes null, which lets a reader tell "not given" from a real value while the
    // key stays present.
    auto text_or_null = [&j](const char *key, const char *text) {
        j.key(key).value_or_null(text[0] != '\0', text);
    };
    text_or_null("form", r.form);
    text_or_null("profile", r.profile);
    j.key("sample_rate").value(unsigned(d.rate));
    j.key("core_sample_rate").value_or_null(r.core_sample_rate > 0, int64_t(r.core_sample_rate));
    j.key("channels").value(unsigned(d.channels));
    text_or_null("source_layout", r.source_layout);
    j.key("bit_rate").value_or_null(r.bit_rate > 0, int64_t(r.bit_rate));
    j.key("bit_rate_kind")
        .value_or_null(r.bit_rate > 0,
                       r.bit_rate_kind == IN_BIT_RATE_NOMINAL ? "nominal" : "average");
    // Shared by the three length keys, so they agree: without a rate even a known sample count is
    // written as null.
    const bool known = r.length_samples > 0 && d.rate > 0;
    j.key("length_samples").value_or_null(known, uint64_t(r.length_samples));
    // The argument is evaluated even when null is written, so the inner test of known is what
    // keeps a zero rate out of the division.
    j.key("length_seconds").value_or_null(known, known ? double(r.length_samples) / d.rate : 0.0);
    j.key("length_exact").value(known && r.length_kind == IN_LENGTH_EXACT);
    j.key("cut_samples").value(int64_t(r.cut_samples));
    j.key("other_form_follows").value(r.other_form_follows != 0);
    j.key("plugin").begin_object();
    j.key("name").value(d.name).key("extension").value(d.extension);
    j.key("description").value(d.description).end_object();
    text_or_null("container", r.container);
    // Without chapters the form is null, but "chapters" below is still written, as an empty array.
    j.key("chapter_form").value_or_null(!d.chapters.list.empty(), d.chapters.form);
    j.key("chapters").begin_array();
    for (const book_chapter &c : d.chapters.list) {
        j.begin_object().key("start_samples").value(uint64_t(c.start));
        // Unlike length_seconds, a start without a known rate is written as 0 rather than null.
        j.key("start_seconds").value(d.rate ? double(c.start) / d.rate : 0.0);
        j.key("title").value(c.title).end_object();
    }
    j.end_array();
    text_or_null("streams", r.streams);
    j.key("tags").begin_object();
    for (const tag_field &f : d.tags.fields) {
        // A tag's values are an array even when there is just one, so a reader needs no special
        // case.
        j.key(f.key).begin_array();
        for (const std::string &v : f.values) j.value(v);
        j.end_array();
    }
    j.end_object();
    j.key("pictures").begin_array();
    for (const tag_picture &p : d.tags.pictures) {
        j.begin_object().key("type").value(p.type).key("mime").value(p.mime);
        // Only the picture's size is written, not its data.
        j.key("bytes").value(uint64_t(p.data.size())).end_object();
    }
    j.end_array();
    j.end_object();
    std::printf("%s\n", j.text().c_str());
}

} // namespace

// One plug-in instance serves all the files, in a fixed order: load, initialise, the files in
// turn, finalise, unload. A failed load returns 1 before any file is looked at.
int run_info(const host_options &opt, const std::vector<std::string> &files) {
    input_plugin in;
    std::string error;
    if (!load_input_plugin(in, opt.plugin_folder, error)) {
        report_error("", error);
        return 1;
    }
    int status = 0;
    {
        quiet_stdout q(opt.verbose);
        in.message(nullptr, nullptr, HT_MSG_INITIALISE);
    }
    for (const std::string &file : files) {
        const stream_description d = describe(in, opt, file);
        // A failing file sets the status and the loop goes on; nothing resets it, so one failure
        // among many files still gives exit status 1.
        if (!d.error.empty()) {
            report_error(d.file, d.error);
            status = 1;
        }
        // With --json a failed file also gets its object on standard output, beside the message
        // above; as text it gets the message alone.
        if (opt.json)
            print_json(d);
        else if (d.error.empty())
            print_text(d);
        // Sends the finished result out before the next file's plug-in calls begin, so that a
        // reader on a pipe does not wait for the whole list.
        std::fflush(stdout);
    }
    {
        quiet_stdout q(opt.verbose);
        in.message(nullptr, nullptr, HT_MSG_FINALISE);
    }
    // Comes after the finalise message, which still calls into the loaded plug-in.
    unload_input_plugin(in);
    return status;
}

// Needs no plug-in: the text is fixed and has to be kept in step with the code by hand. It is
// itself the printf format, so a percent sign added here must be doubled.
int run_formats() {
    std::printf("Read (the form is found from the content, whatever the name):\n"
                "  ADTS          AAC frames with headers (.aac), either header layout\n"
                "  ADIF          one header, then raw data blocks (.aac)\n"
                "  raw           raw data blocks only (.aac)\n"
                "  LOAS          LATM AudioSyncStream (.loas, .latm): one program of one layer,\n"
                "                frames with payload length info, audioMuxVersion 0 or 1\n"
                "  MP4           the first AAC track of .m4a, .m4b, .mp4, .mov, .3gp files\n"
                "  MPEG-TS       the first AAC stream of .ts, .m2ts, .mts files (188- and\n"
                "                192-byte packets), ADTS or LATM inside; lost packets become\n"
                "                silence of their duration\n"
                "  profiles      AAC LC, Main and LTP; HE-AAC (SBR) and HE-AAC v2 (SBR + PS),\n"
                "                at twice the core's rate; up to 7.1, mixed down to stereo\n"
                "Written:\n"
                "  decode        16-bit PCM WAV (RF64 past 4 GB), two channels\n"
                "  mp3           MP3 (LAME: VBR quality 0-9, default 2, or a constant or\n"
                "                average bit rate) with the source's tags and chapters, or one\n"
                "                MP3 per chapter\n");
    return 0;
}
