/*
 * Builds JSON text in one string, with a single flag, need_comma_, in place of a stack of open
 * levels. Values, keys and opening brackets pass through before_value(), which writes the comma a
 * preceding sibling calls for; openers and key() then clear the flag, and closers set it. Texts
 * and key names go through json_quote(), which relies on utf8_sequence() to tell good bytes from
 * bad. The caller pairs begin and end calls and follows each key with one value.
 */
#include "json_writer.h"

#include <cmath>
#include <cstdio>

namespace {

// Length of the valid UTF-8 sequence at `p` (at most `left` bytes), or 0 when it is not one.
size_t utf8_sequence(const unsigned char *p, size_t left) {
    // Needs at least one byte at p; the loop in json_quote() sees to that.
    const unsigned char c = p[0];
    size_t n;
    uint32_t code;
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        code = c & 0x07;
    } else {
        return 0;
    }
    // Tested before the following bytes are read, so a sequence cut off by the end of the text
    // does not read past it.
    if (n > left) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        code = code << 6 | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    // least is indexed by sequence length: C0 AF decodes to 0x2F, below the 0x80 that two bytes
    // must reach, and is refused.
    if (code < least[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return n;
}

} // namespace

std::string json_quote(const std::string &text) {
    std::string out = "\"";
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = p[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
            ++i;
        } else if (c < 0x20) {
            static const char *const named[] = {"\\b", "\\t", "\\n", nullptr, "\\f", "\\r"};
            if (c >= 8 && c <= 13 && named[c - 8]) {
                out += named[c - 8];
            } else {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", unsigned(c));
                out += esc;
            }
            ++i;
        } else {
            const size_t n = utf8_sequence(p + i, text.size() - i);
            if (n == 0) {
                out += "\xEF\xBF\xBD";
                // Skips one byte only, so a valid character after a bad one survives: C3 41
                // becomes U+FFFD and "A".
                ++i;
            } else {
                out.append(text, i, n);
                i += n;
            }
        }
    }
    return out + "\"";
}

void json_writer::before_value() {
    if (need_comma_) out_ += ',';
    need_comma_ = true;
}

json_writer &json_writer::begin_object() {
    before_value();
    out_ += '{';
    need_comma_ = false;
    return *this;
}

json_writer &json_writer::end_object() {
    out_ += '}';
    need_comma_ = true;
    return *this;
}

json_writer &json_writer::begin_array() {
    before_value();
    out_ += '[';
    need_comma_ = false;
    return *this;
}

json_writer &json_writer::end_array() {
    out_ += ']';
    need_comma_ = true;
    return *this;
}

json_writer &json_writer::key(const std::string &name) {
    before_value();
    out_ += json_quote(name) + ':';
    need_comma_ = false;
    return *this;
}

json_writer &json_writer::value(const std::string &text) {
    before_value();
    out_ += json_quote(text);
    return *this;
}

json_writer &json_writer::value(int64_t number) {
    before_value();
    out_ += std::to_string(number);
    return *this;
}

json_writer &json_writer::value(uint64_t number) {
    before_value();
    out_ += std::to_string(number);
    return *this;
}

json_writer &json_writer::value(double number) {
    before_value();
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(number)) {
        out_ += "null";
        return *this;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", number);
    // Trailing zeros dropped: 8.026 rather than 8.026000.
    std::string s = text;
    while (s.size() > 1 && s.back() == '0') s.pop_back();
    // The point stops the loop above before it reaches the integer's own zeros: 10.000000 shrinks
    // to "10." and here to "10".
    if (s.back() == '.') s.pop_back();
    out_ += s;
    return *this;
}

json_writer &json_writer::value(bool flag) {
    before_value();
    out_ += flag ? "true" : "false";
    return *this;
}

json_writer &json_writer::null() {
    before_value();
    out_ += "null";
    return *this;
}
