#include "transport/mpeg_ts.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "frame_format.h"

namespace {

constexpr size_t PACKET = 188;             // the packet proper, after a 192-byte packet's time code
constexpr uint64_t PROBE_BYTES = 8u << 20; // how far the open looks for the program tables
constexpr int MAX_PROGRAMS = 8;
constexpr size_t MAX_SECTION = 1024; // section_length is at most 1021
constexpr uint64_t PTS_MASK = (uint64_t(1) << 33) - 1;

// `want` packets from window index `at` on; fewer than eight (a short file) only with the program
// association table among them, so that a few bytes of 0x47 by chance are not taken for packets.
bool packets_at(const uint8_t *p, size_t n, size_t at, uint32_t size, uint32_t sync_at, int want) {
    int seen = 0;
    bool pat = false;
    for (size_t q = at; q + sync_at + 3 <= n && seen < want; q += size, ++seen) {
        if (p[q + sync_at] != 0x47) return false;
        pat |= (p[q + sync_at + 1] & 0x1F) == 0 && p[q + sync_at + 2] == 0;
    }
    return seen >= want && (want >= 8 || pat);
}

// ---------------------------------------------------------------------------------------------
// Program tables, read at open.

uint32_t section_crc(const uint8_t *p, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= uint32_t(p[i]) << 24;
        for (int b = 0; b < 8; ++b) crc = (crc << 1) ^ ((crc & 0x80000000u) ? 0x04C11DB7u : 0);
    }
    return crc;
}

// A section gathered from the packets of one PID.
struct section_slot {
    uint16_t pid;
    bool active;
    size_t fill;
    uint8_t data[MAX_SECTION + 188];
};

struct probe_state {
    bool have_pat;
    int program_count;
    uint16_t pmt_pid[MAX_PROGRAMS];
    bool pmt_read[MAX_PROGRAMS];
    section_slot slots[1 + MAX_PROGRAMS];
};

ts_kind kind_of(uint8_t type, const uint8_t *desc, size_t n, bool &listed) {
    listed = true;
    switch (type) {
    case 0x0F:
        return ts_kind::aac_adts;
    case 0x11:
        return ts_kind::aac_latm;
    case 0x03:
    case 0x04:
        return ts_kind::mpeg_audio;
    case 0x1C:
        return ts_kind::audio;
    case 0x81:
        return ts_kind::ac3;
    case 0x87:
        return ts_kind::eac3;
    case 0x8A:
        return ts_kind::dts;
    case 0x01:
    case 0x02:
    case 0x10:
    case 0x1B:
    case 0x24:
    case 0x42:
    case 0xEA:
        return ts_kind::video;
    case 0x06:
        // A private stream says what it holds by its descriptors.
        for (size_t at = 0; at + 2 <= n && at + 2 + desc[at + 1] <= n; at += 2 + desc[at + 1]) {
            switch (desc[at]) {
            case 0x7C:
                return ts_kind::aac;
            case 0x6A:
                return ts_kind::ac3;
            case 0x7A:
                return ts_kind::eac3;
            case 0x7B:
                return ts_kind::dts;
            default:
                break;
            }
        }
        return ts_kind::data;
    default:
        break;
    }
    listed = false;
    return ts_kind::audio;
}

void read_pat(probe_state &ps, const uint8_t *s, size_t n) {
    if (s[0] != 0x00 || n < 12) return;
    for (size_t at = 8; at + 4 <= n - 4 && ps.program_count < MAX_PROGRAMS; at += 4) {
        const uint16_t program = get_be16(s + at);
        const uint16_t pid = uint16_t(get_be16(s + at + 2) & 0x1FFF);
        if (program == 0) continue; // the network information table
        ps.pmt_pid[ps.program_count] = pid;
        ps.pmt_read[ps.program_count] = false;
        ps.slots[1 + ps.program_count] = section_slot{pid, false, 0, {}};
        ps.program_count += 1;
    }
    ps.have_pat = true;
}

void read_pmt(ts_form &ts, const uint8_t *s, size_t n) {
    if (s[0] != 0x02 || n < 16) return;
    const size_t info = get_be16(s + 10) & 0x0FFF;
    size_t at = 12 + info;
    while (at + 5 <= n - 4) {
        const uint8_t type = s[at];
        const uint16_t pid = uint16_t(get_be16(s + at + 1) & 0x1FFF);
        const size_t es_info = get_be16(s + at + 3) & 0x0FFF;
        if (at + 5 + es_info > n - 4) break;
        bool listed = false;
        const ts_kind kind = kind_of(type, s + at + 5, es_info, listed);
        bool known = false;
        for (int i = 0; i < ts.stream_count; ++i) known |= ts.streams[i].pid == pid;
        if (listed && !known && ts.stream_count < TS_MAX_STREAMS)
            ts.streams[ts.stream_count++] = ts_stream{pid, type, kind, false};
        at += 5 + es_info;
    }
}

