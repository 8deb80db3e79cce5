// The Windows test host: loads the plug-in DLLs with LoadLibraryA, looks their exports up by
// their undecorated names and drives them through __stdcall function pointers as the host
// application does. scripts/test-windows runs it under Wine, one command per run:
//
//   plugin_test_host inplug DLL FIXTURE           exports, messages, calling convention
//   plugin_test_host decode DLL LIST              decodes compared with reference decodes
//   plugin_test_host outplug DIR WORKDIR          DIR holds outplug.dll and the stand-in gogo.dll
//   plugin_test_host load DLL ANSWER              the answer of message 257
//   plugin_test_host chain INPLUG DIR FIXTURE     decode into encode, as the host application
//   plugin_test_host mp3 INPLUG DIR FIXTURE PCM   decode into encode through DIR's outplug.dll
//                                                 and the real gogo.dll beside it; the PCM fed
//                                                 goes to PCM (raw s16le) for the reference
//   plugin_test_host platform WORKDIR             the Win32 platform layer
//   plugin_test_host survive DLL FILE...          damaged inputs (fuzz/regressions) decode to
//                                                 their end
//
// Each check prints "ok NAME" or "FAIL NAME: what went wrong"; the exit status is 1 when any
// check failed. LIST holds one fixture a line: name, stream path and the path of its reference
// decode as raw interleaved signed 16-bit little-endian PCM, separated by tabs.
#include "call_probe.h"
#include "common/plugin_protocol.h"
#include "platform/dynlib.h"
#include "platform/file_io.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

struct tally {
    int passed;
    int failed;
};
// A global, so both counts start at zero. Only the check destructor changes them, and main reads
// them after the command has returned and its checks are gone.
tally results;

// One named check: collects what went wrong and reports once, when it goes out of scope.
class check {
  public:
    // The braces around a check decide when its line is printed: an early return or a continue
    // inside them still reports, because the destructor runs on the way out.
    explicit check(std::string name) : name_(std::move(name)) {}
    // A copy would report the same check a second time and count it twice.
    check(const check &) = delete;
    check &operator=(const check &) = delete;
    ~check() {
        if (problems_.empty()) {
            ++results.passed;
            std::printf("ok %s%s\n", name_.c_str(), note_.c_str());
        } else {
            ++results.failed;
            std::printf("FAIL %s: %s\n", name_.c_str(), problems_.c_str());
        }
        // Flushed after each line so that results already reached are not lost in the buffer if a
        // later plug-in call crashes the process.
        std::fflush(stdout);
    }
    // Answers ok unchanged, so a caller can test the result and stop where going on makes no
    // sense. Failures are collected, joined by "; ", and a check with three of them still counts
    // as one failed check.
    bool expect(bool ok, const std::string &what) {
        if (!ok) {
            if (!problems_.empty()) problems_ += "; ";
            problems_ += what;
        }
        return ok;
    }
    // The note is printed only when the check passes, and a second call replaces the first text.
    void note(const std::string &text) { note_ = " (" + text + ")"; }

  private:
    std::string name_;
    std::string problems_;
    std::string note_;
};

// The attribute lets the compiler compare the arguments with the format string; 1 and 2 are the
// positions of the format and of the first variable argument.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
    // vsnprintf cuts longer results to 511 characters and a NUL. Paths and logs of unknown length
    // are therefore mostly joined with + outside this function.
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// Shows a text with its control characters escaped, for failure messages.
std::string shown(const char *text, size_t n) {
    std::string out = "\"";
    for (size_t i = 0; i < n; ++i) {
        // Through unsigned char a byte such as 0xA5 stays 165; as a negative char it would be
        // widened to an int and print as ffffffa5.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Quotes and backslashes are escaped as well, so that an escape in the output cannot be
        // mistaken for text that was really there. A newline shows as \x0a.
        if (c >= 32 && c < 127 && c != '"' && c != '\\')
            out += char(c);
        else
            out += format("\\x%02x", c);
    }
    return out + "\"";
}

// Groups the bytes in fours, so 02 00 10 00 44 ac 00 00 prints as "02001000 44ac0000" and 32-bit
// fields of a record can be picked out.
std::string hex(const uint8_t *bytes, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += format(i % 4 == 0 && i > 0 ? " %02x" : "%02x", bytes[i]);
    return out;
}

// Answers a null pointer when the module does not export the name, since the bits of the address
// are copied as they are; the loaders test for that. Copying avoids a cast between unrelated
// function pointer types, and the assertion keeps both sizes equal.
template <typename Fn> Fn find_entry(HMODULE module, const char *name) {
    FARPROC address = GetProcAddress(module, name);
    Fn fn;
    static_assert(sizeof fn == sizeof address);
    std::memcpy(&fn, &address, sizeof fn);
    return fn;
}

// The reverse of find_entry: turns a typed entry into the plain address that probe_call takes. It
// relies on code and data pointers having the same size.
template <typename Fn> const void *address_of(Fn fn) {
    const void *p;
    std::memcpy(&p, &fn, sizeof p);
    return p;
}

// Makes a pointer into one pushed argument. Nothing is lost because the probe is for 32-bit x86,
// where a pointer fills exactly one word.
uint32_t word(const void *p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}

// Keeps the trailing separator, so a file name can be appended directly: "C:\t\outplug.dll" gives
// "C:\t\". Both kinds of slash count, and a bare file name gives an empty string.
std::string folder_of(const std::string &path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string module_path(HMODULE module) {
    char path[MAX_PATH * 4];
    // On truncation GetModuleFileNameA answers the full buffer size, so only a result below that
    // size is a complete path; failure and truncation both end as an empty string.
    const DWORD n = GetModuleFileNameA(module, path, sizeof path);
    return n > 0 && n < sizeof path ? std::string(path, n) : std::string();
}

// Ignores case, as Windows file names do, but compares the spelling otherwise: a forward slash
// against a backslash, or a short name against a long one, counts as different.
bool same_path(const std::string &a, const std::string &b) {
    return a.size() == b.size() &&
           CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), int(a.size()), b.data(),
                          int(b.size())) == CSTR_EQUAL;
}

// An empty file answers true with no data; false means that the file could not be opened, and data
// then keeps its old contents.
bool read_file(const std::string &path, std::vector<uint8_t> &data) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    data.clear();
    uint8_t block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0)
        data.insert(data.end(), block, block + n);
    std::fclose(f);
    return true;
}

// ------------------------------------------------------------------------------------------
// The message buffer: filled with a marker byte, so that the bytes a message writes, and the
// ones it must leave alone, can both be checked.

constexpr uint8_t MARK = 0xA5;
// A marker of its own for the word at param, so that a write there is noticed separately from one
// into the byte buffer.
constexpr uint32_t PARAM_MARK = 0x5A5A5A5A;

