// A small JSON writer for `info --json`: objects, arrays, strings (UTF-8 kept, anything that is
// not valid UTF-8 replaced by U+FFFD, control characters escaped), numbers, booleans and null.
// Commas and colons are placed by the writer; the caller names keys and values in order.
#pragma once

#include <cstdint>
#include <string>

class json_writer {
  public:
    json_writer &begin_object();
    json_writer &end_object();
    json_writer &begin_array();
    json_writer &end_array();
    json_writer &key(const std::string &name); // inside an object, before its value
    json_writer &value(const std::string &text);
    json_writer &value(const char *text) { return value(std::string(text)); }
    json_writer &value(int64_t number);
    json_writer &value(uint64_t number);
    json_writer &value(int number) { return value(int64_t(number)); }
    json_writer &value(unsigned number) { return value(uint64_t(number)); }
    json_writer &value(double number); // finite; written with up to 6 decimals
    json_writer &value(bool flag);
    json_writer &null();
    // `value` when it is `known`, else null: a fact the stream does not give.
    template <typename T> json_writer &value_or_null(bool known, const T &value) {
        return known ? this->value(value) : null();
    }

    const std::string &text() const { return out_; }

  private:
    void before_value();
    std::string out_;
    bool need_comma_ = false;
};

// `text` as a JSON string literal, quotes included.
std::string json_quote(const std::string &text);
