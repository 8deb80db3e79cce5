// Host plug-in protocol shared by the input and output plug-ins and the hosts that load them:
// the export convention, the message codes and the wave-format record.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define HT_CALL __stdcall
#else
#define HT_CALL
#endif

#if defined(_WIN32)
#define HT_EXPORT extern "C" __declspec(dllexport)
#else
#define HT_EXPORT extern "C" __attribute__((visibility("default")))
#endif

enum ht_message : uint32_t {
    HT_MSG_INITIALISE = 257,
    HT_MSG_FINALISE = 258,
    HT_MSG_CONFIGURE = 336,
    HT_MSG_DESCRIPTION = 4352,
    HT_MSG_DESCRIPTION_2 = 4353,
    HT_MSG_DESCRIPTION_3 = 4354,
    HT_MSG_WAVE_FORMAT = 4369,
    HT_MSG_NUMBER = 4609,
    HT_MSG_EXTENSION = 4610,
    HT_MSG_NAME = 4611,
    HT_MSG_ENCODER_DESCRIPTION = 33280,
    // Output plug-in, not sent by the host application: the MP3 a host asks for (buffer: an
    // ht_encoder_settings record). Sent after 257 and before ht_out_open, it holds for the
    // streams opened after it until 258 or the next such message. Answers 1, or 0 (the settings
    // in force kept) for a record that is missing, too short or out of range. A host that never
    // sends it gets VBR quality 2 and the channels of its wave format.
    HT_MSG_ENCODER_SETTINGS = 33296,
};

enum ht_rate_control : uint32_t {
    HT_RATE_DEFAULT = 0, // VBR quality 2
    HT_RATE_VBR = 1,     // value: quality 0 (best) to 9
    HT_RATE_CBR = 2,     // value: constant bit rate, 8 to 320 kbit/s
    HT_RATE_ABR = 3,     // value: average bit rate, 8 to 320 kbit/s
};

struct ht_encoder_settings {
    uint32_t size;         // sizeof(ht_encoder_settings), so that fields can be added later
    uint32_t rate_control; // ht_rate_control
    uint32_t value;
    uint32_t channels; // 0: those of the wave format; 1: mono (two input channels mixed); 2
};

// Wave-format record. On 32-bit builds it is exactly 40 bytes; on 64-bit builds the file_name
// pointer takes the 8 bytes from offset 36 (4-byte packing, 44 bytes). Message 4369 always writes
// only the first 40 bytes, so a host's 40-byte buffer is never overrun.
#pragma pack(push, 4)
struct wave_info {
    uint16_t channels;
    uint16_t bits_per_sample;
    uint32_t sample_rate;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t duration_seconds;
    uint32_t block_size;
    uint8_t reserved2[12];
    const char *file_name;
};
#pragma pack(pop)

static_assert(offsetof(wave_info, file_name) == 36, "file_name sits at offset 36");
static_assert(sizeof(void *) != 4 || sizeof(wave_info) == 40, "wave_info is 40 bytes on 32-bit");
static_assert(sizeof(void *) != 8 || sizeof(wave_info) == 44, "wave_info is 44 bytes on 64-bit");

constexpr size_t HT_WAVE_INFO_WIRE_BYTES = 40;

// Input plug-in exports.
using ht_plugin_message_fn = int32_t(HT_CALL *)(void *buffer, uint32_t *param, uint32_t code);
using ht_in_open_fn = int32_t(HT_CALL *)(const char *path);
using ht_in_close_fn = void(HT_CALL *)(void);
using ht_in_seek_fn = void(HT_CALL *)(int32_t position);
using ht_in_get_wave_image_fn = int32_t(HT_CALL *)(void *dest, uint32_t *bytes_out);
using ht_in_access_title_fn = int32_t(HT_CALL *)(int32_t a, int32_t b);

// Output plug-in exports.
using ht_out_open_fn = int32_t(HT_CALL *)(const wave_info *info);
using ht_out_write_fn = int32_t(HT_CALL *)(const void *pcm, int32_t bytes);
using ht_out_write_check_fn = int32_t(HT_CALL *)(void);
using ht_out_get_postion_fn = int32_t(HT_CALL *)(void);
using ht_out_close_fn = void(HT_CALL *)(void);
using ht_out_pause_fn = void(HT_CALL *)(int32_t pause);

// One ht_in_get_wave_image call delivers at most this many bytes: eight frames of 1024 stereo
// 16-bit sample pairs (four of 2048 at twice the rate), whatever the frames' length.
constexpr uint32_t HT_IN_MAX_CALL_BYTES = 8 * 4096;
