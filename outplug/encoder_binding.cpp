/*
 * Finds the encoder library, loads it and fills the table of entry pointers through which the rest
 * of the plug-in calls it. Both loaders start by releasing whatever the binding holds, then pass
 * the new library to resolve_entries, which sets ready only when no entry is missing. Callers test
 * ready before calling through the table. An open stream has to be closed before a load or a
 * release, because closing it calls those entries.
 */
#include "outplug/encoder_binding.h"

#include <string>

namespace {

template <typename Fn> bool resolve(platform_library *library, const char *name, Fn &entry) {
    entry = reinterpret_cast<Fn>(platform_find_symbol(library, name));
    return entry != nullptr;
}

int32_t resolve_entries(encoder_binding &b) {
    const char *const *n = MPGE_ENTRY_NAMES;
    mpge_entries &e = b.entries;
    // Every name is looked up, in order, even after one is missing.
    bool all = resolve(b.library, n[0], e.initialize_work);
    // The lookup stands left of && so that it runs even when all is already false; the other way
    // round, the first missing name would skip the rest.
    all = resolve(b.library, n[1], e.set_configure) && all;
    all = resolve(b.library, n[2], e.get_configure) && all;
    all = resolve(b.library, n[3], e.detect_configure) && all;
    all = resolve(b.library, n[4], e.process_frame) && all;
    all = resolve(b.library, n[5], e.close_coder) && all;
    all = resolve(b.library, n[6], e.end_coder) && all;
    all = resolve(b.library, n[7], e.get_version) && all;
    all = resolve(b.library, n[8], e.get_unit_states) && all;
    b.ready = all ? 1 : 0;
    return all ? 2 : 0;
}

} // namespace

int32_t load_encoder_library_at(encoder_binding &b, const char *path_or_name) {
    release_encoder_library(b);
    b.library = platform_load_library(path_or_name);
    if (b.library == nullptr) return 0;
    return resolve_entries(b);
}

int32_t load_encoder_library(encoder_binding &b) {
    release_encoder_library(b);
    // Beside the plug-in first: the folder of the object that holds this function.
    std::string beside =
        platform_module_folder(reinterpret_cast<const void *>(&load_encoder_library));
    if (!beside.empty()) {
        beside += ENCODER_LIBRARY_NAME;
        b.library = platform_load_library(beside.c_str());
    }
    // Reached with a null library when the folder is unknown or holds no loadable copy; the bare
    // name then leaves the choice to the platform's search path.
    if (b.library == nullptr) b.library = platform_load_library(ENCODER_LIBRARY_NAME);
    if (b.library == nullptr) return 0;
    return resolve_entries(b);
}

void release_encoder_library(encoder_binding &b) {
    platform_free_library(b.library);
    b.library = nullptr;
    // The entries point into the library just released, so none may be kept.
    b.entries = {};
    b.ready = 0;
}
