#include "plugins.h"

#include <sys/stat.h>

#include "platform/dynlib.h"

namespace {

template <typename Fn> bool resolve(platform_library *lib, const char *name, Fn &out,
                                    std::string &missing) {
    out = reinterpret_cast<Fn>(platform_find_symbol(lib, name));
    if (out == nullptr) missing += missing.empty() ? name : std::string(", ") + name;
    return out != nullptr;
}

bool exists(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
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
    std::string exe = platform_module_folder(reinterpret_cast<const void *>(&default_plugin_folder));
    if (exe.empty()) return "./";
    if (exists(exe + input_plugin_file())) return exe;
    return exe + "../lib/";
}

bool load_input_plugin(input_plugin &p, const std::string &folder, std::string &error) {
    const std::string path = folder + input_plugin_file();
    p.library = platform_load_library(path.c_str());
    if (p.library == nullptr) {
        error = "cannot load the input plug-in " + path;
        return false;
    }
    std::string missing;
    resolve(p.library, "ht_plugin_message", p.message, missing);
    resolve(p.library, "ht_in_open", p.open, missing);
    resolve(p.library, "ht_in_close", p.close, missing);
    resolve(p.library, "ht_in_seek", p.seek, missing);
    resolve(p.library, "ht_in_get_wave_image", p.get_wave_image, missing);
    resolve(p.library, "ht_in_access_title", p.access_title, missing);
    if (!missing.empty()) {
        error = path + " lacks " + missing;
        unload_input_plugin(p);
        return false;
    }
    return true;
}

bool load_output_plugin(output_plugin &p, const std::string &folder, std::string &error) {
    const std::string path = folder + output_plugin_file();
    p.library = platform_load_library(path.c_str());
    if (p.library == nullptr) {
        error = "cannot load the output plug-in " + path;
        return false;
    }
    std::string missing;
    resolve(p.library, "ht_plugin_message", p.message, missing);
    resolve(p.library, "ht_out_open", p.open, missing);
    resolve(p.library, "ht_out_write", p.write, missing);
    resolve(p.library, "ht_out_write_check", p.write_check, missing);
    resolve(p.library, "ht_out_get_postion", p.get_position, missing);
    resolve(p.library, "ht_out_close", p.close, missing);
    resolve(p.library, "ht_out_pause", p.pause, missing);
    if (!missing.empty()) {
        error = path + " lacks " + missing;
        unload_output_plugin(p);
        return false;
    }
    return true;
}

void unload_input_plugin(input_plugin &p) {
    platform_free_library(p.library);
    p = input_plugin{};
}

void unload_output_plugin(output_plugin &p) {
    platform_free_library(p.library);
    p = output_plugin{};
}
