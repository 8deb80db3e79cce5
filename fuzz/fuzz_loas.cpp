// Any bytes as a LOAS stream: its elements, StreamMuxConfigs and payloads walked to the end.
#include "form_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    walk_form(data, size);
    return 0;
}
