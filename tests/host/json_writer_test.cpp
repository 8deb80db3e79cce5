// info --json's writer: every string a file name or a tag can hold comes out as valid JSON.
#include <gtest/gtest.h>

#include "host/json_writer.h"

TEST(JsonWriter, QuotesAnyBytesAsValidJson) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain.aac", "\"plain.aac\""},
        {"say \"hi\" \\ there", "\"say \\\"hi\\\" \\\\ there\""},
        {"tab\tnew\nline\r\x01\x1f", "\"tab\\tnew\\nline\\r\\u0001\\u001f\""},
        {"Ünïcødé ✓ 日本語 😀", "\"Ünïcødé ✓ 日本語 😀\""},
        // Bytes that are not UTF-8 (a Latin-1 name, a cut sequence, an overlong form, a
        // surrogate) become U+FFFD.
        {"caf\xe9.aac", "\"caf\xEF\xBF\xBD.aac\""},
        {"cut \xe6\x97", "\"cut \xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xc0\xaf", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xed\xa0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto &[in, out] : cases) EXPECT_EQ(json_quote(in), out) << in;
}

TEST(JsonWriter, PlacesCommasAndColons) {
    json_writer j;
    j.begin_object().key("a").value(1).key("b").begin_array().value("x").value(true).null();
    j.begin_object().end_object().end_array().key("c").value(8.026).key("d").value(2.0);
    j.key("e").value(uint64_t(18446744073709551615ull)).end_object();
    EXPECT_EQ(j.text(), "{\"a\":1,\"b\":[\"x\",true,null,{}],\"c\":8.026,\"d\":2,"
                        "\"e\":18446744073709551615}");
}
