#include "platform/message_box.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

int32_t platform_message_box(void *owner, const char *text, const char *caption) {
    // Modal: returns once the box has been dismissed (IDOK), 0 when it could not be shown.
    return MessageBoxA(static_cast<HWND>(owner), text, caption, MB_OK);
}
