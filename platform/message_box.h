// The configure message's modal message box. On POSIX there is none: the caption and text go to
// standard error and the answer is 1 (OK).
#pragma once

#include <cstdint>

int32_t platform_message_box(void *owner, const char *text, const char *caption);