// A whole section in the slot: checked and read.
void take_section(ts_form &ts, probe_state &ps, int slot) {
    section_slot &sl = ps.slots[slot];
    const size_t length = 3 + (get_be16(sl.data + 1) & 0x0FFF);
    sl.active = false;
    if (length < 12 || length > MAX_SECTION || section_crc(sl.data, length) != 0) return;
    if (slot == 0) {
        if (!ps.have_pat) read_pat(ps, sl.data, length);
        return;
    }
    if (ps.pmt_read[slot - 1]) return;
    ps.pmt_read[slot - 1] = true;
    read_pmt(ts, sl.data, length);
}

void gather_section(ts_form &ts, probe_state &ps, int slot, const uint8_t *p, size_t n,
                    bool start) {
    section_slot &sl = ps.slots[slot];
    if (start) {
        const size_t pointer = p[0];
        if (1 + pointer >= n) return;
        p += 1 + pointer;
        n -= 1 + pointer;
        sl.active = true;
        sl.fill = 0;
    }
    if (!sl.active) return;
    const size_t room = sizeof sl.data - sl.fill;
    const size_t take = n < room ? n : room;
    std::memcpy(sl.data + sl.fill, p, take);
    sl.fill += take;
    if (sl.fill >= 3 && sl.fill >= 3 + size_t(get_be16(sl.data + 1) & 0x0FFF))
        take_section(ts, ps, slot);
    else if (sl.fill == sizeof sl.data)
        sl.active = false;
}

bool probe_done(const probe_state &ps) {
    if (!ps.have_pat) return false;
    for (int i = 0; i < ps.program_count; ++i)
        if (!ps.pmt_read[i]) return false;
    return true;
}

// The payload of a packet at p (its 188 bytes): false when it has none.
bool packet_payload(const uint8_t *p, size_t &at, bool &discontinuity) {
    const int afc = (p[3] >> 4) & 3;
    at = 4;
    discontinuity = false;
    if (afc & 2) {
        const size_t length = p[4];
        if (length > 183) return false;
        discontinuity = length > 0 && (p[5] & 0x80) != 0;
        at = 5 + length;
    }
    return (afc & 1) != 0 && at < PACKET;
}

bool is_aac(ts_kind k) {
    return k == ts_kind::aac_adts || k == ts_kind::aac_latm || k == ts_kind::aac;
}

// Whether the tables leave a private stream to be told by its payload: no AAC stream by type.
bool wants_sniff(const ts_form &ts) {
    bool data = false;
    for (int i = 0; i < ts.stream_count; ++i) {
        if (is_aac(ts.streams[i].kind)) return false;
        data |= ts.streams[i].kind == ts_kind::data && !ts.streams[i].looked;
    }
    return data;
}

// The first PES of a private stream: AAC when its payload starts with a sync word.
void sniff_private(ts_form &ts, uint16_t pid, const uint8_t *p, size_t n) {
    for (int i = 0; i < ts.stream_count; ++i) {
        ts_stream &s = ts.streams[i];
        if (s.pid != pid || s.kind != ts_kind::data || s.looked) continue;
        s.looked = true;
        if (n < 11 || p[0] != 0 || p[1] != 0 || p[2] != 1 || 9 + size_t(p[8]) + 2 > n) return;
        const uint8_t *e = p + 9 + p[8];
        if (e[0] == 0xFF && (e[1] & 0xF6) == 0xF0)
            s.kind = ts_kind::aac_adts;
        else if (e[0] == 0x56 && (e[1] & 0xE0) == 0xE0)
            s.kind = ts_kind::aac_latm;
        return;
    }
}