// Call clear before each message, otherwise bytes left by the previous one count as written.
struct message_buffer {
    uint8_t bytes[128];
    uint32_t param;
    void clear() {
        std::memset(bytes, MARK, sizeof bytes);
        param = PARAM_MARK;
    }
    // The first n bytes equal `expected` and every byte after them is untouched.
    bool holds(const void *expected, size_t n) const {
        // Too short an answer fails here, because the marker byte remains where text was expected;
        // too long an answer fails in the loop below. n must not exceed the 128 bytes of the
        // buffer.
        if (std::memcmp(bytes, expected, n) != 0) return false;
        for (size_t i = n; i < sizeof bytes; ++i)
            if (bytes[i] != MARK) return false;
        return true;
    }
    bool untouched() const { return holds(nullptr, 0) && param == PARAM_MARK; }
    std::string text() const {
        // Without a NUL in the whole buffer only the first 16 bytes are shown, enough to recognise
        // the marker or the start of a binary record.
        const void *end = std::memchr(bytes, 0, sizeof bytes);
        return shown(reinterpret_cast<const char *>(bytes),
                     end ? size_t(static_cast<const uint8_t *>(end) - bytes) : 16);
    }
};

// A text message: answers 1 and writes exactly the text with its NUL.
void expect_text(check &c, ht_plugin_message_fn message, uint32_t code, const char *text) {
    message_buffer b;
    b.clear();
    const int32_t answer = message(b.bytes, &b.param, code);
    c.expect(answer == 1, format("%u answers %d", code, answer));
    // The added 1 takes in the NUL, so for an empty text the plug-in must write exactly one zero
    // byte; leaving the buffer alone fails.
    c.expect(b.holds(text, std::strlen(text) + 1),
             format("%u writes %s, not %s", code, b.text().c_str(),
                    shown(text, std::strlen(text)).c_str()));
}

// A code the plug-in does not handle must answer 0 and change neither the buffer nor the word at
// param. The buffer is refilled for each code, so a failure names the code that caused it.
void expect_unknown(check &c, ht_plugin_message_fn message, const std::vector<uint32_t> &codes) {
    for (uint32_t code : codes) {
        message_buffer b;
        b.clear();
        const int32_t answer = message(b.bytes, &b.param, code);
        c.expect(answer == 0, format("unknown code %u answers %d", code, answer));
        c.expect(b.untouched(), format("unknown code %u writes to the buffer", code));
    }
}

// The undecorated names are exported and the __stdcall-decorated ones are not.
void expect_exports(check &c, HMODULE module,
                    const std::vector<std::pair<const char *, int>> &names) {
    for (const auto &[name, argument_bytes] : names) {
        c.expect(GetProcAddress(module, name) != nullptr, format("%s is not exported", name));
        // For ht_in_open with 4 argument bytes this gives "ht_in_open@4", and "_ht_in_open@4" is
        // tried below, because toolchains differ in whether the exported form keeps the leading
        // underscore.
        const std::string decorated = format("%s@%d", name, argument_bytes);
        c.expect(GetProcAddress(module, decorated.c_str()) == nullptr,
                 format("%s is exported", decorated.c_str()));
        c.expect(GetProcAddress(module, ("_" + decorated).c_str()) == nullptr,
                 format("_%s is exported", decorated.c_str()));
    }
}

// ------------------------------------------------------------------------------------------
// The input plug-in.

struct input_plugin {
    // Owns the loaded library: after FreeLibrary on it the pointers below lead nowhere, so each
    // command frees it last.
    HMODULE module;
    ht_plugin_message_fn message;
    ht_in_open_fn open;
    ht_in_close_fn close;
    ht_in_seek_fn seek;
    ht_in_get_wave_image_fn get_wave_image;
    ht_in_access_title_fn access_title;
};

bool load_input_plugin(const std::string &path, input_plugin &p) {
    // Clears pointers of an earlier load first, so the test at the end judges this module alone.
    p = {};
    p.module = LoadLibraryA(path.c_str());
    if (p.module == nullptr) return false;
    p.message = find_entry<ht_plugin_message_fn>(p.module, "ht_plugin_message");
    p.open = find_entry<ht_in_open_fn>(p.module, "ht_in_open");
    p.close = find_entry<ht_in_close_fn>(p.module, "ht_in_close");
    p.seek = find_entry<ht_in_seek_fn>(p.module, "ht_in_seek");
    p.get_wave_image = find_entry<ht_in_get_wave_image_fn>(p.module, "ht_in_get_wave_image");
    p.access_title = find_entry<ht_in_access_title_fn>(p.module, "ht_in_access_title");
    // One missing export is enough for false; callers then give up the command, as the later calls
    // go through these pointers unchecked.
    return p.message && p.open && p.close && p.seek && p.get_wave_image && p.access_title;
}

// One ht_in_get_wave_image call, either through the typed pointer or through the probe with
// the given stack skew; a probe call that removes other than 8 bytes is reported.
struct wave_call {
    // Both the answer and the byte count come from the plug-in; convention_ok is measured by the
    // probe and stays true for typed calls, where nothing is measured.
    int32_t answer;
    uint32_t bytes;
    bool convention_ok;
};

wave_call get_wave_image(const input_plugin &p, uint8_t *dest, int skew) {
    // The byte count starts at a value that is neither a multiple of 4 nor within the allowed
    // size, so a plug-in that forgets to store it fails the checks in decode_stream.
    wave_call r{0, 0xDEADBEEF, true};
    if (skew < 0) {
        r.answer = p.get_wave_image(dest, &r.bytes);
        return r;
    }
    // The address of r.bytes is passed as a word, so the plug-in writes straight into the result
    // that is returned.
    const uint32_t args[2] = {word(dest), word(&r.bytes)};
    const probe_result pr = probe_call(address_of(p.get_wave_image), args, 2, skew);
    r.answer = int32_t(pr.value);
    // Two arguments of 4 bytes each: a __stdcall callee removes 8, a __cdecl one 0.
    r.convention_ok = pr.popped == 8;
    return r;
}

// Decodes an open stream to its end as the host does: calls until one answers 1, each call
// delivering whole sample pairs (whole frames but where an MP4 track's length cuts them),
// 32768 bytes from every call that answers 0, and writing nothing past the bytes it reports. skew <
// 0: typed calls; else probe calls, skew rotating.
bool decode_stream(check &c, const input_plugin &p, uint64_t file_bytes, std::vector<uint8_t> &pcm,
                   int skew = -1) {
    // Spare room behind the largest permitted answer, so that an overrun of up to 64 bytes lands
    // in memory this function owns and can be seen instead of damaging other data.
    constexpr size_t GUARD = 64;
    static uint8_t dest[HT_IN_MAX_CALL_BYTES + GUARD];
    pcm.clear();
    // Every frame needs at least a few bytes of the stream, so this bounds a runaway decode.
    const uint64_t call_limit = file_bytes / 8 + 16;
    // A 16384-byte file is allowed 2064 calls. When file_size failed and gave 0, 16 calls are
    // still made.
    for (uint64_t call = 0; call < call_limit; ++call) {
        // Refilled before each call, as PCM from the previous call would otherwise hide or imitate
        // a write past the reported end.
        std::memset(dest, MARK, sizeof dest);
        // Adds 4 to the skew on each call: a start of 4 gives 4, 8, 12, 0 and round again, so one
        // decode meets all four word alignments. The -1 keeps typed calls typed.
        const wave_call r = get_wave_image(p, dest, skew < 0 ? -1 : int((skew + 4 * call) % 16));
        if (!c.expect(r.convention_ok, "ht_in_get_wave_image does not remove its 8 bytes"))
            return false;
        // The order matters: the byte count is checked against the maximum before the guard loop
        // uses it as an index, and later conditions are skipped once one has failed.
        if (!c.expect(r.answer == 0 || r.answer == 1,
                      format("call %u answers %d", unsigned(call), r.answer)) ||
            !c.expect(r.bytes <= HT_IN_MAX_CALL_BYTES && r.bytes % 4 == 0,
                      format("call %u reports %u bytes", unsigned(call), r.bytes)) ||
            !c.expect(r.answer == 1 || r.bytes == HT_IN_MAX_CALL_BYTES,
                      format("call %u answers 0 with %u bytes", unsigned(call), r.bytes)))
            return false;
        // Looks at the 64 bytes right after the reported ones. With the count limited above, the
        // last index stays within dest even for a full call.
        for (size_t i = r.bytes; i < r.bytes + GUARD; ++i)
            if (!c.expect(dest[i] == MARK,
                          format("call %u writes past its %u bytes", unsigned(call), r.bytes)))
                return false;
        // The bytes are kept before the answer is looked at, because the call that answers 1 may
        // still deliver the last of the PCM.
        pcm.insert(pcm.end(), dest, dest + r.bytes);
        if (r.answer == 1) return true;
    }
    c.expect(false, "the stream does not end");
    return false;
}

