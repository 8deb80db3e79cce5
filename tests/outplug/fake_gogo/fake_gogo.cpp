// A stand-in encoder library for the output plug-in's tests: it logs the calls it receives and
// pulls one frame of PCM per processFrame call, writing nothing. Built as libgogo.so in
// build/test-libs/full (all nine entries) and build/test-libs/partial (two entries missing).
#include "encoder/mpge.h"

#include <cstdio>
#include <string>

namespace {

struct fake_gogo_state {
    std::string log;
    mpge_input_device_record record;
    unsigned long long bytes; // PCM bytes pulled, padding included
    unsigned char frame[MPGE_FRAME_SAMPLES * 2 * 2];
};
fake_gogo_state fake;

void note(const std::string &entry) {
    fake.log += entry + ";";
}

} // namespace

MPGE_EXPORT int32_t MPGE_CALL MPGE_initializeWork(void) {
    note("init");
    fake.record = {};
    fake.bytes = 0;
    return 0;
}

MPGE_EXPORT int32_t MPGE_CALL MPGE_setConfigure(uint32_t mode, uintptr_t sub, uintptr_t value) {
    char line[64];
    if (mode == MPGE_CONFIG_INPUT && sub == MPGE_INPUT_USER_FUNCTION) {
        fake.record = *reinterpret_cast<const mpge_input_device_record *>(value);
        std::snprintf(line, sizeof line, "input %u,%u,%u,%d", fake.record.bits_per_sample,
                      fake.record.sample_rate, fake.record.channels, int(fake.record.total_bytes));
        note(line);
    } else if (mode == MPGE_CONFIG_OUTPUT && sub == MPGE_OUTPUT_FILE) {
        note(std::string("output ") + reinterpret_cast<const char *>(value));
    } else {
        std::snprintf(line, sizeof line, "set %u,%lu", mode, static_cast<unsigned long>(sub));
        note(line);
    }
    return 0;
}

MPGE_EXPORT int32_t MPGE_CALL MPGE_getConfigure(uint32_t, void *) {
    return MPGE_UNKNOWN_MODE;
}

MPGE_EXPORT int32_t MPGE_CALL MPGE_detectConfigure(void) {
    note("detect");
    return fake.record.input != nullptr ? 0 : MPGE_BAD_CONFIG;
}

MPGE_EXPORT int32_t MPGE_CALL MPGE_processFrame(void) {
    uint32_t len = MPGE_FRAME_SAMPLES * fake.record.channels * (fake.record.bits_per_sample / 8);
    if (fake.record.input == nullptr || len > sizeof fake.frame) return MPGE_BAD_STATE;
    if (fake.record.input(fake.frame, len) != 0) {
        note("eof");
        return MPGE_END_OF_INPUT;
    }
    fake.bytes += len;
    return 0;
}

MPGE_EXPORT int32_t MPGE_CALL MPGE_closeCoder(void) {
    // No std::to_string here: its tables would keep this library loaded after dlclose.
    char line[32];
    std::snprintf(line, sizeof line, "close %llu", fake.bytes);
    note(line);
    return 0;
}

MPGE_EXPORT int32_t MPGE_CALL MPGE_endCoder(void) {
    note("end");
    return 0;
}

#if !defined(FAKE_GOGO_PARTIAL)
MPGE_EXPORT int32_t MPGE_CALL MPGE_getVersion(uint32_t *code, char *text) {
    if (code != nullptr) *code = 0;
    if (text != nullptr) std::snprintf(text, MPGE_VERSION_TEXT_BYTES, "fake");
    return 0;
}

MPGE_EXPORT int32_t MPGE_CALL MPGE_getUnitStates(uint32_t *units) {
    if (units != nullptr) *units = 0;
    return 0;
}
#endif

// The call log, entries separated by ';'.
MPGE_EXPORT const char *fake_gogo_log(void) {
    return fake.log.c_str();
}
