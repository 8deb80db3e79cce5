/*
 * Forks a process for each item that is not skipped and gathers what the jobs report. A child
 * keeps the write end of its pipe in job_channel and sends lines whose first letter gives their
 * kind: M a message, T the length, P the progress. The parent polls the read ends, passes whole
 * lines to take_line and takes the end of a pipe as the end of that job, whose exit status then
 * decides between converted and failed. In the parent job_channel stays -1, so report_error prints
 * directly there.
 */
#include "batch.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "commands.h"
#include "paths.h"
#include "progress.h"
#include "unfinished_file.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t) {
    return std::chrono::duration<double>(clock_type::now() - t).count();
}

// In a job's process: the pipe to its batch, and when the last progress went out.
int job_channel = -1;
clock_type::time_point last_sent;

// A newline ends a record on the pipe, so newlines inside the text become spaces; otherwise the
// rest of a message would be read as a record of its own. Short writes are continued and
// interrupted ones repeated; another error drops the line silently.
void send(const std::string &line) {
    std::string text = line;
    for (char &c : text)
        if (c == '\n') c = ' ';
    text += '\n';
    const char *p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(job_channel, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= size_t(n);
    }
}

// The batch owns fd, the read end of the pipe, and sets it to -1 once closed, which marks the
// record for removal. item indexes both items and sizes in run_batch. While length is 0 the job
// adds nothing to the progress weight.
struct running_job {
    pid_t pid;
    int fd;
    size_t item;
    std::string pending; // bytes of a line not yet complete
    double length = 0, done = 0;
};

// An empty or unreadable file weighs 1 byte, so each item has a share in the progress.
long long file_bytes(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && st.st_size > 0 ? (long long)st.st_size : 1;
}

} // namespace

void job_length(double seconds) {
    if (job_channel < 0) return;
    char line[64];
    std::snprintf(line, sizeof line, "T %.6f", seconds);
    send(line);
}

void job_progress(double seconds_done, bool final) {
    if (job_channel < 0) return;
    const auto now = clock_type::now();
    if (!final && now - last_sent < std::chrono::milliseconds(100)) return;
    last_sent = now;
    char line[64];
    std::snprintf(line, sizeof line, "P %.6f", seconds_done);
    send(line);
}

