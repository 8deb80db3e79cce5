// Run-time loading of shared libraries: open by path or name, resolve symbols, release, and the
// folder of the loaded object that holds a given address (to load companions beside a plug-in).
#pragma once

#include <string>

struct platform_library;

// Opens a shared library. A name without a directory is looked up in the platform's search
// path; null when it cannot be loaded.
platform_library *platform_load_library(const char *path_or_name);

// The address of an exported symbol, or null when the library does not export it.
void *platform_find_symbol(platform_library *library, const char *name);

// Releases a library opened by platform_load_library; a null library is ignored.
void platform_free_library(platform_library *library);

// The folder of the loaded shared object (or program) that contains address, ending in a
// directory separator; empty when it cannot be told.
std::string platform_module_folder(const void *address);
