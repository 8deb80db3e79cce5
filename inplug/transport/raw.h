// Raw data blocks one after another, without framing (a raw stream, or what follows an ADIF
// header): a block starts where the previous one ended, so the decoder's own reading finds the
// next; the end of the source or a block that cannot be decoded ends the stream.
#pragma once

#include <cstdint>

#include "file_reader.h"
#include "transport/cursor.h"

unit_status raw_next_unit(transport_cursor &c, file_reader &r, access_unit &au);
bool raw_unit_done(transport_cursor &c, bool decoded, uint64_t end_bit);