// Answers 0 when the attributes cannot be read. The size arrives as two 32-bit halves, so the high
// one is widened before the shift; shifting it as a DWORD would lose it.
uint64_t file_size(const std::string &path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Drives the input plug-in through its whole life with one stream. The fixture has to be a 44100
// Hz stereo ADTS file, long enough for a full call of PCM and at least 16384 bytes, because the
// expected texts and the duration range below are fixed to that. Only a failed load ends the
// command early; other failures are recorded and the next check still runs.
int run_inplug(const std::string &dll, const std::string &fixture) {
    input_plugin p;
    {
        check c("inplug loads with its exports");
        if (!c.expect(load_input_plugin(dll, p), "LoadLibraryA or an export failed")) return 1;
        expect_exports(c, p.module,
                       {{"ht_in_open", 4},
                        {"ht_in_close", 0},
                        {"ht_in_seek", 4},
                        {"ht_in_get_wave_image", 8},
                        {"ht_in_access_title", 8},
                        {"ht_plugin_message", 12}});
    }
    {
        check c("inplug messages before any open");
        // With no stream open the description is an empty string, not an unknown message: the
        // answer is still 1 and a NUL is written.
        expect_text(c, p.message, HT_MSG_DESCRIPTION, "");
        message_buffer b;
        // One clear serves both messages, as neither may write. The streams below are opened after
        // this 258 with no further 257, so opening must not depend on being between the two.
        b.clear();
        c.expect(p.message(b.bytes, &b.param, HT_MSG_INITIALISE) == 1 && b.untouched(),
                 "257 answers other than 1 or writes");
        c.expect(p.message(b.bytes, &b.param, HT_MSG_FINALISE) == 1 && b.untouched(),
                 "258 answers other than 1 or writes");
    }
    const uint64_t size = file_size(fixture);
    {
        check c("inplug messages of an open ADTS stream");
        c.expect(p.open(fixture.c_str()) == 1, "ht_in_open does not answer 1");
        expect_text(c, p.message, HT_MSG_DESCRIPTION, "frequency = 44100\nchannels = 2");
        expect_text(c, p.message, HT_MSG_DESCRIPTION_2, "");
        expect_text(c, p.message, HT_MSG_DESCRIPTION_3, "");
        expect_text(c, p.message, HT_MSG_EXTENSION, "aac");
        expect_text(c, p.message, HT_MSG_NAME, "MPEG2-AAC");

        message_buffer b;
        b.clear();
        // Compared as raw bytes, so the plug-in must store it little-endian in four bytes and
        // leave the fifth alone.
        const uint32_t number = 2324;
        c.expect(p.message(b.bytes, &b.param, HT_MSG_NUMBER) == 1, "4609 does not answer 1");
        c.expect(b.holds(&number, 4), "4609 does not store exactly the u32 2324");

        // 2 channels, 16 bits, 44100 Hz, the length estimate, 40960, no name. The estimate
        // divides the size by the bit rate, the default 128000 or the stream's own: at least a
        // second for these streams, at most size / 16384.
        uint8_t record[40] = {2, 0, 16, 0, 0x44, 0xAC, 0, 0};
        // Goes to offset 20 of the expected record, after the duration at offset 16. The record
        // starts with the channels and the sample width, then 0x44 0xAC, which is 0xAC44 or 44100
        // in little-endian order.
        const uint32_t block = 40960;
        std::memcpy(record + 20, &block, 4);
        b.clear();
        c.expect(p.message(b.bytes, &b.param, HT_MSG_WAVE_FORMAT) == 1, "4369 does not answer 1");
        // The duration is only an estimate, so it is taken from the answer, checked for range and
        // then copied into the expected record. That leaves the other 36 bytes to be compared
        // exactly.
        uint32_t seconds;
        std::memcpy(&seconds, b.bytes + 16, 4);
        c.expect(seconds >= 1 && seconds <= size / 16384,
                 format("duration %u s for %u bytes", seconds, unsigned(size)));
        std::memcpy(record + 16, &seconds, 4);
        c.expect(b.holds(record, sizeof record),
                 "4369 writes " + hex(b.bytes, 44) + ", not " + hex(record, 40));
        c.expect(b.param == PARAM_MARK, "4369 writes at param");
        // decode_into_encode copies the raw record into a wave_info, which is right only while the
        // struct has the size of the record.
        c.expect(sizeof(wave_info) == 40, "wave_info is not 40 bytes");
        // Most of these codes are close neighbours of handled ones, such as 256 and 259 around 257
        // and 258, to catch a range test that is too wide. The encoder description belongs to the
        // output plug-in, which does answer it.
        expect_unknown(c, p.message,
                       {0, 256, 259, 335, 337, 4351, 4355, 4368, 4370, 4608, 4612,
                        HT_MSG_ENCODER_DESCRIPTION, 0xFFFFFFFFu});
        p.close();
    }
    {
        // Every export removes its own arguments (4 bytes each) and none relies on a 16-byte
        // aligned stack.
        check c("inplug exports are __stdcall and tolerate any stack alignment");
        message_buffer b;
        uint32_t bytes = 0;
        static uint8_t dest[HT_IN_MAX_CALL_BYTES];
        // Skews of 0, 4, 8 and 12 are the alignments a caller pushing 32-bit words can produce.
        for (int skew = 0; skew < 16; skew += 4) {
            struct call {
                const char *name;
                const void *fn;
                std::vector<uint32_t> args;
                // False for ht_in_seek and ht_in_close, whose answers are not compared; their
                // argument bytes are still measured.
                bool check_value;
                uint32_t value;
            };
            // The order makes a session: the stream is opened first, used, and closed last, so
            // each skew starts from a closed plug-in. The decode expects 0, which needs a fixture
            // with more PCM than one call can hold.
            const call calls[] = {
                {"ht_in_open", address_of(p.open), {word(fixture.c_str())}, true, 1},
                {"ht_plugin_message",
                 address_of(p.message),
                 {word(b.bytes), word(&b.param), HT_MSG_NAME},
                 true,
                 1},
                {"ht_in_seek", address_of(p.seek), {0}, false, 0},
                {"ht_in_access_title", address_of(p.access_title), {0, 0}, true, 0},
                {"ht_in_get_wave_image",
                 address_of(p.get_wave_image),
                 {word(dest), word(&bytes)},
                 true,
                 0},
                {"ht_in_close", address_of(p.close), {}, false, 0},
            };
            for (const call &k : calls) {
                b.clear();
                const probe_result r =
                    probe_call(k.fn, k.args.data(), int32_t(k.args.size()), skew);
                // Too few or too many bytes removed would shift the stack of a real caller on each
                // call; the probe restores its own stack pointer, so the host survives to report
                // it.
                c.expect(r.popped == int32_t(4 * k.args.size()),
                         format("%s removes %d bytes (stack skew %d)", k.name, r.popped, skew));
                c.expect(!k.check_value || r.value == k.value,
                         format("%s answers %u (stack skew %d)", k.name, r.value, skew));
            }
            // Eight frames of 1024 sample pairs at 4 bytes a pair are 32768 bytes.
            c.expect(bytes == HT_IN_MAX_CALL_BYTES, "ht_in_get_wave_image did not decode 8 frames");
        }
    }
    {
        check c("inplug decodes alike through a misaligned stack");
        std::vector<uint8_t> typed, probed;
        c.expect(p.open(fixture.c_str()) == 1, "ht_in_open does not answer 1");
        decode_stream(c, p, size, typed);
        p.close();
        c.expect(p.open(fixture.c_str()) == 1, "second ht_in_open does not answer 1");
        // Opening again starts the stream from its beginning; the skew of 4 then changes with each
        // call, so the second decode differs from the first in nothing but its call sites.
        decode_stream(c, p, size, probed, 4);
        p.close();
        // Two decodes that delivered nothing would also be equal, hence the test for emptiness.
        c.expect(!typed.empty() && typed == probed,
                 format("%u bytes through typed calls, %u through skewed calls, or not equal",
                        unsigned(typed.size()), unsigned(probed.size())));
    }
    {
        check c("inplug after the end of the stream and after close");
        std::vector<uint8_t> pcm;
        uint8_t dest[HT_IN_MAX_CALL_BYTES];
        c.expect(p.open(fixture.c_str()) == 1, "ht_in_open does not answer 1");
        decode_stream(c, p, size, pcm);
        // The end has to be lasting: asking again answers 1 and stores a count of 0, which can
        // only come from the plug-in as the count starts out non-zero.
        wave_call r = get_wave_image(p, dest, -1);
        c.expect(r.answer == 1 && r.bytes == 0,
                 format("a call after the end answers %d with %u bytes", r.answer, r.bytes));
        p.close();
        // The second close finds no open stream and must be harmless, and decoding afterwards must
        // report the end and not touch the closed stream.
        p.close();
        r = get_wave_image(p, dest, -1);
        c.expect(r.answer == 1 && r.bytes == 0,
                 format("a call after close answers %d with %u bytes", r.answer, r.bytes));
    }
    FreeLibrary(p.module);
    return 0;
}

// ------------------------------------------------------------------------------------------
// Decoding fixtures, compared with their reference decodes.

struct comparison {
    double snr_db; // infinite when equal
    // Largest absolute difference of two samples, in steps of the 16-bit scale.
    int max_diff;
};

// Compares the samples both sides have; a difference in length is for the caller to test. If the
// reference is 1000 throughout and the decode 1001, the noise is a millionth of the signal, giving
// 60 dB and a largest difference of 1.
comparison compare_pcm(const std::vector<uint8_t> &decoded, const std::vector<uint8_t> &reference) {
    const size_t n = std::min(decoded.size(), reference.size()) / 2;
    double signal = 0, noise = 0;
    int max_diff = 0;
    for (size_t i = 0; i < n; ++i) {
        int16_t a, b;
        std::memcpy(&a, &decoded[2 * i], 2);
        std::memcpy(&b, &reference[2 * i], 2);
        // Subtracted as int, since the difference of two 16-bit samples can reach 65535.
        const int d = int(a) - int(b);
        signal += double(b) * b;
        noise += double(d) * d;
        if (d > max_diff) max_diff = d;
        if (-d > max_diff) max_diff = -d;
    }
    // Zero noise is tested first, so silence decoded as silence counts as identical. Noise against
    // a silent reference gives minus infinity, which falls below the required SNR.
    const double snr = noise == 0    ? INFINITY
                       : signal == 0 ? -INFINITY
                                     : 10 * std::log10(signal / noise);
    return {snr, max_diff};
}

// Inputs that once crashed or hung the plug-in: each opens (or is refused), decodes within the
// bound and ends. A crash ends the host; the line before it names the input.
int run_survive(const std::string &dll, char **files, int count) {
    input_plugin p;
    {
        check c("inplug loads");
        if (!c.expect(load_input_plugin(dll, p), "LoadLibraryA or an export failed")) return 1;
    }
    for (int i = 0; i < count; ++i) {
        const std::string file = files[i];
        // Written before the open, because the check prints its name only when it ends, which a
        // crash would prevent.
        std::fprintf(stderr, "decoding %s\n", file.c_str());
        // Without a separator find_last_of answers npos, and npos + 1 wraps to 0, so the whole
        // name is kept.
        check c("survive " + file.substr(file.find_last_of("\\/") + 1));
        std::vector<uint8_t> pcm;
        // Being refused is a pass: the check then ends with no problem recorded.
        if (p.open(file.c_str()) == 1) {
            decode_stream(c, p, file_size(file), pcm);
            p.close();
        }
    }
    FreeLibrary(p.module);
    return 0;
}

// Files that hold no decodable AAC (a transport stream of MP2 audio only): refused at open.
int run_refuse(const std::string &dll, char **files, int count) {
    input_plugin p;
    {
        check c("inplug loads");
        if (!c.expect(load_input_plugin(dll, p), "LoadLibraryA or an export failed")) return 1;
    }
    for (int i = 0; i < count; ++i) {
        const std::string file = files[i];
        check c("refuse " + file.substr(file.find_last_of("\\/") + 1));
        const bool opened = p.open(file.c_str()) == 1;
        // Closed before the failure is recorded, so that the next file again meets a plug-in with
        // no stream open.
        if (opened) p.close();
        c.expect(!opened, "ht_in_open answers 1");
    }
    FreeLibrary(p.module);
    return 0;
}

// Works through the list line by line with one loaded plug-in, one check a line. A fixture that
// fails does not stop the ones after it; only a plug-in that cannot be loaded or a list that
// cannot be read does.
int run_decode(const std::string &dll, const std::string &list) {
    input_plugin p;
    {
        check c("inplug loads");
        if (!c.expect(load_input_plugin(dll, p), "LoadLibraryA or an export failed")) return 1;
    }
    std::FILE *f = std::fopen(list.c_str(), "r");
    if (f == nullptr) {
        check c("decode list " + list);
        c.expect(false, "cannot be read");
        return 1;
    }
    // A line has to fit here with its newline and NUL; fgets would hand over a longer one in
    // pieces, each taken for a line.
    char line[2048];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        // If there is no first tab, t1 + 1 wraps to 0 and the second search finds none either, so
        // the test below drops such lines along with empty ones.
        const size_t t1 = text.find('\t'), t2 = text.find('\t', t1 + 1);
        if (text.empty() || t1 == std::string::npos || t2 == std::string::npos) continue;
        const std::string name = text.substr(0, t1);
        const std::string stream = text.substr(t1 + 1, t2 - t1 - 1);
        // An optional fourth column: the least SNR a stream must reach against a reference
        // made by another decoder (then its largest sample difference is only noted).
        const size_t t3 = text.find('\t', t2 + 1);
        // With no third tab npos is passed as the length, which takes the rest of the line.
        const std::string reference_path =
            text.substr(t2 + 1, t3 == std::string::npos ? t3 : t3 - t2 - 1);
        // Without a fourth column 80 dB is required and the largest difference is bounded too.
        // With a fourth column of 30, for instance, 30 dB is enough and the difference is not
        // tested.
        const double least_snr = t3 == std::string::npos ? 80.0 : std::atof(text.c_str() + t3 + 1);
        const bool exact_bound = t3 == std::string::npos;

        check c("decode " + name);
        std::vector<uint8_t> reference, decoded;
        // continue leaves the scope of the check, so its FAIL line is printed before the next
        // fixture begins.
        if (!c.expect(read_file(reference_path, reference), "no reference decode")) continue;
        if (!c.expect(p.open(stream.c_str()) == 1, "ht_in_open does not answer 1")) continue;
        const bool ended = decode_stream(c, p, file_size(stream), decoded);
        p.close();
        // decode_stream has already recorded why it stopped; comparing a partial decode would only
        // add problems that follow from the first.
        if (!ended) continue;
        const comparison m = compare_pcm(decoded, reference);
        // Needed beside the SNR, which covers the common length only: a decode cut short could
        // otherwise pass as identical. Sizes are divided by 4 to show stereo sample frames.
        c.expect(decoded.size() == reference.size(),
                 format("%u sample frames, the reference has %u", unsigned(decoded.size() / 4),
                        unsigned(reference.size() / 4)));
        c.expect(m.snr_db >= least_snr, format("SNR %.1f dB", m.snr_db));
        if (exact_bound)
            c.expect(m.max_diff <= 4, format("largest sample difference %d", m.max_diff));
        // Minus infinity would be called identical here as well, but it has failed the SNR test by
        // then and a failed check does not print its note.
        c.note(std::isinf(m.snr_db) ? "identical"
                                    : format("SNR %.1f dB, max diff %d", m.snr_db, m.max_diff));
    }
    std::fclose(f);
    FreeLibrary(p.module);
    return 0;
}

