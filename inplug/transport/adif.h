// ADIF: one header at the start of the file, with the stream's program configurations; the raw
// data blocks follow it without framing (read as a raw stream's).
#pragma once

#include "audio_config.h"
#include "bit_reader.h"
#include "stream_headers.h"

// Reads the header from "ADIF" on: its fixed fields into `h`, its bit rate and program
// configurations into `config`. The reader is left after the last program configuration.
void adif_read_header(bit_reader &br, adif_header &h, audio_config &config);
