// A stream form alone, walked to the end from any bytes: the form is recognised from the content,
// each unit is taken as decoded or not by the input's own bits, and its last byte is read (the
// sanitizer sees any unit outside its buffer). The decoding of what the units carry is
// fuzz_stream's. The LOAS and transport-stream targets share it, each with its own seeds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transport/transport.h"

namespace {

void walk_form(const uint8_t *data, size_t size) {
    static file_reader *r = new file_reader{};
    static transport_state *t = new transport_state{};
    static audio_config *config = new audio_config{};
    file_reader_open_memory(*r, data, size);
    const char *kind = nullptr;
    if (transport_open(*t, *r, *config, kind) != open_form::ok) {
        transport_close(*t);
        return;
    }
    for (uint32_t i = 0; i < 100000; ++i) {
        access_unit au;
        const unit_status s = transport_next_unit(*t, *r, au);
        t->cursor.events = transport_events{};
        if (s == unit_status::end) break;
        if (s == unit_status::silence) continue;
        if (au.size) {
            volatile uint8_t touch = au.data[au.size - 1];
            (void)touch;
        }
        const bool decoded = size == 0 || (data[i % size] & 1) != 0;
        transport_unit_done(*t, *r, decoded, au.first_bit + 8);
    }
    transport_close(*t);
}

} // namespace