// ------------------------------------------------------------------------------------------
// The output plug-in and the stand-in encoder library.

struct output_plugin {
    // As with the input plug-in, the pointers below are valid until this library is freed.
    HMODULE module;
    ht_plugin_message_fn message;
    ht_out_open_fn open;
    ht_out_write_fn write;
    ht_out_write_check_fn write_check;
    ht_out_get_postion_fn position;
    ht_out_close_fn close;
    ht_out_pause_fn pause;
};

bool load_output_plugin(const std::string &path, output_plugin &p) {
    p = {};
    p.module = LoadLibraryA(path.c_str());
    if (p.module == nullptr) return false;
    p.message = find_entry<ht_plugin_message_fn>(p.module, "ht_plugin_message");
    p.open = find_entry<ht_out_open_fn>(p.module, "ht_out_open");
    p.write = find_entry<ht_out_write_fn>(p.module, "ht_out_write");
    p.write_check = find_entry<ht_out_write_check_fn>(p.module, "ht_out_write_check");
    // The spelling "postion" is the name the DLL exports; correcting it here would make the
    // lookup, and with it the whole load, fail.
    p.position = find_entry<ht_out_get_postion_fn>(p.module, "ht_out_get_postion");
    p.close = find_entry<ht_out_close_fn>(p.module, "ht_out_close");
    p.pause = find_entry<ht_out_pause_fn>(p.module, "ht_out_pause");
    return p.message && p.open && p.write && p.write_check && p.position && p.close && p.pause;
}

