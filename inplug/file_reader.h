// Buffered reader of the open stream: a window of the file that the bit reader reads from
// directly, slid forward and refilled between raw data blocks. The source is a file, or a block
// of memory (for tests and fuzzing).
#pragma once

#include <cstddef>
#include <cstdint>

struct platform_file;
struct byte_source;

constexpr size_t READ_WINDOW_BYTES = 1 << 16;
// A refill keeps at least this many bytes ahead of the read position when the file has them:
// far more than any raw data block or ADTS frame (at most 8191 bytes).
constexpr size_t READ_AHEAD_BYTES = READ_WINDOW_BYTES / 2;

struct file_reader {
    platform_file *file;
    const byte_source *source; // read in order, from memory_pos on
    const uint8_t *memory;
    size_t memory_size;
    size_t memory_pos;
    uint64_t size;          // total bytes of the source
    uint64_t window_offset; // source offset of window[0]
    size_t count;           // valid bytes in window
    bool exhausted;         // the source has delivered its last byte
    uint8_t window[READ_WINDOW_BYTES];
};

bool file_reader_open(file_reader &r, const char *path);
void file_reader_open_memory(file_reader &r, const uint8_t *data, size_t size);
// Over a source read in order (a stream carried inside another, such as the audio of a transport
// stream): its size is unknown, taken as the largest offset until the source has ended.
void file_reader_open_source(file_reader &r, const byte_source &source);
void file_reader_close(file_reader &r);

// Drops the bytes before `keep_from` (a window index), slides the rest to the front and reads
// until the window is full or the source ends. Answers the number of bytes dropped.
size_t file_reader_slide(file_reader &r, size_t keep_from);

// Refills the window from source offset `offset` (at most the source's size); answers false when
// the source cannot be positioned there (the window is then empty and exhausted).
bool file_reader_seek(file_reader &r, uint64_t offset);

// Copies up to n bytes at source offset `offset` into dst without moving the window: from the
// window when it holds them, otherwise read from the source and the read position put back
// after the window. Answers the number copied (fewer only at the end or on a read error).
size_t file_reader_read_at(file_reader &r, uint64_t offset, uint8_t *dst, size_t n);
