// The MPGE_ interface of the MP3 encoder library (gogo.dll on Windows, libgogo.so elsewhere):
// the nine entry points, the configuration modes, the input-device record and the input
// function through which the encoder pulls PCM. Shared by the library and the output plug-in.
#pragma once

#include <cstddef>
#include <cstdint>

// C calling convention, the caller removes the arguments.
#if defined(_WIN32) && !defined(_WIN64)
#define MPGE_CALL __cdecl
#else
#define MPGE_CALL
#endif

#if defined(_WIN32)
#define MPGE_EXPORT extern "C" __declspec(dllexport)
#else
#define MPGE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Results: 0 is success everywhere.
enum mpge_result : int32_t {
    MPGE_OK = 0,
    MPGE_END_OF_INPUT = 1, // processFrame: the input function had no more data
    MPGE_BAD_CONFIG = 2,   // missing or unsupported configuration
    MPGE_FILE_ERROR = 3,   // the output file cannot be created or written
    MPGE_BAD_STATE = 4,    // called out of order
    MPGE_ENCODE_ERROR = 5, // the MP3 encoder itself failed
    MPGE_UNKNOWN_MODE = 6, // getConfigure of a mode it does not report
};

// Configuration modes of setConfigure / getConfigure and their sub-values.
constexpr uint32_t MPGE_CONFIG_INPUT = 1;        // sub-value MPGE_INPUT_USER_FUNCTION
constexpr uint32_t MPGE_INPUT_USER_FUNCTION = 2; // value: address of an mpge_input_device_record
constexpr uint32_t MPGE_CONFIG_OUTPUT = 2;       // sub-value MPGE_OUTPUT_FILE
constexpr uint32_t MPGE_OUTPUT_FILE = 0;         // value: address of a NUL-terminated file name
// The MP3 asked for: set before detectConfigure, they hold until initializeWork. Without them
// the library encodes at VBR quality 2, a two-channel input as joint stereo.
constexpr uint32_t MPGE_CONFIG_ENCODE_MODE = 3; // sub-value: one of the MPGE_MODE_ values
constexpr uint32_t MPGE_MODE_MONO = 0;          // two input channels are mixed to one
constexpr uint32_t MPGE_MODE_STEREO = 1;
constexpr uint32_t MPGE_MODE_JOINT = 2;
constexpr uint32_t MPGE_CONFIG_BITRATE = 4; // sub-value: a constant bit rate in kbit/s (8-320)
constexpr uint32_t MPGE_CONFIG_VBR = 18;    // sub-value: VBR quality, 0 (best) to 9
// This library's own: an average bit rate in kbit/s (8-320). Of BITRATE, VBR and ABR the last
// one set counts.
constexpr uint32_t MPGE_CONFIG_ABR = 0x4001;

// The input function: fill exactly len bytes of dst and answer 0, or answer 1 (dst untouched)
// when there is no more input.
using mpge_input_fn = int32_t(MPGE_CALL *)(void *dst, uint32_t len);

// Input through a user function. 20 bytes on 32-bit builds (all little-endian 32-bit words);
// on 64-bit builds the function address takes 8 bytes.
#pragma pack(push, 4)
struct mpge_input_device_record {
    mpge_input_fn input;
    int32_t total_bytes; // -1: length not known in advance
    uint32_t bits_per_sample;
    uint32_t sample_rate;
    uint32_t channels;
};
#pragma pack(pop)

static_assert(sizeof(void *) != 4 || sizeof(mpge_input_device_record) == 20,
              "the input-device record is 20 bytes on 32-bit builds");

// Sample frames of PCM one processFrame call takes at most (one MPEG-1 Layer III frame). This
// library asks for them one sample frame per request, so a host that pads its last request
// never lengthens the stream.
constexpr uint32_t MPGE_FRAME_SAMPLES = 1152;

// getVersion writes at most this many bytes of text, its NUL included.
constexpr size_t MPGE_VERSION_TEXT_BYTES = 260;

// The entry points. Modes and sub-values are 32-bit words; values that carry addresses are
// pointer-sized.
using mpge_initialize_work_fn = int32_t(MPGE_CALL *)(void);
using mpge_set_configure_fn = int32_t(MPGE_CALL *)(uint32_t mode, uintptr_t sub, uintptr_t value);
// Mode MPGE_CONFIG_INPUT copies the input-device record to value; mode MPGE_CONFIG_OUTPUT stores
// the address of the held file name (valid until the next configuration) at value.
using mpge_get_configure_fn = int32_t(MPGE_CALL *)(uint32_t mode, void *value);
using mpge_detect_configure_fn = int32_t(MPGE_CALL *)(void);
using mpge_process_frame_fn = int32_t(MPGE_CALL *)(void);
using mpge_close_coder_fn = int32_t(MPGE_CALL *)(void);
using mpge_end_coder_fn = int32_t(MPGE_CALL *)(void);
// Stores a version number (major << 8 | minor) at code and a description of at most
// MPGE_VERSION_TEXT_BYTES bytes at text; either may be null.
using mpge_get_version_fn = int32_t(MPGE_CALL *)(uint32_t *code, char *text);
// Stores the set of optional processing units in use (a bit mask; 0: plain code) at units.
using mpge_get_unit_states_fn = int32_t(MPGE_CALL *)(uint32_t *units);

// The names, in the order the output plug-in resolves them.
constexpr const char *MPGE_ENTRY_NAMES[9] = {
    "MPGE_initializeWork",  "MPGE_setConfigure", "MPGE_getConfigure",
    "MPGE_detectConfigure", "MPGE_processFrame", "MPGE_closeCoder",
    "MPGE_endCoder",        "MPGE_getVersion",   "MPGE_getUnitStates",
};

// The nine entry points of a loaded library, in resolution order.
struct mpge_entries {
    mpge_initialize_work_fn initialize_work;
    mpge_set_configure_fn set_configure;
    mpge_get_configure_fn get_configure;
    mpge_detect_configure_fn detect_configure;
    mpge_process_frame_fn process_frame;
    mpge_close_coder_fn close_coder;
    mpge_end_coder_fn end_coder;
    mpge_get_version_fn get_version;
    mpge_get_unit_states_fn get_unit_states;
};