// The stand-in's controls, reached through the gogo.dll that the plug-in loaded.
struct stand_in {
    const char *(__cdecl *take_log)(void);
    // The setting stays until the next call; an empty name switches it off. Both controls are
    // __cdecl, unlike the plug-in exports.
    void(__cdecl *fail)(const char *entry);
};

bool find_stand_in(stand_in &s) {
    // GetModuleHandleA does not raise the reference count, so the host does not keep the library
    // alive and message 258 can really unload it. The pointers found here end with that.
    HMODULE gogo = GetModuleHandleA("gogo.dll");
    s = {};
    if (gogo == nullptr) return false;
    s.take_log = find_entry<decltype(s.take_log)>(gogo, "gogo_stand_in_take_log");
    s.fail = find_entry<decltype(s.fail)>(gogo, "gogo_stand_in_fail");
    return s.take_log && s.fail;
}

// What the stand-in must have received for the written PCM: every byte in order, in requests
// of 1152 two-channel 16-bit sample frames, the last one completed with zero bytes.
constexpr size_t REQUEST_BYTES = 4608;

std::vector<uint8_t> padded(const std::vector<uint8_t> &pcm) {
    std::vector<uint8_t> out = pcm;
    // Rounds up to whole requests: 5000 bytes become 9216, while 4608 stay 4608 and nothing stays
    // nothing.
    out.resize((pcm.size() + REQUEST_BYTES - 1) / REQUEST_BYTES * REQUEST_BYTES, 0);
    return out;
}

std::string expected_log(const std::string &output_name, size_t pcm_bytes) {
    const size_t requests = (pcm_bytes + REQUEST_BYTES - 1) / REQUEST_BYTES;
    std::string log = "init;input 16,44100,2,-1;output " + output_name + ";detect;";
    if (requests > 0) log += format("frames %u;", unsigned(requests));
    return log + format("eof;close %u;end", unsigned(requests * REQUEST_BYTES));
}

// A linear congruential generator with the usual wrap at 32 bits, so a seed gives the same bytes
// on each run and lost, repeated or swapped pieces show up in the comparison.
std::vector<uint8_t> test_pcm(size_t bytes, uint32_t seed) {
    std::vector<uint8_t> pcm(bytes);
    for (uint8_t &b : pcm) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        b = uint8_t(seed >> 24);
    }
    return pcm;
}

wave_info stereo_44100(const char *file_name) {
    wave_info info{};
    info.channels = 2;
    info.bits_per_sample = 16;
    info.sample_rate = 44100;
    info.block_size = 40960;
    // Only the pointer is stored, so the caller's string has to outlive the use of the record.
    info.file_name = file_name;
    return info;
}

