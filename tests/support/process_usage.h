// What the running process holds: resident memory and open file descriptors (Linux /proc).
#pragma once

#include <cstdio>
#include <filesystem>
#include <unistd.h>

// Under AddressSanitizer freed memory waits in a quarantine, so the resident size grows with
// every allocation whatever the code does; leaks are the sanitizer's to report there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool resident_size_is_meaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool resident_size_is_meaningful = false;
#else
constexpr bool resident_size_is_meaningful = true;
#endif
#else
constexpr bool resident_size_is_meaningful = true;
#endif

// Resident set size in bytes, from the second field of /proc/self/statm.
inline long long resident_bytes() {
    long long size = 0, resident = 0;
    if (std::FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lld %lld", &size, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

// Open file descriptors (the one that lists them included).
inline int open_descriptors() {
    int n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}
