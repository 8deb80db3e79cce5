/*
 * Fills the two plug-in records with functions looked up by name in their libraries, and reads
 * back what the input plug-in tells of its stream. A library lacking a required name counts as not
 * loaded. Names and found addresses share their indexes, so the name lists and the assign calls
 * below them must change together. Unloading frees the library and resets the record, leaving no
 * pointer into it there.
 */
#include "plugins.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dynlib.h"

namespace {

bool exists(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Loads the library at `path` and looks up every name; on failure unloads it and says why.
template <size_t N>
bool load_exports(platform_library *&library, const std::string &path,
                  const char *const (&names)[N], void *(&found)[N], std::string &error) {
    library = platform_load_library(path.c_str());
    if (library == nullptr) {
        // A missing file is the common case (--plugins naming another folder): say so.
        error = "cannot load " + path +
                (exists(path) ? std::string() : std::string(": No such file or directory"));
        return false;
    }
    // Gathers all the absent names, so one message can list them: "lacks ht_in_close, ht_in_seek".
    std::string missing;
    for (size_t i = 0; i < N; ++i) {
        found[i] = platform_find_symbol(library, names[i]);
        if (found[i] == nullptr) missing += (missing.empty() ? "" : ", ") + std::string(names[i]);
    }
    if (missing.empty()) return true;
    error = path + " lacks " + missing;
    // Addresses already in found are useless after this; callers return before assigning them.
    platform_free_library(library);
    library = nullptr;
    return false;
}

// Fn comes from the record's field, so the field's declared type must match the export's real
// signature.
template <typename Fn> void assign(Fn &fn, void *address) {
    fn = reinterpret_cast<Fn>(address);
}

} // namespace

std::string input_plugin_file() {
#if defined(_WIN32)
    return "inplug.dll";
#else
    return "libinplug.so";
#endif
}

std::string output_plugin_file() {
#if defined(_WIN32)
    return "outplug.dll";
#else
    return "liboutplug.so";
#endif
}

std::string default_plugin_folder() {
    // The executable's own file, links resolved: run through PATH or a link, the name it was
    // started by says nothing of where it lies.
    std::string exe;
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
        // readlink adds no terminator, so its count sets the length.
        exe.assign(path, size_t(n));
        // Keeps the last slash, as file names are appended directly: "/opt/bin/plughost" becomes
        // "/opt/bin/". Without a slash, npos + 1 wraps to 0 and the string ends up empty.
        exe.resize(exe.rfind('/') + 1);
    } else {
        exe = platform_module_folder(reinterpret_cast<const void *>(&default_plugin_folder));
    }
    if (exe.empty()) return "./";
    // The input plug-in's file alone decides the folder for both.
    if (exists(exe + input_plugin_file())) return exe;
    // Installed: P/bin/plughost with the plug-ins in P/lib/aacplug.
    if (exists(exe + "../lib/aacplug/" + input_plugin_file())) return exe + "../lib/aacplug/";
    // Not checked here; if the files are absent, loading reports it.
    return exe + "../lib/";
}

bool load_input_plugin(input_plugin &p, const std::string &folder, std::string &error) {
    static const char *const names[] = {"ht_plugin_message",    "ht_in_open",
                                        "ht_in_close",          "ht_in_seek",
                                        "ht_in_get_wave_image", "ht_in_access_title"};
    // Must be as long as names: load_exports deduces one N from both, so a mismatch does not
    // compile.
    void *found[6];
    if (!load_exports(p.library, folder + input_plugin_file(), names, found, error)) return false;
    assign(p.message, found[0]);
    assign(p.open, found[1]);
    assign(p.close, found[2]);
    assign(p.seek, found[3]);
    assign(p.get_wave_image, found[4]);
    assign(p.access_title, found[5]);
    // Looked up apart from the required names because it may be null, which input_report tests
    // for.
    assign(p.get_report, platform_find_symbol(p.library, "ht_in_get_report"));
    return true;
}

bool load_output_plugin(output_plugin &p, const std::string &folder, std::string &error) {
    static const char *const names[] = {"ht_plugin_message",  "ht_out_open",        "ht_out_write",
                                        "ht_out_write_check", "ht_out_get_postion", "ht_out_close",
                                        "ht_out_pause"};
    void *found[7];
    if (!load_exports(p.library, folder + output_plugin_file(), names, found, error)) return false;
    assign(p.message, found[0]);
    assign(p.open, found[1]);
    assign(p.write, found[2]);
    assign(p.write_check, found[3]);
    assign(p.get_position, found[4]);
    assign(p.close, found[5]);
    assign(p.pause, found[6]);
    return true;
}

void unload_input_plugin(input_plugin &p) {
    platform_free_library(p.library);
    p = input_plugin{};
}

bool input_report(const input_plugin &p, in_stream_report &report) {
    report = in_stream_report{};
    if (p.get_report == nullptr || p.get_report(&report) == 0) {
        // Cleared again, as the plug-in may have filled part of it before failing.
        report = in_stream_report{};
        return false;
    }
    // Ends both texts even if the plug-in filled their arrays completely, so they can be read as C
    // strings.
    report.message[sizeof report.message - 1] = '\0';
    report.source_layout[sizeof report.source_layout - 1] = '\0';
    return true;
}

wave_info input_wave_format(const input_plugin &p) {
    // The plug-in fills a byte buffer, and the smaller of the wire size and the struct's size is
    // copied, so neither is overrun if they differ.
    uint8_t record[64] = {};
    p.message(record, nullptr, HT_MSG_WAVE_FORMAT);
    wave_info w{};
    std::memcpy(&w, record,
                HT_WAVE_INFO_WIRE_BYTES < sizeof w ? HT_WAVE_INFO_WIRE_BYTES : sizeof w);
    w.file_name = nullptr;
    return w;
}

double input_length_seconds(const input_plugin &p, const wave_info &w) {
    in_stream_report r;
    // Samples keep the fraction: 66150 at 44100 Hz give 1.5 s. The rate test also prevents a
    // division by zero.
    if (input_report(p, r) && r.length_samples > 0 && w.sample_rate > 0)
        return double(r.length_samples) / w.sample_rate;
    return double(w.duration_seconds);
}

void unload_output_plugin(output_plugin &p) {
    platform_free_library(p.library);
    // Back to null pointers, as after a failed load.
    p = output_plugin{};
}