// Writes in buffers of the given sizes; skew >= 0 sends every call through the probe.
void encode(check &c, const output_plugin &p, const std::string &source, const std::string &output,
            const std::vector<size_t> &writes, const stand_in &s, int skew) {
    size_t total = 0;
    for (size_t n : writes) total += n;
    // The skew is part of the seed, so runs of equal length at different alignments use different
    // PCM, and an output file left by the previous run cannot pass for this one's.
    const std::vector<uint8_t> pcm = test_pcm(total, uint32_t(total + skew));
    const wave_info info = stereo_44100(source.c_str());
    // Used for skews from 0 up; the calls below choose the typed pointer themselves otherwise.
    // Each probed call also checks that the callee removed 4 bytes per argument.
    auto call = [&](const void *fn, std::vector<uint32_t> args, const char *name) {
        if (skew < 0) return uint32_t(0);
        const probe_result r = probe_call(fn, args.data(), int32_t(args.size()), skew);
        c.expect(r.popped == int32_t(4 * args.size()),
                 format("%s removes %d bytes (stack skew %d)", name, r.popped, skew));
        return r.value;
    };
    const int32_t opened =
        skew < 0 ? p.open(&info) : int32_t(call(address_of(p.open), {word(&info)}, "ht_out_open"));
    // Without an open stream the writes and the log would only repeat the same failure, so the
    // session ends here.
    if (!c.expect(opened == 1, format("ht_out_open answers %d", opened))) return;
    size_t at = 0;
    for (size_t n : writes) {
        const int32_t written =
            skew < 0 ? p.write(pcm.data() + at, int32_t(n))
                     : int32_t(call(address_of(p.write), {word(pcm.data() + at), uint32_t(n)},
                                    "ht_out_write"));
        at += n;
        c.expect(written == 1, format("ht_out_write of %u bytes answers %d", unsigned(n), written));
        // Counts sample frames handed in so far, including bytes that do not yet fill a request:
        // after writes of 10000 and 3000 bytes it is 3250.
        const int32_t position =
            skew < 0 ? p.position()
                     : int32_t(call(address_of(p.position), {}, "ht_out_get_postion"));
        c.expect(position == int32_t(at / 4),
                 format("position %d after %u bytes", position, unsigned(at)));
        const int32_t check_answer =
            skew < 0 ? p.write_check()
                     : int32_t(call(address_of(p.write_check), {}, "ht_out_write_check"));
        c.expect(check_answer == 2, format("ht_out_write_check answers %d", check_answer));
    }
    if (skew < 0) {
        // The pause comes after the last write and must leave no trace: the log and the PCM
        // compared below are the same as without it.
        p.pause(1);
        p.close();
    } else {
        call(address_of(p.pause), {1}, "ht_out_pause");
        call(address_of(p.close), {}, "ht_out_close");
    }
    // Read after the close, since the padded last request, the end of input and the end of the
    // encoder belong to the expected log, and the output file is complete only then.
    const std::string log = s.take_log();
    const std::string want = expected_log(output, total);
    c.expect(log == want, "the encoder saw " + log + " instead of " + want);
    std::vector<uint8_t> received;
    c.expect(read_file(output, received), "no output file " + output);
    c.expect(received == padded(pcm),
             format("the encoder received %u bytes, not the %u written (padded to %u)",
                    unsigned(received.size()), unsigned(pcm.size()), unsigned(padded(pcm).size())));
}

// Expects both folders with a trailing separator, which main adds. The checks depend on their
// order: messages that need no encoder first, then 257, then the sessions, and 258 last.
int run_outplug(const std::string &dir, const std::string &work) {
    output_plugin p;
    const std::string dll = dir + "outplug.dll";
    {
        check c("outplug loads with its exports");
        if (!c.expect(load_output_plugin(dll, p), "LoadLibraryA or an export failed")) return 1;
        expect_exports(c, p.module,
                       {{"ht_out_open", 4},
                        {"ht_out_write", 8},
                        {"ht_out_write_check", 0},
                        {"ht_out_get_postion", 0},
                        {"ht_out_close", 0},
                        {"ht_out_pause", 4},
                        {"ht_plugin_message", 12}});
    }
    {
        check c("outplug messages");
        message_buffer b;
        b.clear();
        const uint32_t tag = 0x676F676F;
        c.expect(p.message(b.bytes, &b.param, HT_MSG_EXTENSION) == 1, "4610 does not answer 1");
        c.expect(b.holds("", 1), "4610 does not store exactly an empty string");
        // The extension message is the one that also stores a word at param, so it is checked by
        // hand and not through expect_text.
        c.expect(b.param == tag, format("4610 stores 0x%08X at param", b.param));
        expect_text(c, p.message, HT_MSG_NAME, "VODA Dorudev");
        expect_text(c, p.message, HT_MSG_ENCODER_DESCRIPTION, "mp3 (gogo) Encode");
        expect_unknown(c, p.message,
                       {0, 256, 259, 335, 337, HT_MSG_DESCRIPTION, HT_MSG_DESCRIPTION_2,
                        HT_MSG_WAVE_FORMAT, HT_MSG_NUMBER, 4612, 33281, 0xFFFFFFFFu});
        // No stream has been opened yet, so the answer 2 does not depend on one.
        c.expect(p.write_check() == 2, "ht_out_write_check does not answer 2");
    }
    stand_in s{};
    {
        check c("outplug loads gogo.dll from its own folder");
        // If the library were already in the process, finding it after 257 would prove nothing. It
        // also shows that loading the plug-in alone does not bring it in.
        c.expect(GetModuleHandleA("gogo.dll") == nullptr, "gogo.dll is loaded before 257");
        // The plug-in answers 2 once the encoder library is loaded. Both pointers are null, so the
        // message must not write through them.
        const int32_t answer = p.message(nullptr, nullptr, HT_MSG_INITIALISE);
        c.expect(answer == 2, format("257 answers %d", answer));
        HMODULE gogo = GetModuleHandleA("gogo.dll");
        if (c.expect(gogo != nullptr, "no gogo.dll loaded")) {
            // Compared with the folder of the plug-in as Windows reports it, so it does not matter
            // how the path on the command line was written.
            const std::string got = folder_of(module_path(gogo));
            c.expect(same_path(got, folder_of(module_path(p.module))),
                     "gogo.dll loaded from " + got);
        }
        if (c.expect(find_stand_in(s), "the loaded gogo.dll is not the stand-in")) {
            // Loading must not start the encoder yet. The later sessions also rely on the log
            // being empty here.
            const std::string log = s.take_log();
            c.expect(log.empty(), "257 called " + log);
        }
    }
    // The sessions below call through these pointers. The check above has already printed its
    // failure when this returns.
    if (s.take_log == nullptr) return 1;
    // The source is only a name: nothing here writes song.wav. The plug-in has to derive the
    // output name from it by changing the extension.
    const std::string source = work + "song.wav", output = work + "song.mp3";
    {
        // Buffers larger and smaller than one request, one exactly a request, tails that stay
        // in the carry store across several writes.
        check c("outplug hands every written byte to the encoder");
        // After 10000 bytes 784 are left beyond two whole requests; 3000 more make 3784, still
        // short of one, and 20000 more make five requests and 744 left. In total 108448 bytes give
        // 23 full requests and one with 2464 bytes of PCM and zeros behind them, so the log shows
        // 24 frames.
        encode(c, p, source, output, {10000, 3000, 20000, 4608, 4, 36868, 1200, 32768}, s, -1);
    }
    {
        check c("outplug with nothing written and with whole requests only");
        // With no writes the encoder still runs from init to end, but pulls no frame and leaves an
        // empty output file.
        encode(c, p, source, output, {}, s, -1);
        // 13824 bytes are exactly three requests; a fourth made of padding alone would show in the
        // frame count.
        encode(c, p, source, output, {4608, 9216}, s, -1);
    }
    {
        check c("outplug exports are __stdcall and tolerate any stack alignment");
        for (int skew = 0; skew < 16; skew += 4) {
            // The last 100 bytes are what remains after 16 requests, so the 17th is filled up with
            // 4508 zeros at each alignment.
            encode(c, p, source, output, {32768, 32768, 8192, 100}, s, skew);
            uint32_t param = 0;
            uint8_t buffer[64];
            // encode does not send messages, so this export is probed here; its three arguments
            // make 12 bytes.
            const uint32_t args[3] = {word(buffer), word(&param), HT_MSG_NAME};
            const probe_result r = probe_call(address_of(p.message), args, 3, skew);
            c.expect(r.popped == 12 && r.value == 1,
                     format("ht_plugin_message removes %d bytes, answers %u", r.popped, r.value));
        }
    }
    {
        check c("outplug open fails when the encoder refuses");
        const wave_info info = stereo_44100(source.c_str());
        s.fail("MPGE_initializeWork");
        c.expect(p.open(&info) == 0, "open answers other than 0 when initializeWork fails");
        std::string log = s.take_log();
        // After a refused first step the plug-in may call nothing further, not even the closing
        // entries.
        c.expect(log == "init", "initializeWork failing: " + log);
        s.fail("MPGE_detectConfigure");
        c.expect(p.open(&info) == 0, "open answers other than 0 when detectConfigure fails");
        log = s.take_log();
        // Here the configuration was sent before the refusal, and again neither close nor end may
        // follow.
        const std::string want = "init;input 16,44100,2,-1;output " + output + ";detect";
        c.expect(log == want, "detectConfigure failing: " + log);
        s.fail("");
        // A normal session after two refused opens shows that these left nothing behind that
        // blocks or disturbs the next one.
        encode(c, p, source, output, {5000}, s, -1);
    }
    {
        check c("outplug releases gogo.dll at 258");
        const int32_t answer = p.message(nullptr, nullptr, HT_MSG_FINALISE);
        c.expect(answer == 1, format("258 answers %d", answer));
        // Works as a test because the host holds no reference of its own; from here on the
        // pointers in s must not be used.
        c.expect(GetModuleHandleA("gogo.dll") == nullptr, "gogo.dll is still loaded");
    }
    FreeLibrary(p.module);
    return 0;
}