void read_tables(ts_form &ts, file_reader &r) {
    probe_state ps{};
    ps.slots[0].pid = 0;
    size_t at = ts.next;
    const uint64_t limit = ts.first_packet + PROBE_BYTES;
    while ((!probe_done(ps) || wants_sniff(ts)) && r.window_offset + at < limit) {
        if (at + ts.packet_size > r.count) {
            if (r.exhausted) break;
            file_reader_slide(r, at);
            at = 0;
            continue;
        }
        const uint8_t *p = r.window + at + ts.sync_at;
        at += ts.packet_size;
        if (p[0] != 0x47 || (p[1] & 0x80)) continue;
        const uint16_t pid = uint16_t(get_be16(p + 1) & 0x1FFF);
        const bool start = (p[1] & 0x40) != 0;
        size_t payload = 0;
        bool discontinuity = false;
        if (!packet_payload(p, payload, discontinuity)) continue;
        if (start && probe_done(ps)) sniff_private(ts, pid, p + payload, PACKET - payload);
        for (int slot = 0; slot <= ps.program_count; ++slot) {
            if (slot > 0 && ps.pmt_read[slot - 1]) continue;
            if (ps.slots[slot].pid == pid && (slot > 0 || !ps.have_pat))
                gather_section(ts, ps, slot, p + payload, PACKET - payload, start);
        }
    }
}

const char *kind_name(ts_kind k) {
    switch (k) {
    case ts_kind::aac_adts:
        return "AAC (ADTS)";
    case ts_kind::aac_latm:
        return "AAC (LATM)";
    case ts_kind::aac:
        return "AAC";
    case ts_kind::mpeg_audio:
        return "MP2";
    case ts_kind::ac3:
        return "AC-3";
    case ts_kind::eac3:
        return "E-AC-3";
    case ts_kind::dts:
        return "DTS";
    case ts_kind::audio:
        return "MPEG-4 audio without framing";
    case ts_kind::video:
        return "video";
    case ts_kind::data:
        return "private data";
    }
    return "";
}

// "MPEG-TS with no AAC audio (it holds MP2 and AC-3 audio)".
void say_no_aac(ts_form &ts) {
    char held[96] = "";
    size_t used = 0;
    int audio = 0;
    bool video = false;
    for (int i = 0; i < ts.stream_count; ++i) {
        const ts_kind k = ts.streams[i].kind;
        if (k == ts_kind::video) {
            video = true;
            continue;
        }
        if (k == ts_kind::data) continue;
        const char *name = kind_name(k);
        if (std::strstr(held, name)) continue;
        used += size_t(
            std::snprintf(held + used, sizeof held - used, "%s%s", audio ? " and " : "", name));
        if (used >= sizeof held) used = sizeof held - 1;
        audio += 1;
    }
    if (audio)
        std::snprintf(ts.message, sizeof ts.message,
                      "MPEG-TS with no AAC audio (it holds %s audio)", held);
    else
        std::snprintf(ts.message, sizeof ts.message, "MPEG-TS with no AAC audio (it holds %s)",
                      video ? "video only" : "no audio stream");
}

// ---------------------------------------------------------------------------------------------
// The chosen stream's payload.

void note_hole(ts_form &ts, uint32_t packets) {
    if (ts.hole_count > 0) {
        ts_hole &last = ts.holes[(ts.hole_head + ts.hole_count - 1) % TS_MAX_HOLES];
        if (last.offset == ts.emitted) {
            last.packets += packets;
            return;
        }
    }
    if (ts.hole_count == TS_MAX_HOLES) { // the oldest is dropped: only its frame goes unnoticed
        ts.hole_head = (ts.hole_head + 1) % TS_MAX_HOLES;
        ts.hole_count -= 1;
    }
    ts.holes[(ts.hole_head + ts.hole_count) % TS_MAX_HOLES] = ts_hole{ts.emitted, packets};
    ts.hole_count += 1;
    ts.hole_since_mark = true;
}

// A PES with a time stamp starts at the payload's end. Marked when it is the first after a hole,
// and every 16th otherwise (the marks between holes only move the base the count starts from).
void note_mark(ts_form &ts, uint64_t pts) {
    constexpr uint32_t every = 16;
    ts.pes_since_mark += 1;
    if (!ts.hole_since_mark && !ts.rebase_pending && ts.pes_since_mark < every && ts.mark_count > 0)
        return;
    const ts_mark m{ts.emitted, pts, ts.hole_since_mark, ts.rebase_pending};
    if (ts.mark_count == TS_MAX_MARKS) {
        if (!m.after_hole && !m.rebase) return;
        ts.marks[(ts.mark_head + ts.mark_count - 1) % TS_MAX_MARKS] = m; // the newer counts on
    } else {
        ts.marks[(ts.mark_head + ts.mark_count) % TS_MAX_MARKS] = m;
        ts.mark_count += 1;
    }
    ts.pes_since_mark = 0;
    ts.hole_since_mark = false;
    ts.rebase_pending = false;
}

