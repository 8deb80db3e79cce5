#include "platform/dynlib.h"

#include <cstring>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

platform_library *platform_load_library(const char *path_or_name) {
    if (path_or_name == nullptr || *path_or_name == '\0') return nullptr;
    // A library that is missing or cannot be loaded is an answer, not a reason for the system
    // to stop the host with an error dialog.
    DWORD old_mode = 0;
    const bool quiet =
        SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_mode) != 0;
    HMODULE module = LoadLibraryA(path_or_name);
    if (quiet) SetThreadErrorMode(old_mode, nullptr);
    return reinterpret_cast<platform_library *>(module);
}

void *platform_find_symbol(platform_library *library, const char *name) {
    if (library == nullptr || name == nullptr) return nullptr;
    FARPROC entry = GetProcAddress(reinterpret_cast<HMODULE>(library), name);
    void *address = nullptr;
    static_assert(sizeof entry == sizeof address);
    std::memcpy(&address, &entry, sizeof address);
    return address;
}

void platform_free_library(platform_library *library) {
    if (library != nullptr) FreeLibrary(reinterpret_cast<HMODULE>(library));
}

std::string platform_module_folder(const void *address) {
    if (address == nullptr) return {};
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module))
        return {};
    // GetModuleFileNameA truncates silently (answering the buffer size): grow until it fits,
    // up to the longest path Windows has.
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD n = GetModuleFileNameA(module, path.data(), DWORD(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
    const size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos) return {};
    path.resize(slash + 1);
    return path;
}
