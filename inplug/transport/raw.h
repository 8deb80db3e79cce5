// Raw data blocks one after another, without framing (a raw stream, or what follows an ADIF
// header): a block starts where the previous one ended, so the decoder's own reading finds the
// next; the end of the source or a block that cannot be decoded ends the stream.
#pragma once

#include <cstdint>

#include "file_reader.h"

struct transport_state;
struct access_unit;
enum class unit_status;

unit_status raw_next_unit(transport_state &t, file_reader &r, access_unit &au);
bool raw_unit_done(transport_state &t, bool decoded, uint64_t end_bit);
