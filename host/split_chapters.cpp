/*
 * Decodes a book in one pass and cuts its samples into one MP3 per chapter. split_chapters first
 * plans the file names, settles what to do about existing files and makes the folder; only then
 * does it open the encoder, switching to the next output whenever the running frame count reaches
 * a chapter's start. The MP3s are made under temporary names, then judged, tagged and finally
 * renamed. `ok` and `error` carry a failure through these stages, and the later ones run only
 * while `ok` holds.
 */
#include "split_chapters.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "batch.h"
#include "chapters.h"
#include "decode_ahead.h"
#include "mp3_job.h"
#include "mp3_options.h"
#include "paths.h"
#include "plugins.h"
#include "quiet_stdout.h"
#include "stream_outcome.h"
#include "tags.h"
#include "unfinished_file.h"

namespace {

// handed_name is what the encoder is given to open, temp is where its MP3 is then looked for, and
// final_name comes into use only with the rename at the end.
struct chapter_file {
    uint64_t start; // first sample
    std::string title, final_name, handed_name, temp;
};

// The book's tags for one chapter's MP3: its title, its place among the chapters, the book's
// title as the album when the book names none.
source_tags chapter_tags(const source_tags &book, const std::string &title, size_t index,
                         size_t count) {
    // Works on a copy, as the same book tags serve the other chapters too; what is not a text
    // field, such as the cover, passes through unchanged.
    source_tags t = book;
    std::string book_title;
    bool album = false;
    // The book's title has to be picked up here, before the loop below drops it. An ALBUM field,
    // even one without values, keeps the title from being used as the album.
    for (tag_field &f : t.fields) {
        if (f.key == "TITLE" && !f.values.empty()) book_title = f.values[0];
        if (f.key == "ALBUM") album = true;
    }
    std::vector<tag_field> fields;
    for (tag_field &f : t.fields)
        if (f.key != "TITLE" && f.key != "TRACKNUMBER") fields.push_back(std::move(f));
    fields.push_back({"TITLE", {title}, false});
    // Track numbers count from one: index 2 of 12 gives "3/12".
    fields.push_back(
        {"TRACKNUMBER", {std::to_string(index + 1) + "/" + std::to_string(count)}, false});
    if (!album && !book_title.empty()) fields.push_back({"ALBUM", {book_title}, false});
    t.fields = std::move(fields);
    return t;
}

} // namespace

std::string chapter_folder(const host_options &opt, const std::string &file) {
    return output_path(opt.out_dir, file, "");
}

