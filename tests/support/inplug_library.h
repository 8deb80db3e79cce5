// Loads the built libinplug.so with its exports, as a host does.
#pragma once

#include "common/plugin_protocol.h"

#include <dlfcn.h>
#include <string>

struct inplug_library {
    void *handle = nullptr;
    ht_plugin_message_fn message = nullptr;
    ht_in_open_fn open = nullptr;
    ht_in_close_fn close = nullptr;
    ht_in_get_wave_image_fn get = nullptr;

    explicit inplug_library(const std::string &path = AACPLUG_BUILD_DIR "/lib/libinplug.so") {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return;
        message = reinterpret_cast<ht_plugin_message_fn>(dlsym(handle, "ht_plugin_message"));
        open = reinterpret_cast<ht_in_open_fn>(dlsym(handle, "ht_in_open"));
        close = reinterpret_cast<ht_in_close_fn>(dlsym(handle, "ht_in_close"));
        get = reinterpret_cast<ht_in_get_wave_image_fn>(dlsym(handle, "ht_in_get_wave_image"));
    }
    bool complete() const { return message && open && close && get; }
    ~inplug_library() {
        if (handle != nullptr) dlclose(handle);
    }
    inplug_library(const inplug_library &) = delete;
    inplug_library &operator=(const inplug_library &) = delete;

    // Opens path and takes its PCM until the plug-in says the stream has ended or max_calls calls
    // were made; answers the bytes taken, or -1 when the stream did not end within max_calls.
    // A refused open answers 0.
    long long decode(const char *path, long long max_calls) {
        if (open(path) != 1) return 0;
        static uint8_t buf[32768];
        long long total = 0;
        for (long long call = 0; call < max_calls; ++call) {
            uint32_t bytes = 0;
            const int32_t ended = get(buf, &bytes);
            total += bytes;
            if (ended != 0) {
                close();
                return total;
            }
        }
        close();
        return -1;
    }
};
