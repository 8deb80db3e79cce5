/*
 * Keeps a window of bytes over an open file, a block of memory or a byte_source. Opening resets
 * the reader and fills the window; file_reader_slide drops its front and tops it up,
 * file_reader_seek starts it again elsewhere, and file_reader_read_at copies a range without
 * moving it. The window begins at window_offset in the input, so the next fill has to read on from
 * window_offset + count.
 */
#include "file_reader.h"

#include <cstring>

#include "platform/file_io.h"
#include "transport/byte_source.h"

namespace {

void fill(file_reader &r) {
    // A short read does not end the filling; a full window or a read that brings nothing does.
    while (!r.exhausted && r.count < READ_WINDOW_BYTES) {
        size_t want = READ_WINDOW_BYTES - r.count;
        long got;
        if (r.file) {
            got = platform_read(r.file, r.window + r.count, want);
        } else if (r.source) {
            got = long(r.source->read(r.source->context, r.memory_pos, r.window + r.count, want));
            r.memory_pos += size_t(got);
            // The size of a source becomes known only when it runs dry: it is the end of the
            // window.
            if (got <= 0) r.size = r.window_offset + r.count;
        } else {
            size_t left = r.memory_size - r.memory_pos;
            got = long(left < want ? left : want);
            if (got > 0) std::memcpy(r.window + r.count, r.memory + r.memory_pos, size_t(got));
            r.memory_pos += size_t(got);
        }
        if (got <= 0) {
            r.exhausted = true;
            break;
        }
        r.count += size_t(got);
    }
}

void reset(file_reader &r) {
    r.file = nullptr;
    r.source = nullptr;
    r.memory = nullptr;
    r.memory_size = 0;
    r.memory_pos = 0;
    r.size = 0;
    r.window_offset = 0;
    r.count = 0;
    r.exhausted = false;
}

} // namespace

bool file_reader_open(file_reader &r, const char *path) {
    reset(r);
    r.file = platform_open_read(path);
    if (r.file == nullptr) return false;
    r.size = platform_file_size(r.file);
    fill(r);
    return true;
}

void file_reader_open_memory(file_reader &r, const uint8_t *data, size_t size) {
    reset(r);
    // The pointer is kept, so the block must stay valid while the reader uses it.
    r.memory = data;
    r.memory_size = data ? size : 0;
    r.size = r.memory_size;
    fill(r);
}

void file_reader_open_source(file_reader &r, const byte_source &source) {
    reset(r);
    r.source = &source;
    // The largest value stands for a size not yet known, so that no offset is cut short before
    // fill finds the end.
    r.size = ~uint64_t(0);
    fill(r);
}

void file_reader_close(file_reader &r) {
    if (r.file) platform_close(r.file);
    reset(r);
}

size_t file_reader_slide(file_reader &r, size_t keep_from) {
    if (keep_from > r.count) keep_from = r.count;
    // The kept bytes may overlap their new place. With 300 bytes and keep_from 100, 200 move down
    // and window_offset grows by 100.
    std::memmove(r.window, r.window + keep_from, r.count - keep_from);
    r.count -= keep_from;
    r.window_offset += keep_from;
    fill(r);
    return keep_from;
}

bool file_reader_seek(file_reader &r, uint64_t offset) {
    if (offset > r.size) offset = r.size;
    r.count = 0;
    r.window_offset = offset;
    // Left set from an earlier end of input, this would keep fill from reading anything.
    r.exhausted = false;
    if (r.source) {
        r.memory_pos = size_t(offset); // a source read in order answers nothing elsewhere
    } else if (r.file) {
        if (!platform_seek(r.file, offset)) {
            r.exhausted = true;
            return false;
        }
    } else {
        r.memory_pos = size_t(offset);
    }
    fill(r);
    return true;
}

size_t file_reader_read_at(file_reader &r, uint64_t offset, uint8_t *dst, size_t n) {
    if (offset >= r.size) return 0;
    if (n > r.size - offset) n = size_t(r.size - offset);
    // The whole range must lie in the window: 50 bytes from offset 100 can serve 30 bytes at 120,
    // but not 31.
    if (offset >= r.window_offset && offset - r.window_offset <= r.count &&
        n <= r.count - (offset - r.window_offset)) {
        std::memcpy(dst, r.window + (offset - r.window_offset), n);
        return n;
    }
    if (r.source) return 0; // read in order only
    if (!r.file) {
        std::memcpy(dst, r.memory + offset, n);
        return n;
    }
    size_t done = 0;
    if (platform_seek(r.file, offset)) {
        while (done < n) {
            const long got = platform_read(r.file, dst + done, n - done);
            if (got <= 0) break;
            done += size_t(got);
        }
    }
    // The window's next fill reads on from where the window ends.
    if (!platform_seek(r.file, r.window_offset + r.count)) r.exhausted = true;
    return done;
}