split_result split_chapters(const host_options &opt, const std::string &file) {
    const std::string input = readable_path(file), name = shown_name(file);
    mp3_job job;
    std::string error;
    if (!mp3_job_load(job, opt, error)) {
        report_error(name, error);
        return split_result::failed;
    }
    const std::string folder = chapter_folder(opt, file);
    std::vector<chapter_file> files;
    bool ok = false, no_chapters = false, skipped = false;
    uint64_t frames_total = 0;
    size_t written = 0; // chapters that received audio
    {
        // The guard lives as long as this block, which spans opening, decoding and mp3_job_end, so
        // what the plug-ins print during any of them is diverted.
        quiet_stdout q(opt.verbose);
        book_chapters chapters;
        // no_chapters is set only after a successful open, so a refused file ends as failed and
        // not as a book without chapters.
        if (mp3_job_open(job, opt, input, error)) {
            chapters = read_chapters(job.in);
            if (!chapters.problem.empty()) report_error(name, chapters.problem);
            no_chapters = chapters.list.empty();
        }
        const std::string pid = std::to_string(::getpid());
        for (size_t i = 0; i < chapters.list.size(); ++i) {
            const std::string name =
                chapter_file_name(i, chapters.list.size(), chapters.list[i].title);
            // The temporary name keeps what stands before the first space of the chapter's name
            // and adds the process id: "07 - Title.mp3" in process 4711 becomes
            // "07.4711.part.mp3". Two runs on the same book thus use different temporary files.
            const std::string base = folder + "/" + name.substr(0, name.find(' ')) + "." + pid;
            // The first file starts with the book, whatever the first chapter's start.
            files.push_back({i == 0 ? 0 : chapters.list[i].start, chapters.list[i].title,
                             folder + "/" + name, base + ".part.aac", base + ".part.mp3"});
        }
        // --skip-existing: a book whose chapters are all there counts as done.
        bool all_there = !files.empty();
        // The flag starts false for an empty list, so a file without chapters is not taken for a
        // finished book.
        for (const chapter_file &f : files) all_there = all_there && path_exists(f.final_name);
        if (all_there && opt.skip_existing && !opt.force) {
            skipped = true;
            // With the list emptied, the checks and the encoding below have nothing to act on.
            files.clear();
        }
        for (const chapter_file &f : files) {
            if (path_exists(f.final_name) && !opt.force) {
                // With --skip-existing only a whole book counts as done: a book is written all
                // or none.
                error = f.final_name +
                        (opt.skip_existing
                             ? " exists, but not every chapter of the book does (use --force to "
                               "write them all again)"
                             : " exists (use --force to replace it, or --skip-existing)");
                break;
            }
        }
        if (!files.empty() && error.empty() && !make_folders(folder))
            error = "cannot create the folder " + folder + ": " + std::strerror(errno);
        if (!files.empty() && error.empty()) {
            // A copy, since file_name is set anew for each chapter. It points into a string owned
            // by `files`, so that vector must stay as it is until decoding is over.
            wave_info wi = job.wave;
            // The system's reason where there is one (a full disk), as for a whole MP3.
            auto cannot_write = [&](size_t i, const std::string &why, const char *otherwise) {
                error = "cannot write " + files[i].final_name + ": " +
                        (why.empty() ? std::string(otherwise) : why);
                // The constant false lets a caller record the reason and fail in one statement.
                return false;
            };
            // Opens chapter i's MP3; false when the encoder cannot create it.
            auto open_chapter = [&](size_t i) {
                wi.file_name = files[i].handed_name.c_str();
                // The temporary name is noted before the encoder opens it, so the file does not
                // exist unrecorded in between.
                unfinished_file_set(files[i].temp);
                if (job.out.open(&wi)) return true;
                return cannot_write(i, creation_problem(files[i].temp),
                                    "the encoder cannot create it");
            };
            // Closes chapter i's MP3; false when it is not complete (a full disk).
            auto close_chapter = [&](size_t i) {
                // mp3_complete looks at the file under its name, so the output has to be closed
                // first.
                job.out.close();
                if (mp3_complete(files[i].temp)) return true;
                return cannot_write(i, write_problem(files[i].temp),
                                    "the encoder could not finish it");
            };
            ok = open_chapter(0);
            written = ok ? 1 : 0;
            if (ok) {
                decode_ahead pcm(job.in);
                const uint8_t *data;
                uint32_t bytes;
                size_t current = 0;
                while (ok && pcm.next(data, bytes)) {
                    uint32_t at = 0;
                    while (ok && at < bytes) {
                        // Up to the next chapter's first sample, then that chapter's file.
                        uint64_t take = bytes - at;
                        // With 4 bytes a frame, a block of 4096 bytes at frame 44000 and the next
                        // chapter at 44100, the piece is min(4096, 100 * 4) = 400 bytes. The count
                        // is then 44100, the output is switched, and the remaining 3696 bytes go
                        // to the new chapter. In the last chapter the whole rest of the block is
                        // taken.
                        if (current + 1 < files.size())
                            take =
                                std::min<uint64_t>(take, (files[current + 1].start - frames_total) *
                                                             job.frame_bytes());
                        // The piece is empty when the next chapter starts where this one did;
                        // nothing is written then, but the switch below still happens.
                        if (take > 0 && !job.out.write(data + at, int32_t(take))) {
                            ok = cannot_write(current, write_problem(files[current].temp),
                                              "the encoder could not take the audio");
                            break;
                        }
                        at += uint32_t(take);
                        frames_total += take / job.frame_bytes();
                        if (current + 1 < files.size() &&
                            frames_total == files[current + 1].start) {
                            // ++current is reached only if the finished chapter closed well, and
                            // the new file is opened only after the old one is complete.
                            ok = close_chapter(current) && open_chapter(++current);
                            written += ok ? 1 : 0;
                        }
                    }
                    job_progress(wi.sample_rate ? double(frames_total) / wi.sample_rate : 0);
                }
                // After a failure the output is closed without a check, since `error` already
                // holds the reason.
                if (ok)
                    ok = close_chapter(current);
                else
                    job.out.close();
            }
            job_progress(wi.sample_rate ? double(frames_total) / wi.sample_rate : 0, true);
        }
        // The decode_ahead object went out of scope above, so it no longer refers to job.in when
        // the job ends.
        mp3_job_end(job);
    }
    const uint32_t rate = job.wave.sample_rate;
    if (no_chapters && error.empty()) return split_result::no_chapters;
    if (skipped) return split_result::done;

    auto remove_all = [&] {
        for (const chapter_file &f : files) ::unlink(f.temp.c_str());
        unfinished_file_set("");
    };
    // judge_stream writes its own messages, hence the return here; the common failure path below
    // would add one from `error`.
    if (ok && !judge_stream(name, job.report, job.have_report, frames_total, rate, opt.strict)) {
        remove_all();
        return split_result::failed;
    }
    if (ok && written < files.size()) {
        report_error(name, "the audio ends before chapter " + std::to_string(written + 1) + ": " +
                               std::to_string(files.size() - written) + " chapters not written");
        // With 10 chapters and 7 written, the message names chapter 8 and 3 missing ones. The
        // entries dropped here were never opened, so they have no temporary file to tag or rename.
        files.resize(written);
    }
    source_tags book;
    if (ok && !opt.no_tags) {
        std::string problem;
        // Unreadable tags do not fail the book: the problem is reported, and what `book` did
        // receive is still written.
        if (!read_tags(input, book, problem))
            report_error(name, problem + "; the MP3s are written without it");
    }
    // Every file is tagged before the first is renamed, so a tagging failure leaves the final
    // names untouched. The track total is the number of files kept after the shortening above.
    for (size_t i = 0; ok && i < files.size(); ++i) {
        if (!opt.no_tags &&
            !write_mp3_tags(files[i].temp, chapter_tags(book, files[i].title, i, files.size()),
                            error))
            ok = false;
    }
    if (ok && !files.empty()) {
        const std::string note = resampling_note(rate, mp3_file_rate(files[0].temp));
        if (!note.empty()) report_error(name, note);
    }
    for (size_t i = 0; ok && i < files.size(); ++i) {
        if (::rename(files[i].temp.c_str(), files[i].final_name.c_str()) != 0) {
            error = "cannot write " + files[i].final_name + ": " + std::strerror(errno);
            // The chapters renamed before stay out too: a book is written whole or not at all.
            for (size_t j = 0; j < i; ++j) ::unlink(files[j].final_name.c_str());
            ok = false;
        }
    }
    if (!ok) {
        // The temporary files have to go before the folder, which rmdir removes only when empty.
        remove_all();
        ::rmdir(folder.c_str()); // only when nothing else is in it
        report_error(name, error);
        return split_result::failed;
    }
    unfinished_file_set("");
    return split_result::done;
}