uint64_t read_pts(const uint8_t *p) {
    return (uint64_t((p[0] >> 1) & 7) << 30) | (uint64_t(p[1]) << 22) |
           (uint64_t(p[2] >> 1) << 15) | (uint64_t(p[3]) << 7) | uint64_t(p[4] >> 1);
}

// One packet of the file (its 188 bytes): the payload of the chosen stream goes to `pending`.
void take_packet(ts_form &ts, const uint8_t *p) {
    const uint16_t pid = uint16_t(get_be16(p + 1) & 0x1FFF);
    if (pid != ts.pid) return; // other streams are passed over
    if (p[1] & 0x80) {         // transport_error_indicator: the packet is damaged
        ts.lost_packets += 1;
        note_hole(ts, 1);
        return;
    }
    size_t at = 0;
    bool discontinuity = false;
    const bool has_payload = packet_payload(p, at, discontinuity);
    if (!has_payload) return; // the counter moves only with a payload
    const int cc = p[3] & 15;
    if (discontinuity) ts.rebase_pending = true; // the stream declares a new time base
    if (ts.last_cc >= 0 && !discontinuity) {
        if (cc == ts.last_cc) return; // a repeated packet
        const int lost = (cc - ts.last_cc - 1) & 15;
        if (lost) {
            ts.lost_packets += uint32_t(lost);
            note_hole(ts, uint32_t(lost));
        }
    }
    ts.last_cc = cc;
    const uint8_t *data = p + at;
    size_t n = PACKET - at;
    if (p[1] & 0x40) { // a PES starts here
        ts.in_pes = false;
        if (n < 9 || data[0] != 0 || data[1] != 0 || data[2] != 1 || (data[6] & 0xC0) != 0x80 ||
            9 + size_t(data[8]) > n) {
            ts.lost_packets += 1; // a damaged PES header: its payload is passed over
            note_hole(ts, 1);
            return;
        }
        const size_t header = 9 + size_t(data[8]);
        if ((data[7] & 0x80) && data[8] >= 5) note_mark(ts, read_pts(data + 9));
        data += header;
        n -= header;
        ts.in_pes = true;
    }
    if (!ts.in_pes) return; // after a damaged PES header: from the next PES on
    std::memcpy(ts.pending, data, n);
    ts.pending_pos = 0;
    ts.pending_end = uint32_t(n);
    ts.emitted += n;
}

// Reads the next packet, or a byte further while the packets' sync is lost.
void next_packet(ts_form &ts) {
    file_reader &r = *ts.outer;
    if (ts.next + ts.packet_size > r.count) {
        if (!r.exhausted) {
            file_reader_slide(r, ts.next);
            ts.next = 0;
        }
        if (ts.next + ts.packet_size > r.count) {
            ts.ended = true; // a cut last packet is dropped
            return;
        }
    }
    const uint8_t *p = r.window + ts.next;
    const uint32_t s = ts.sync_at;
    const bool synced = p[s] == 0x47 && (ts.next + ts.packet_size + s >= r.count ||
                                         p[ts.packet_size + s] == 0x47 || !ts.lost_sync);
    if (!synced) {
        if (!ts.lost_sync) {
            ts.lost_sync = true;
            ts.lost_packets += 1;
            note_hole(ts, 1);
        }
        ts.next += 1;
        return;
    }
    ts.lost_sync = false;
    ts.next += ts.packet_size;
    take_packet(ts, p + s);
}

size_t read_payload(void *context, uint64_t offset, uint8_t *dst, size_t n) {
    ts_form &ts = *static_cast<ts_form *>(context);
    if (offset != ts.delivered) return 0;
    size_t done = 0;
    while (done < n) {
        if (ts.pending_pos < ts.pending_end) {
            const size_t left = ts.pending_end - ts.pending_pos;
            const size_t take = left < n - done ? left : n - done;
            std::memcpy(dst + done, ts.pending + ts.pending_pos, take);
            ts.pending_pos += uint32_t(take);
            done += take;
            continue;
        }
        if (ts.ended) break;
        next_packet(ts);
    }
    ts.delivered += done;
    return done;
}

