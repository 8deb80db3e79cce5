// Any bytes as an MPEG transport stream: its packets, tables and PES and the ADTS or LOAS framing
// of its AAC stream walked to the end.
#include "form_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    walk_form(data, size);
    return 0;
}
