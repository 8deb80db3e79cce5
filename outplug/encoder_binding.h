// The binding to the encoder library: loaded at run time, its nine MPGE_ entries resolved by
// name.
#pragma once

#include "encoder/mpge.h"
#include "platform/dynlib.h"

#include <cstdint>

// The encoder library's file name on this platform.
#if defined(_WIN32)
constexpr const char *ENCODER_LIBRARY_NAME = "gogo.dll";
#else
constexpr const char *ENCODER_LIBRARY_NAME = "libgogo.so";
#endif

struct encoder_binding {
    platform_library *library; // loaded library, else null
    mpge_entries entries;      // null until resolved
    int32_t ready;             // loaded with all nine entries
};

// Loads the library found first beside the plug-in, then in the platform's search path, and
// resolves its entries. Answers 2 when the library and all nine entries were found, else 0; a
// library with missing entries stays loaded until release_encoder_library. A library loaded
// before is released first.
int32_t load_encoder_library(encoder_binding &b);

// As load_encoder_library, with the library's path or name given.
int32_t load_encoder_library_at(encoder_binding &b, const char *path_or_name);

// Releases the library (a null one is ignored) and forgets its entries.
void release_encoder_library(encoder_binding &b);
