// Read-only file access by path, shared for reading: the few calls the input plug-in needs.
#pragma once

#include <cstddef>
#include <cstdint>

struct platform_file;

// Opens an existing regular file for reading; null when it cannot be opened (a directory counts
// as not openable).
platform_file *platform_open_read(const char *path);

// Reads up to n bytes; answers the number read (0 at the end), or -1 on an error.
long platform_read(platform_file *file, void *dst, size_t n);

// Moves the read position to `offset` bytes from the start; answers false on an error.
bool platform_seek(platform_file *file, uint64_t offset);

// The file's size in bytes (64-bit, so large files are not wrapped).
uint64_t platform_file_size(platform_file *file);

void platform_close(platform_file *file);
