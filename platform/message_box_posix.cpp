/*
 * Prints null strings as empty, ignores owner and flushes at once.
 */
#include "platform/message_box.h"

#include <cstdio>

int32_t platform_message_box(void *owner, const char *text, const char *caption) {
    std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "",
                 text != nullptr ? text : "");
    std::fflush(stderr);
    return 1;
}