// ------------------------------------------------------------------------------------------
// The Win32 platform layer itself, as the plug-ins link it.

int run_platform(const std::string &work) {
    {
        check c("platform opens regular files only");
        c.expect(platform_open_read(nullptr) == nullptr, "a null path opens");
        c.expect(platform_open_read("") == nullptr, "an empty path opens");
        // The work folder exists, so this tells an existing path that is not a file from the
        // missing one below.
        c.expect(platform_open_read(work.c_str()) == nullptr, "a folder opens");
        c.expect(platform_open_read((work + "missing.aac").c_str()) == nullptr,
                 "a missing file opens");
        // Windows opens this device like a file from any folder, so it takes a test of the file
        // type to refuse it.
        c.expect(platform_open_read("NUL") == nullptr, "the NUL device opens");
    }
    {
        check c("platform reads a file shared for reading");
        const std::string path = work + "platform.bin";
        const std::vector<uint8_t> data = test_pcm(3000, 7);
        std::FILE *f = std::fopen(path.c_str(), "wb");
        c.expect(f != nullptr && std::fwrite(data.data(), 1, data.size(), f) == data.size(),
                 "the test file cannot be written");
        if (f != nullptr) std::fclose(f);
        platform_file *a = platform_open_read(path.c_str());
        // The second open succeeds only if the first shares the file for reading.
        platform_file *b = platform_open_read(path.c_str());
        if (c.expect(a != nullptr && b != nullptr, "the file does not open twice")) {
            c.expect(platform_file_size(a) == data.size(), "wrong size");
            std::vector<uint8_t> got(1024);
            std::vector<long> counts;
            std::vector<uint8_t> all;
            // 3000 bytes are 1024 + 1024 + 952. The two reads beyond that must both answer 0, so
            // the end is neither an error nor a one-time answer.
            for (int i = 0; i < 5; ++i) {
                const long n = platform_read(a, got.data(), got.size());
                counts.push_back(n);
                if (n > 0) all.insert(all.end(), got.begin(), got.begin() + n);
            }
            c.expect(counts == std::vector<long>{1024, 1024, 952, 0, 0},
                     format("reads of 1024 bytes answer %ld, %ld, %ld, %ld, %ld", counts[0],
                            counts[1], counts[2], counts[3], counts[4]));
            c.expect(all == data, "the bytes read differ from the file");
            // The first reader is at the end by now, so 10 bytes here show that each handle has
            // its own position.
            c.expect(platform_read(b, got.data(), 10) == 10, "the second reader reads nothing");
        }
        platform_close(a);
        platform_close(b);
        // Closing null has to be harmless, which the two calls above also rely on when an open has
        // failed.
        platform_close(nullptr);
    }
    {
        check c("platform loads libraries and tells a module's folder");
        char exe[MAX_PATH];
        const DWORD n = GetModuleFileNameA(nullptr, exe, sizeof exe);
        // Any address within a module identifies it; this function lies in the program itself, so
        // the answer must be the program's folder with its trailing separator.
        const std::string folder =
            platform_module_folder(reinterpret_cast<const void *>(&run_platform));
        c.expect(n > 0 && same_path(folder, folder_of(std::string(exe, n))),
                 "the program's folder is told as " + folder);
        c.expect(platform_module_folder(nullptr).empty(), "a null address has a folder");
        c.expect(platform_load_library((work + "missing.dll").c_str()) == nullptr,
                 "a missing library loads");
        c.expect(platform_load_library("") == nullptr, "an empty name loads");
        // A system library that the process already uses, so the test needs no file of its own and
        // freeing it only gives back one reference.
        platform_library *kernel = platform_load_library("kernel32.dll");
        if (c.expect(kernel != nullptr, "kernel32.dll does not load")) {
            c.expect(platform_find_symbol(kernel, "GetTickCount") != nullptr,
                     "GetTickCount is not found");
            c.expect(platform_find_symbol(kernel, "no_such_entry") == nullptr,
                     "a missing entry is found");
            platform_free_library(kernel);
        }
        platform_free_library(nullptr);
    }
    return 0;
}

// The expected answer to 257 is a parameter, so the same steps serve folders with different
// encoder libraries; the label tells those runs apart in the output.
int run_load(const std::string &dll, int expected, const std::string &label) {
    check c("outplug 257 " + label);
    output_plugin p;
    if (!c.expect(load_output_plugin(dll, p), "LoadLibraryA or an export failed")) return 1;
    const int32_t answer = p.message(nullptr, nullptr, HT_MSG_INITIALISE);
    c.expect(answer == expected, format("257 answers %d, not %d", answer, expected));
    // Must answer 1 and leave no gogo.dll behind whatever 257 answered, including when the library
    // was turned down.
    const int32_t final_answer = p.message(nullptr, nullptr, HT_MSG_FINALISE);
    c.expect(final_answer == 1, format("258 answers %d", final_answer));
    c.expect(GetModuleHandleA("gogo.dll") == nullptr, "gogo.dll is still loaded after 258");
    FreeLibrary(p.module);
    return 0;
}

