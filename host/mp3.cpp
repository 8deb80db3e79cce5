// `plughost mp3`: each AAC file decoded by the input plug-in and fed, as the host application
// does, to the output plug-in, which writes NAME.mp3 beside the source (or into --out-dir). The
// MP3 is written under a temporary name, gets the source's tags, and takes its final name only
// when complete.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <unistd.h>
#include <vector>

#include "batch.h"
#include "chapters.h"
#include "commands.h"
#include "decode_ahead.h"
#include "mp3_job.h"
#include "paths.h"
#include "plugins.h"
#include "quiet_stdout.h"
#include "split_chapters.h"
#include "stream_outcome.h"
#include "tags.h"
#include "unfinished_file.h"

namespace {

std::string mp3_for(const host_options &opt, const std::string &input) {
    return output_path(opt.out_dir, input, ".mp3");
}

bool transcode_one(const host_options &opt, const std::string &file) {
    const std::string mp3 = mp3_for(opt, file);
    const std::string input = readable_path(file), name = shown_name(file);
    if (same_file(input, mp3) || mp3 == input) {
        report_error(name, "the source is an MP3 already");
        return false;
    }
    if (path_exists(mp3) && !opt.force) {
        report_error(name, mp3 + " exists (use --force to replace it, or --skip-existing)");
        return false;
    }
    // The output plug-in names its MP3 after the source name it is handed: a temporary one
    // beside the final MP3.
    const std::string temp_base =
        replace_extension(mp3, "") + "." + std::to_string(::getpid()) + ".part";
    const std::string handed_name = temp_base + ".aac";
    const std::string temp = temp_base + ".mp3";
    mp3_job job;
    std::string error;
    if (!mp3_job_load(job, opt, error)) {
        report_error(name, error);
        return false;
    }
    unfinished_file_set(temp);
    bool ok = false, decoded = false;
    uint64_t bytes_total = 0;
    book_chapters chapters;
    {
        quiet_stdout q(opt.verbose);
        if (mp3_job_open(job, opt, input, error)) {
            wave_info wi = job.wave;
            wi.file_name = handed_name.c_str();
            chapters = read_chapters(job.in);
            if (!job.out.open(&wi)) {
                // The system's reason where there is one (a folder without write permission).
                const std::string why = creation_problem(temp);
                error = "cannot write " + mp3 + ": " +
                        (why.empty() ? std::string("the encoder cannot create it") : why);
            } else {
                const double bytes_per_second = double(wi.sample_rate) * wi.channels * 2;
                ok = true;
                {
                    // The input plug-in decodes on a thread of its own while the encoder runs
                    // here: each plug-in is still called from one thread at a time.
                    decode_ahead pcm(job.in);
                    const uint8_t *data;
                    uint32_t bytes;
                    while (pcm.next(data, bytes)) {
                        if (bytes > 0 && !job.out.write(data, int32_t(bytes))) {
                            ok = false;
                            break;
                        }
                        bytes_total += bytes;
                        job_progress(double(bytes_total) /
                                     (bytes_per_second > 0 ? bytes_per_second : 1));
                    }
                }
                job.out.close();
                job_progress(double(bytes_total) / (bytes_per_second > 0 ? bytes_per_second : 1),
                             true);
                decoded = true;
                if (ok && !mp3_complete(temp)) ok = false;
                if (!ok) {
                    const std::string why = write_problem(temp);
                    error = "cannot write " + mp3 + ": " +
                            (why.empty() ? std::string("the encoder could not finish it") : why);
                }
            }
        }
        mp3_job_end(job);
    }
    const uint32_t rate = job.wave.sample_rate;
    const uint32_t frame_bytes = job.frame_bytes();
    if (ok && !judge_stream(name, job.report, job.have_report, bytes_total / frame_bytes, rate,
                            opt.strict)) {
        ::unlink(temp.c_str());
        unfinished_file_set("");
        return false;
    }
    if (ok && !opt.no_tags) {
        source_tags tags;
        std::string problem;
        if (!read_tags(input, tags, problem))
            report_error(name, problem + "; the MP3 is written without it");
        if (!tags.empty() && !write_mp3_tags(temp, tags, problem)) {
            ok = false;
            error = problem;
        }
        // The chapters as ID3v2 chapter frames, on the MP3's timeline (its exact samples).
        if (!chapters.problem.empty()) report_error(name, chapters.problem);
        if (ok && !write_mp3_chapters(temp, chapters, bytes_total / frame_bytes, rate, problem)) {
            ok = false;
            error = problem;
        }
    }
    if (ok) {
        const std::string note = resampling_note(rate, mp3_file_rate(temp));
        if (!note.empty()) report_error(name, note);
    }
    if (ok && ::rename(temp.c_str(), mp3.c_str()) != 0) {
        ok = false;
        error = "cannot write " + mp3 + ": " + std::strerror(errno);
    }
    if (!ok) {
        if (decoded) ::unlink(temp.c_str());
        report_error(name, error);
    }
    unfinished_file_set("");
    return ok;
}

// One source: whole, or chapter by chapter with --split-chapters (whole when it has none).
bool convert_one(const host_options &opt, const std::string &file) {
    if (!opt.split_chapters) return transcode_one(opt, file);
    const split_result r = split_chapters(opt, file);
    if (r != split_result::no_chapters) return r == split_result::done;
    report_error(shown_name(file), "no chapters: the whole file is converted");
    if (opt.skip_existing && !opt.force && path_exists(mp3_for(opt, file))) return true;
    return transcode_one(opt, file);
}

} // namespace

int run_mp3(const host_options &opt, const std::vector<std::string> &files) {
    if (!opt.out_dir.empty() && !make_folders(opt.out_dir)) {
        report_error("", "cannot create the folder " + opt.out_dir + ": " + std::strerror(errno));
        return 1;
    }
    if (!opt.quiet) report_error("", describe_mp3_choice(opt.mp3));
    // Files that cannot be read, and two sources whose MP3s would have one name: the first is
    // converted, the others reported.
    std::vector<batch_item> items;
    std::map<std::string, std::string> taken;
    size_t failed = 0;
    for (const std::string &f : files) {
        const std::string problem = input_problem(readable_path(f));
        if (!problem.empty()) {
            report_error(shown_name(f), problem);
            ++failed;
            continue;
        }
        // With --split-chapters a book's output is its folder of chapters (or its MP3 when it
        // has none).
        const std::string output = opt.split_chapters ? chapter_folder(opt, f) : mp3_for(opt, f);
        const auto [it, fresh] = taken.emplace(output, shown_name(f));
        if (fresh) {
            items.push_back(batch_item{f, it->first});
        } else {
            report_error(shown_name(f),
                         "not converted: its MP3 " + it->first + " is that of " + it->second);
            ++failed;
        }
    }
    const batch_options b = batch_for(opt, items.size(), files.size(), failed, "converted");
    return run_batch(items, b,
                     [&](const batch_item &item) { return convert_one(opt, item.input); });
}
