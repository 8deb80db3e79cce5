#include "platform/file_io.h"

#include <new>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

struct platform_file {
    HANDLE handle;
};

platform_file *platform_open_read(const char *path) {
    if (path == nullptr || *path == '\0') return nullptr;
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    // Only regular files: a directory (which CreateFileA refuses without backup semantics
    // anyway), a console, pipe or device name counts as not openable.
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(h);
        return nullptr;
    }
    auto *f = new (std::nothrow) platform_file{h};
    if (f == nullptr) CloseHandle(h);
    return f;
}

long platform_read(platform_file *file, void *dst, size_t n) {
    if (file == nullptr) return -1;
    // One ReadFile takes a 32-bit count, and the answer must fit a long (32 bits here).
    const DWORD want = n > 0x40000000u ? DWORD(0x40000000u) : DWORD(n);
    DWORD got = 0;
    if (!ReadFile(file->handle, dst, want, &got, nullptr)) return -1;
    return long(got);
}

bool platform_seek(platform_file *file, uint64_t offset) {
    if (file == nullptr || offset > uint64_t(INT64_MAX)) return false;
    LARGE_INTEGER to;
    to.QuadPart = LONGLONG(offset);
    return SetFilePointerEx(file->handle, to, nullptr, FILE_BEGIN) != 0;
}

uint64_t platform_file_size(platform_file *file) {
    LARGE_INTEGER size;
    if (file == nullptr || !GetFileSizeEx(file->handle, &size) || size.QuadPart < 0) return 0;
    return uint64_t(size.QuadPart);
}

void platform_close(platform_file *file) {
    if (file == nullptr) return;
    CloseHandle(file->handle);
    delete file;
}
