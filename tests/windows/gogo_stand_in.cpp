// A stand-in gogo.dll for the Windows tests: the nine MPGE_ entries with the C calling
// convention. It records the calls it receives in a log and writes every byte of PCM it pulls
// through the input function into the output file it was configured with, so the test host can
// compare both with what it wrote. Built twice: full, and partial (MPGE_getVersion and
// MPGE_getUnitStates missing).
#include "call_probe.h"
#include "encoder/mpge.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct stand_in_state {
    std::string log;
    std::string fail_entry; // this entry answers an error
    std::string output_name;
    std::FILE *output;
    mpge_input_device_record record;
    unsigned long long bytes; // PCM bytes pulled, padding included
    unsigned frames;          // processFrame calls that took input, not yet logged
    unsigned char frame[MPGE_FRAME_SAMPLES * 2 * 2];
};
stand_in_state gogo;

// A run of processFrame calls that took input is logged as one entry.
void flush_frames() {
    if (gogo.frames == 0) return;
    gogo.log += "frames " + std::to_string(gogo.frames) + ";";
    gogo.frames = 0;
}

void note(const std::string &entry) {
    flush_frames();
    gogo.log += entry + ";";
}

bool failing(const char *entry) {
    return gogo.fail_entry == entry;
}

// The input function is called as the real library does, with the C convention: it must leave
// the arguments on the stack. The call site is deliberately misaligned.
int32_t pull(void *dst, uint32_t len) {
    const uint32_t args[2] = {uint32_t(reinterpret_cast<uintptr_t>(dst)), len};
    const probe_result r =
        probe_call(reinterpret_cast<const void *>(gogo.record.input), args, 2, 4);
    if (r.popped != 0) note("input function removed " + std::to_string(r.popped) + " bytes");
    return int32_t(r.value);
}

} // namespace

MPGE_EXPORT int32_t MPGE_CALL MPGE_initializeWork(void) {
    note("init");
    if (gogo.output != nullptr) std::fclose(gogo.output);
    gogo.output = nullptr;
    gogo.record = {};
    gogo.output_name.clear();
    gogo.bytes = 0;
    return failing("MPGE_initializeWork") ? MPGE_BAD_STATE : MPGE_OK;
}

MPGE_EXPORT int32_t MPGE_CALL MPGE_setConfigure(uint32_t mode, uintptr_t sub, uintptr_t value) {
    char line[64];
    if (mode == MPGE_CONFIG_INPUT && sub == MPGE_INPUT_USER_FUNCTION) {
        std::memcpy(&gogo.record, reinterpret_cast<const void *>(value), sizeof gogo.record);
        std::snprintf(line, sizeof line, "input %u,%u,%u,%d", gogo.record.bits_per_sample,
                      gogo.record.sample_rate, gogo.record.channels, int(gogo.record.total_bytes));
        note(line);
    } else if (mode == MPGE_CONFIG_OUTPUT && sub == MPGE_OUTPUT_FILE) {
        gogo.output_name = reinterpret_cast<const char *>(value);
        note("output " + gogo.output_name);
    } else {
        std::snprintf(line, sizeof line, "set %u,%u", mode, unsigned(sub));
        note(line);
    }
    return MPGE_OK;
}

MPGE_EXPORT int32_t MPGE_CALL MPGE_getConfigure(uint32_t, void *) {
    note("getConfigure");
    return MPGE_UNKNOWN_MODE;
}

MPGE_EXPORT int32_t MPGE_CALL MPGE_detectConfigure(void) {
    note("detect");
    if (failing("MPGE_detectConfigure") || gogo.record.input == nullptr || gogo.output_name.empty())
        return MPGE_BAD_CONFIG;
    gogo.output = std::fopen(gogo.output_name.c_str(), "wb");
    return gogo.output != nullptr ? MPGE_OK : MPGE_FILE_ERROR;
}

MPGE_EXPORT int32_t MPGE_CALL MPGE_processFrame(void) {
    const uint32_t len =
        MPGE_FRAME_SAMPLES * gogo.record.channels * (gogo.record.bits_per_sample / 8);
    if (gogo.output == nullptr || len == 0 || len > sizeof gogo.frame) {
        note("processFrame out of order");
        return MPGE_BAD_STATE;
    }
    if (pull(gogo.frame, len) != 0) {
        note("eof");
        return MPGE_END_OF_INPUT;
    }
    ++gogo.frames;
    gogo.bytes += len;
    return std::fwrite(gogo.frame, 1, len, gogo.output) == len ? MPGE_OK : MPGE_FILE_ERROR;
}

MPGE_EXPORT int32_t MPGE_CALL MPGE_closeCoder(void) {
    note("close " + std::to_string(gogo.bytes));
    if (gogo.output != nullptr) std::fclose(gogo.output);
    gogo.output = nullptr;
    return MPGE_OK;
}

MPGE_EXPORT int32_t MPGE_CALL MPGE_endCoder(void) {
    note("end");
    return MPGE_OK;
}

#if !defined(GOGO_STAND_IN_PARTIAL)
MPGE_EXPORT int32_t MPGE_CALL MPGE_getVersion(uint32_t *code, char *text) {
    note("getVersion");
    if (code != nullptr) *code = 0;
    if (text != nullptr) std::snprintf(text, MPGE_VERSION_TEXT_BYTES, "stand-in");
    return MPGE_OK;
}

MPGE_EXPORT int32_t MPGE_CALL MPGE_getUnitStates(uint32_t *units) {
    note("getUnitStates");
    if (units != nullptr) *units = 0;
    return MPGE_OK;
}
#endif

// Test controls, found by the test host through the module that the output plug-in loaded.
// The call log so far, entries separated by ';'; reading it empties it.
MPGE_EXPORT const char *MPGE_CALL gogo_stand_in_take_log(void) {
    static std::string taken;
    flush_frames();
    taken = gogo.log;
    if (!taken.empty()) taken.pop_back();
    gogo.log.clear();
    return taken.c_str();
}

// Makes the named entry answer an error from now on; an empty name ends that.
MPGE_EXPORT void MPGE_CALL gogo_stand_in_fail(const char *entry) {
    gogo.fail_entry = entry != nullptr ? entry : "";
}