// The time stamp of a PES of the chosen stream starting in the packet at p (188 bytes), if any.
bool pes_pts_in(const ts_form &ts, const uint8_t *p, uint64_t &pts) {
    if (p[0] != 0x47 || !(p[1] & 0x40) || (get_be16(p + 1) & 0x1FFF) != ts.pid) return false;
    size_t at = 0;
    bool discontinuity = false;
    if (!packet_payload(p, at, discontinuity) || at + 14 > PACKET) return false;
    const uint8_t *e = p + at;
    if (e[0] != 0 || e[1] != 0 || e[2] != 1 || !(e[7] & 0x80) || e[8] < 5) return false;
    pts = read_pts(e + 9);
    return true;
}

// The stream's duration from its first time stamp (in the window at the first packet) and its
// last two (in the file's last 512 KiB, read beside the window): the probe at open.
void probe_duration(ts_form &ts, file_reader &r) {
    bool have_first = false;
    uint64_t first = 0;
    for (size_t at = 0; at + ts.packet_size <= r.count && !have_first; at += ts.packet_size)
        have_first = pes_pts_in(ts, r.window + at + ts.sync_at, first);
    if (!have_first) return;
    constexpr size_t chunk_packets = 64;
    uint8_t chunk[chunk_packets * 192];
    const uint64_t packets = (r.size - ts.first_packet) / ts.packet_size;
    const uint64_t tail = (512u << 10) / ts.packet_size;
    uint64_t k = packets > tail ? packets - tail : 0;
    int have_last = 0;
    uint64_t last = 0, before_last = 0;
    while (k < packets) {
        const uint64_t n = packets - k < chunk_packets ? packets - k : chunk_packets;
        const size_t bytes = size_t(n) * ts.packet_size;
        const uint64_t offset = ts.first_packet + k * ts.packet_size;
        if (file_reader_read_at(r, offset, chunk, bytes) != bytes) break;
        for (size_t i = 0; i < size_t(n); ++i) {
            uint64_t pts = 0;
            if (pes_pts_in(ts, chunk + i * ts.packet_size + ts.sync_at, pts)) {
                before_last = last;
                last = pts;
                have_last += have_last < 2;
            }
        }
        k += n;
    }
    // To the end of the last PES, taken as long as the one before it.
    if (have_last == 0) return;
    const uint64_t span = (last - first) & PTS_MASK;
    const uint64_t step = have_last == 2 ? (last - before_last) & PTS_MASK : 0;
    ts.duration_ticks = span + (step < span ? step : 0);
}

} // namespace

uint32_t ts_recognise(const uint8_t *p, size_t n, size_t &first) {
    first = 0;
    if (p == nullptr) return 0;
    for (uint32_t size : {188u, 192u}) {
        const uint32_t sync_at = size - 188;
        const size_t whole = n / size;
        const int want = whole >= 8 ? 8 : int(whole);
        if (want < 1) continue;
        // A recording cut inside a packet starts at the first whole one.
        for (size_t at = 0; at < size && at + sync_at < n; ++at) {
            if (p[at + sync_at] != 0x47) continue;
            const int have = int((n - at) / size);
            if (have == 0) break;
            if (packets_at(p, n, at, size, sync_at, want < have ? want : have)) {
                first = at;
                return size;
            }
        }
    }
    return 0;
}

ts_open_result ts_open(ts_form &ts, file_reader &r, size_t first, uint32_t packet_size) {
    ts.outer = &r;
    ts.packet_size = packet_size;
    ts.sync_at = packet_size - 188;
    ts.first_packet = r.window_offset + first;
    ts.next = first;
    ts.chosen = -1;
    ts.last_cc = -1;
    ts.message[0] = '\0';
    read_tables(ts, r);
    for (int i = 0; i < ts.stream_count && ts.chosen < 0; ++i)
        if (is_aac(ts.streams[i].kind)) ts.chosen = i;
    if (ts.chosen < 0) {
        if (ts.stream_count == 0)
            std::snprintf(ts.message, sizeof ts.message,
                          "MPEG-TS without program tables: no audio stream found");
        else
            say_no_aac(ts);
        return ts_open_result::refused;
    }
    ts.pid = ts.streams[ts.chosen].pid;
    // The probe is over: the packets are read again from the first one, once.
    if (!file_reader_seek(r, ts.first_packet)) {
        std::snprintf(ts.message, sizeof ts.message, "MPEG-TS: the file cannot be read again");
        return ts_open_result::refused;
    }
    ts.next = 0;
    probe_duration(ts, r);
    // A recording that starts inside a PES: its bytes are taken, and the framing finds the first
    // whole frame among them.
    ts.in_pes = true;
    ts.source = byte_source{&ts, ~uint64_t(0), read_payload};
    file_reader_open_source(ts.es, ts.source);
    return ts_open_result::ok;
}

