/*
 * Takes one MP3 job from loading to unloading, with every step working on the same mp3_job. The
 * opened flag links them: it is set once the source opens and tells mp3_job_end whether there is a
 * stream to report on and close.
 */
#include "mp3_job.h"

#include "batch.h"
#include "mp3_options.h"
#include "stream_outcome.h"

bool mp3_job_load(mp3_job &j, const host_options &opt, std::string &error) {
    if (load_input_plugin(j.in, opt.plugin_folder, error) &&
        load_output_plugin(j.out, opt.plugin_folder, error))
        return true;
    // A failed output load has released its own library already, so only the input side is left to
    // undo.
    unload_input_plugin(j.in);
    return false;
}

bool mp3_job_open(mp3_job &j, const host_options &opt, const std::string &path,
                  std::string &error) {
    j.in.message(nullptr, nullptr, HT_MSG_INITIALISE);
    if (j.out.message(nullptr, nullptr, HT_MSG_INITIALISE) != 2) {
        error = "the MP3 encoder library cannot be loaded";
        return false;
    }
    if (!j.in.open(path.c_str())) {
        // opened stays false here, so mp3_job_end will not replace this refusal report.
        j.have_report = input_report(j.in, j.report);
        error = refusal_reason(path, j.report, j.have_report);
        return false;
    }
    j.opened = true;
    j.wave = input_wave_format(j.in);
    job_length(input_length_seconds(j.in, j.wave));
    send_mp3_choice(j.in, j.out, opt.mp3);
    return true;
}

void mp3_job_end(mp3_job &j) {
    if (j.opened) {
        j.have_report = input_report(j.in, j.report);
        j.in.close();
        j.opened = false;
    }
    j.out.message(nullptr, nullptr, HT_MSG_FINALISE);
    j.in.message(nullptr, nullptr, HT_MSG_FINALISE);
    unload_output_plugin(j.out);
    unload_input_plugin(j.in);
}
