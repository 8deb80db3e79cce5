/*
 * Implements the library calls over dlopen and its relatives; platform_library is never defined
 * here, being just a typed name for the dlopen handle.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>

platform_library *platform_load_library(const char *path_or_name) {
    // dlopen takes a null path as the main program, which would pass for a loaded library.
    if (path_or_name == nullptr || *path_or_name == '\0') return nullptr;
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call.
    return static_cast<platform_library *>(dlopen(path_or_name, RTLD_NOW | RTLD_LOCAL));
}

void *platform_find_symbol(platform_library *library, const char *name) {
    if (library == nullptr || name == nullptr) return nullptr;
    return dlsym(library, name);
}

void platform_free_library(platform_library *library) {
    if (library != nullptr) dlclose(library);
}

std::string platform_module_folder(const void *address) {
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    // Keeps the slash, so a file name can be appended: "/opt/p/x.so" gives "/opt/p/".
    path.resize(slash + 1);
    return path;
}