int64_t ts_frame_begins(ts_form &ts, uint64_t begin, uint64_t end, bool &damaged) {
    constexpr uint64_t packet_payload_bytes = PACKET - 4;
    // 20 s of frames: a larger step is a new time base, not a loss.
    const int64_t cap = ts.rate ? int64_t(ts.rate) * 20 / CORE_FRAME_SAMPLES : 0;
    uint64_t lost = 0;
    bool passed = false;
    while (ts.hole_count > 0 && ts.holes[ts.hole_head].offset <= begin) {
        lost += uint64_t(ts.holes[ts.hole_head].packets) * packet_payload_bytes;
        passed = true;
        ts.hole_head = (ts.hole_head + 1) % TS_MAX_HOLES;
        ts.hole_count -= 1;
    }
    damaged = ts.hole_count > 0 && ts.holes[ts.hole_head].offset < end;
    int64_t adjust = 0;
    // Frames the lost bytes held, from the distance to the last frame that was whole (or to the
    // start of the damaged one, already silence) and the mean frame length.
    if (passed && ts.prev_valid && ts.good_bytes > 0) {
        const uint64_t from = ts.prev_damaged ? ts.prev_begin : ts.prev_end;
        if (begin >= from) {
            const uint64_t distance = begin - from + lost;
            const uint64_t frames = (distance * ts.good_frames + ts.good_bytes / 2) / ts.good_bytes;
            const uint64_t counted = ts.prev_damaged ? 1 : 0;
            if (frames > counted) adjust = int64_t(frames - counted);
            if (adjust > cap) adjust = cap;
        }
    }
    // Counted again against the time stamps of the PES that start before the frame.
    while (ts.mark_count > 0 && ts.marks[ts.mark_head].offset <= begin) {
        const ts_mark m = ts.marks[ts.mark_head];
        ts.mark_head = (ts.mark_head + 1) % TS_MAX_MARKS;
        ts.mark_count -= 1;
        if (ts.rate == 0) continue;
        // Only across a hole: between holes the frames are all there, whatever the stamps say.
        if (ts.based && m.after_hole && !m.rebase) {
            const int64_t have = int64_t(ts.blocks - ts.base_blocks) + adjust;
            const uint64_t ticks = (m.pts - ts.base_pts) & PTS_MASK;
            constexpr uint64_t per_frame = 90000 * uint64_t(CORE_FRAME_SAMPLES);
            const int64_t expected = int64_t((ticks * ts.rate + per_frame / 2) / per_frame);
            const int64_t step = expected - have;
            if (step <= cap && step >= -cap) adjust += step; // else a jump: a new time base
        }
        ts.based = true;
        ts.base_pts = m.pts;
        ts.base_blocks = uint64_t(int64_t(ts.blocks) + adjust);
    }
    ts.prev_begin = begin;
    ts.prev_end = end;
    ts.prev_valid = true;
    ts.prev_damaged = damaged;
    if (!damaged && end > begin) {
        ts.good_bytes += end - begin;
        ts.good_frames += 1;
        if (ts.good_frames >= 4096) { // a running mean over the last few thousand
            ts.good_bytes /= 2;
            ts.good_frames /= 2;
        }
    }
    return adjust;
}

uint64_t ts_position(const ts_form &ts) {
    return ts.outer ? ts.outer->window_offset + ts.next : 0;
}

void ts_describe(const ts_form &ts, char *form, size_t form_size, char *streams,
                 size_t streams_size) {
    const char *inner = ts.chosen < 0                     ? ""
                        : ts.framing == stream_mode::loas ? " (LATM)"
                                                          : " (ADTS)";
    std::snprintf(form, form_size, "MPEG-TS%s%s", inner,
                  ts.packet_size == 192 ? ", 192-byte packets" : "");
    size_t used = 0;
    streams[0] = '\0';
    for (int i = 0; i < ts.stream_count && used + 1 < streams_size; ++i) {
        const ts_stream &s = ts.streams[i];
        if (s.kind == ts_kind::video || s.kind == ts_kind::data) continue;
        const int n =
            std::snprintf(streams + used, streams_size - used, "%s0x%X %s%s", used ? "; " : "",
                          unsigned(s.pid), kind_name(s.kind), i == ts.chosen ? " (decoded)" : "");
        if (n < 0) break;
        used += size_t(n);
    }
}
