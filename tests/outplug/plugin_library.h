// Loads a built liboutplug.so (or a copy of it) with its exports, as a host does.
#pragma once

#include "common/plugin_protocol.h"

#include <dlfcn.h>
#include <filesystem>
#include <string>

struct plugin_library {
    void *handle = nullptr;
    ht_plugin_message_fn message = nullptr;
    ht_out_open_fn open = nullptr;
    ht_out_write_fn write = nullptr;
    ht_out_write_check_fn write_check = nullptr;
    ht_out_get_postion_fn position = nullptr;
    ht_out_close_fn close = nullptr;
    ht_out_pause_fn pause = nullptr;

    explicit plugin_library(const std::string &path) {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return;
        message = reinterpret_cast<ht_plugin_message_fn>(dlsym(handle, "ht_plugin_message"));
        open = reinterpret_cast<ht_out_open_fn>(dlsym(handle, "ht_out_open"));
        write = reinterpret_cast<ht_out_write_fn>(dlsym(handle, "ht_out_write"));
        write_check = reinterpret_cast<ht_out_write_check_fn>(dlsym(handle, "ht_out_write_check"));
        position = reinterpret_cast<ht_out_get_postion_fn>(dlsym(handle, "ht_out_get_postion"));
        close = reinterpret_cast<ht_out_close_fn>(dlsym(handle, "ht_out_close"));
        pause = reinterpret_cast<ht_out_pause_fn>(dlsym(handle, "ht_out_pause"));
    }
    bool complete() const {
        return message && open && write && write_check && position && close && pause;
    }
    ~plugin_library() {
        if (handle == nullptr) return;
        if (message != nullptr) message(nullptr, nullptr, HT_MSG_FINALISE);
        dlclose(handle);
    }
    plugin_library(const plugin_library &) = delete;
    plugin_library &operator=(const plugin_library &) = delete;
};

inline const std::string built_plugin = AACPLUG_BUILD_DIR "/lib/liboutplug.so";

// Copies the built plug-in into dir, with the fake encoder library of the given kind ("full",
// "partial") beside it, or none for an empty kind; answers the copy's path.
inline std::string plugin_copy(const std::filesystem::path &dir, const std::string &fake_kind) {
    namespace fs = std::filesystem;
    fs::copy_file(built_plugin, dir / "liboutplug.so", fs::copy_options::overwrite_existing);
    if (!fake_kind.empty())
        fs::copy_file(std::string(AACPLUG_BUILD_DIR "/test-libs/") + fake_kind + "/libgogo.so",
                      dir / "libgogo.so", fs::copy_options::overwrite_existing);
    return (dir / "liboutplug.so").string();
}