// A message of a job's own goes to its batch; elsewhere straight to standard error.
void report_error(const std::string &file, const std::string &what) {
    const std::string line = "plughost: " + (file.empty() ? std::string() : file + ": ") + what;
    if (job_channel >= 0) {
        send("M " + line);
        return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

batch_options batch_for(const host_options &opt, size_t items, size_t files, size_t failed_before,
                        const char *done_word) {
    batch_options b;
    b.jobs = opt.jobs > 0 ? opt.jobs : processor_count();
    // One process per item at most, then one at least: 8 jobs for 3 items become 3, and no items
    // still give 1.
    if (size_t(b.jobs) > items) b.jobs = int(items);
    if (b.jobs < 1) b.jobs = 1;
    b.show_progress = !opt.quiet && stderr_is_terminal();
    b.summary = !opt.quiet && files > 1;
    b.skip_existing = opt.skip_existing;
    b.done_word = done_word;
    b.failed_before = failed_before;
    return b;
}

int processor_count() {
    // The processors this process may run on (a container or taskset may allow fewer than the
    // machine has).
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    // The call above fails where the kernel's processor mask is larger than cpu_set_t; the
    // processors online are counted then.
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int(n) : 1;
}

int run_batch(const std::vector<batch_item> &items, const batch_options &opt,
              const std::function<bool(const batch_item &)> &job) {
    const auto start = clock_type::now();
    progress_line line(opt.show_progress);
    std::vector<running_job> running;
    size_t next = 0, done = 0, converted = 0, skipped = 0, failed = 0;
    double audio_finished = 0;
    // Progress weighs each file by its size: the lengths are known only once a job opens it.
    long long bytes_total = 0, bytes_finished = 0;
    std::vector<long long> sizes(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        bytes_total += sizes[i] = file_bytes(readable_path(items[i].input));
    std::string current;
    auto status = [&] {
        batch_status s;
        s.done = done;
        s.total = items.size();
        s.audio_done = audio_finished;
        double weight = double(bytes_finished);
        for (const running_job &j : running) {
            s.audio_done += j.done;
            if (j.length > 0) weight += double(sizes[j.item]) * std::min(1.0, j.done / j.length);
        }
        s.elapsed = seconds_since(start);
        // With 100 MB in all, 10 MB finished and a running 30 MB file half done, the fraction is
        // 0.25; after 60 s that leaves 60 * 0.75 / 0.25 = 180 s. No estimate is made at the very
        // start, where the division would give wild values.
        const double fraction = bytes_total > 0 ? weight / double(bytes_total) : 0;
        if (fraction > 0.005 && s.elapsed > 0.5) s.left = s.elapsed * (1 - fraction) / fraction;
        s.name = current;
        return s;
    };
    auto take_line = [&](running_job &j, const std::string &text) {
        if (text.size() < 2) return;
        const std::string rest = text.substr(2);
        switch (text[0]) {
        case 'M':
            line.clear();
            std::fprintf(stderr, "%s\n", rest.c_str());
            break;
        case 'T':
            j.length = std::atof(rest.c_str());
            break;
        case 'P':
            j.done = std::atof(rest.c_str());
            break;
        }
    };
    auto last_drawn = clock_type::now() - std::chrono::seconds(1);
    while (next < items.size() || !running.empty()) {
        while (running.size() < size_t(opt.jobs > 0 ? opt.jobs : 1) && next < items.size()) {
            const size_t index = next++;
            const batch_item &item = items[index];
            if (opt.skip_existing && !item.output.empty() && path_exists(item.output) &&
                !written_in_place(item.output)) {
                ++done;
                ++skipped;
                // A skipped file takes no time, so its weight leaves the total and does not
                // distort the estimate.
                bytes_total -= sizes[index];
                continue;
            }
            int fds[2];
            pid_t pid = -1;
            if (::pipe(fds) == 0) {
                // Text still in the stdio buffers would be copied by the fork and written twice,
                // as the child flushes its streams too.
                std::fflush(nullptr);
                pid = ::fork();
                if (pid == 0) {
                    ::close(fds[0]);
                    for (const running_job &j : running) ::close(j.fd);
                    unfinished_children_clear();
                    job_channel = fds[1];
                    const bool ok = job(item);
                    std::fflush(nullptr);
                    // _exit runs none of the exit handlers and static destructors inherited from
                    // the batch; it flushes nothing either, hence the flush before it.
                    _exit(ok ? 0 : 1);
                }
                // close may change errno, which the message below needs. The parent must give up
                // its write end: while that is open, read never reports the end of the job, and
                // later children would inherit it.
                const int error = errno;
                ::close(fds[1]);
                if (pid < 0) ::close(fds[0]);
                errno = error;
            }
            if (pid < 0) {
                line.clear();
                report_error(item.input,
                             std::string("cannot start a process for it: ") + std::strerror(errno));
                ++done;
                ++failed;
                continue;
            }
            unfinished_child_add(pid);
            running.push_back(running_job{pid, fds[0], index, {}, 0, 0});
            current = file_name_part(item.input);
        }
        if (running.empty()) break;
        std::vector<pollfd> polls;
        for (const running_job &j : running) polls.push_back(pollfd{j.fd, POLLIN, 0});
        // The timeout lets the progress line be redrawn, with its elapsed time, while the jobs are
        // silent.
        const int ready = ::poll(polls.data(), polls.size(), 100);
        // polls and running share their indexes, so a finished job is only marked in this loop and
        // erased after it.
        for (size_t i = 0; ready > 0 && i < polls.size(); ++i) {
            if (!(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            running_job &j = running[i];
            char buf[4096];
            const ssize_t n = ::read(j.fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) {
                // A read can end inside a line: "P 12.5" stays pending until the rest and its
                // newline arrive.
                j.pending.append(buf, size_t(n));
                size_t end;
                while ((end = j.pending.find('\n')) != std::string::npos) {
                    take_line(j, j.pending.substr(0, end));
                    j.pending.erase(0, end + 1);
                }
                continue;
            }
            // The job has closed its end: it has finished.
            ::close(j.fd);
            j.fd = -1;
            int child = 0;
            while (::waitpid(j.pid, &child, 0) < 0 && errno == EINTR) {
            }
            unfinished_child_remove(j.pid);
            const bool ok = WIFEXITED(child) && WEXITSTATUS(child) == 0;
            if (!WIFEXITED(child)) {
                line.clear();
                report_error(items[j.item].input, std::string("its process ended by signal ") +
                                                      std::to_string(WTERMSIG(child)));
            }
            ++done;
            (ok ? converted : failed) += 1;
            // Audio counts only for jobs that succeeded, but the file's weight counts either way,
            // so progress still reaches the end.
            if (ok) audio_finished += j.done;
            bytes_finished += sizes[j.item];
        }
        for (size_t i = running.size(); i-- > 0;)
            if (running[i].fd < 0) running.erase(running.begin() + long(i));
        if (line.enabled() && clock_type::now() - last_drawn >= std::chrono::milliseconds(100)) {
            line.show(status());
            last_drawn = clock_type::now();
        }
    }
    line.clear();
    failed += opt.failed_before;
    if (opt.summary) {
        // Files refused before the batch are not among items: 10 items and 2 refused files are
        // reported as 12 files.
        const size_t files = items.size() + opt.failed_before;
        std::string text =
            std::to_string(files) + " files: " + std::to_string(converted) + " " + opt.done_word;
        if (skipped > 0) text += ", " + std::to_string(skipped) + " skipped (output exists)";
        if (failed > 0) text += ", " + std::to_string(failed) + " failed";
        text += ", " + format_duration(audio_finished) + " of audio in " +
                format_duration(seconds_since(start));
        report_error("", text);
    }
    return failed > 0 ? 1 : 0;
}