// The host application's road: the input plug-in's wave format, with the source path filled
// in, opens the output plug-in, and every buffer of decoded PCM goes on to it; both streams are
// closed at the end. Answers the PCM passed on.
std::vector<uint8_t> decode_into_encode(check &c, const input_plugin &in, const output_plugin &out,
                                        const std::string &fixture) {
    c.expect(in.open(fixture.c_str()) == 1, "ht_in_open does not answer 1");
    wave_info info;
    // Larger than the 40 bytes of the message, and marked, so fields the plug-in does not write
    // are recognisable. The param pointer is null: this message must do without it.
    uint8_t record[64];
    std::memset(record, MARK, sizeof record);
    c.expect(in.message(record, nullptr, HT_MSG_WAVE_FORMAT) == 1, "4369 does not answer 1");
    std::memcpy(&info, record, sizeof info);
    // Set after the copy, which would overwrite it: the input plug-in leaves the name empty, and
    // the output plug-in builds its file name from it.
    info.file_name = fixture.c_str();
    c.expect(out.open(&info) == 1, "ht_out_open does not answer 1");
    std::vector<uint8_t> pcm;
    static uint8_t buffer[HT_IN_MAX_CALL_BYTES];
    // The limit only stops a decoder that never reports the end.
    for (int call = 0; call < 100000; ++call) {
        uint32_t bytes = 0;
        const int32_t end = in.get_wave_image(buffer, &bytes);
        // The PCM is passed on before the end is tested, as the last call can deliver bytes and
        // answer 1 together. A call with no bytes makes no write.
        if (bytes > 0) {
            c.expect(out.write(buffer, int32_t(bytes)) == 1, "ht_out_write does not answer 1");
            pcm.insert(pcm.end(), buffer, buffer + bytes);
        }
        if (end != 0) break;
    }
    in.close();
    out.close();
    return pcm;
}

// decode_into_encode through the stand-in gogo.dll, which logs what it is handed.
int run_chain(const std::string &in_dll, const std::string &dir, const std::string &fixture) {
    // A single check covers the whole run, so all problems appear in one line. The fixture must be
    // 44100 Hz stereo, which the expected log names.
    check c("decode into encode as the host application");
    input_plugin in;
    output_plugin out;
    stand_in s;
    if (!c.expect(load_input_plugin(in_dll, in), "inplug does not load") ||
        !c.expect(load_output_plugin(dir + "outplug.dll", out), "outplug does not load"))
        return 1;
    c.expect(in.message(nullptr, nullptr, HT_MSG_INITIALISE) == 1, "inplug 257");
    // 257 comes first because it brings in the gogo.dll in which find_stand_in looks.
    if (!c.expect(out.message(nullptr, nullptr, HT_MSG_INITIALISE) == 2, "outplug 257") ||
        !c.expect(find_stand_in(s), "no stand-in gogo.dll"))
        return 1;
    const std::vector<uint8_t> pcm = decode_into_encode(c, in, out, fixture);
    c.expect(in.message(nullptr, nullptr, HT_MSG_FINALISE) == 1, "inplug 258");
    // The output lies beside the fixture with the last extension replaced, "a.aac" giving "a.mp3".
    const std::string output = fixture.substr(0, fixture.rfind('.')) + ".mp3";
    // Taken before 258, which unloads the library that holds the log.
    const std::string log = s.take_log();
    const std::string want = expected_log(output, pcm.size());
    c.expect(log == want, "the encoder saw " + log + " instead of " + want);
    std::vector<uint8_t> received;
    c.expect(read_file(output, received), "no output file " + output);
    // Without the test for emptiness a decode that delivered nothing would match an empty output
    // file.
    c.expect(!pcm.empty() && received == padded(pcm),
             format("the encoder received %u bytes for %u decoded", unsigned(received.size()),
                    unsigned(pcm.size())));
    c.expect(out.message(nullptr, nullptr, HT_MSG_FINALISE) == 1, "outplug 258");
    FreeLibrary(in.module);
    FreeLibrary(out.module);
    return 0;
}

// As the host application converts a file: the MP3 written beside the fixture by the real
// encoder library, the PCM it was given kept for the script's reference encode.
int run_mp3(const std::string &in_dll, const std::string &dir, const std::string &fixture,
            const std::string &pcm_path) {
    check c("an MP3 written through outplug.dll and gogo.dll");
    input_plugin in;
    output_plugin out;
    if (!c.expect(load_input_plugin(in_dll, in), "inplug does not load") ||
        !c.expect(load_output_plugin(dir + "outplug.dll", out), "outplug does not load"))
        return 1;
    c.expect(in.message(nullptr, nullptr, HT_MSG_INITIALISE) == 1, "inplug 257");
    if (!c.expect(out.message(nullptr, nullptr, HT_MSG_INITIALISE) == 2, "outplug 257")) return 1;
    const std::vector<uint8_t> pcm = decode_into_encode(c, in, out, fixture);
    c.expect(in.message(nullptr, nullptr, HT_MSG_FINALISE) == 1, "inplug 258");
    c.expect(out.message(nullptr, nullptr, HT_MSG_FINALISE) == 1, "outplug 258");
    std::vector<uint8_t> mp3;
    const std::string output = fixture.substr(0, fixture.rfind('.')) + ".mp3";
    // Shows only that an encode took place; the size says nothing about the sound, for which the
    // PCM is kept below.
    c.expect(read_file(output, mp3) && mp3.size() > 1000, "no MP3 " + output);
    FILE *f = std::fopen(pcm_path.c_str(), "wb");
    c.expect(f != nullptr && std::fwrite(pcm.data(), 1, pcm.size(), f) == pcm.size(),
             "cannot write " + pcm_path);
    if (f) std::fclose(f);
    c.note(format("%u samples, %u bytes of MP3", unsigned(pcm.size() / 4), unsigned(mp3.size())));
    FreeLibrary(in.module);
    FreeLibrary(out.module);
    return 0;
}

// The commands join folder and file name directly. An empty folder stays empty, so it keeps
// meaning the current one and does not turn into the root.
std::string with_separator(std::string dir) {
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
    return dir;
}

} // namespace

// Each command is matched with its number of arguments, so a wrong count ends in the usage text;
// survive and refuse take one file or more.
int main(int argc, char **argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    int status = 2;
    if (command == "inplug" && argc == 4)
        status = run_inplug(argv[2], argv[3]);
    else if (command == "decode" && argc == 4)
        status = run_decode(argv[2], argv[3]);
    else if (command == "outplug" && argc == 4)
        status = run_outplug(with_separator(argv[2]), with_separator(argv[3]));
    else if (command == "load" && argc == 5)
        status = run_load(argv[2], std::atoi(argv[3]), argv[4]);
    else if (command == "platform" && argc == 3)
        status = run_platform(with_separator(argv[2]));
    else if (command == "chain" && argc == 5)
        status = run_chain(argv[2], with_separator(argv[3]), argv[4]);
    else if (command == "mp3" && argc == 6)
        status = run_mp3(argv[2], with_separator(argv[3]), argv[4], argv[5]);
    else if (command == "survive" && argc >= 4)
        status = run_survive(argv[2], argv + 3, argc - 3);
    else if (command == "refuse" && argc >= 4)
        status = run_refuse(argv[2], argv + 3, argc - 3);
    else {
        std::fprintf(
            stderr,
            "usage: plugin_test_host inplug|decode|outplug|load|chain|mp3|survive|refuse ARGS\n");
        // Kept apart from 1, so a script can tell a wrong command line from a failed check.
        return 2;
    }
    // A command's own status reports only that it had to stop early, so the tally is needed as
    // well: failed checks elsewhere still return 0 from the command.
    return status != 0 || results.failed != 0 ? 1 : 0;
}
