// The nine MPGE_ entry points of the encoder library, over its one session.
#include "encoder/encoder_session.h"

#include <cstdio>
#include <lame/lame.h>

namespace {
encoder_session session;
} // namespace

MPGE_EXPORT int32_t MPGE_CALL MPGE_initializeWork(void) {
    session_reset(session);
    return MPGE_OK;
}

MPGE_EXPORT int32_t MPGE_CALL MPGE_setConfigure(uint32_t mode, uintptr_t sub, uintptr_t value) {
    return session_set_configure(session, mode, sub, value);
}

MPGE_EXPORT int32_t MPGE_CALL MPGE_getConfigure(uint32_t mode, void *value) {
    return session_get_configure(session, mode, value);
}

MPGE_EXPORT int32_t MPGE_CALL MPGE_detectConfigure(void) {
    return session_detect(session);
}

MPGE_EXPORT int32_t MPGE_CALL MPGE_processFrame(void) {
    return session_process_frame(session);
}

MPGE_EXPORT int32_t MPGE_CALL MPGE_closeCoder(void) {
    return session_close(session);
}

MPGE_EXPORT int32_t MPGE_CALL MPGE_endCoder(void) {
    session_reset(session);
    return MPGE_OK;
}

MPGE_EXPORT int32_t MPGE_CALL MPGE_getVersion(uint32_t *code, char *text) {
    if (code != nullptr) *code = 0x0100;
    if (text != nullptr)
        std::snprintf(text, MPGE_VERSION_TEXT_BYTES, "libgogo 1.0 (LAME %s)", get_lame_version());
    return MPGE_OK;
}

MPGE_EXPORT int32_t MPGE_CALL MPGE_getUnitStates(uint32_t *units) {
    // No optional processing units are switched by this library; LAME picks its own.
    if (units != nullptr) *units = 0;
    return MPGE_OK;
}
