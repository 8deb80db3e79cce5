#!/usr/bin/env python3
"""Converts an ADTS stream (56-bit headers, one raw data block per frame) into the other stream
forms the decoder reads, and reports what a stream holds.

Usage:
  aac_convert.py FORM IN OUT [options]   write IN in FORM, then read OUT back and compare
  aac_convert.py info FILE [--json]      parse every raw data block and report the tools used

Forms:
  adts            the input rewritten unchanged (56-bit headers, no CRC)
  raw             the raw data blocks concatenated, no header, no error-check word
  adif            an ADIF header with one program_config_element, then the raw data blocks
  adts58          every header in the older 58-bit layout (2-bit emphasis after home); each
                  block follows the header bits directly and is padded to a byte boundary
  adts-crc        protection_absent 0 and a crc_check word after every header
  adts-multi      2 to 4 consecutive blocks per frame (number_of_raw_data_blocks_in_frame = n-1)
  adts-multi-crc  the same with raw_data_block_position words, the header crc_check and a
                  crc_check after every block (adts_header_error_check and
                  adts_raw_data_block_error_check of ISO/IEC 13818-7)

Options:
  --copyright-id TEXT   adif: copyright_id_present 1 with this 9-byte copyright_id
  --vbr                 adif: bitstream_type 1 (no adif_buffer_fullness)
  --bitrate N           adif: the 23-bit bitrate field (default: the stream's average)
  --groups LIST         adts-multi*: comma list of blocks per frame, cycled (default 2,3,4)
  --id N                adts58: the ID bit of every header (default 1, MPEG-2)
  --tables DIR          folder with huffman_codebooks.tsv and band_offsets.tsv
  --form FORM           info: read the file in this form instead of detecting it
  --rate N              info of a raw stream: its sampling rate (default 44100)
  --profile N           info of a raw stream: its profile (default 1, LC)

Reading a stream back needs the codebooks and band tables (the raw and ADIF forms carry no block
lengths, so their blocks are found by parsing them). They are looked for in --tables, then
$AAC_TABLES, then scripts/tables (committed beside this script).
"""
import json
import os
import sys

SAMPLING_RATES = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025,
                  8000, 7350]

ID_SCE, ID_CPE, ID_CCE, ID_LFE, ID_DSE, ID_PCE, ID_FIL, ID_END = range(8)
ELEMENT_NAMES = ["sce", "cpe", "cce", "lfe", "dse", "pce", "fil", "end"]
PROFILE_MAIN, PROFILE_LC, PROFILE_SSR, PROFILE_LTP = range(4)
ZERO_HCB, NOISE_HCB, INTENSITY_HCB2, INTENSITY_HCB = 0, 13, 14, 15
EIGHT_SHORT = 2
MAX_LTP_LONG_SFB = 40
# Bands with a backward-adaptive predictor (Main profile), by sampling-rate index.
PRED_SFB_MAX = [33, 33, 38, 40, 40, 40, 41, 41, 37, 37, 37, 34]


class StreamError(Exception):
    pass


# ---------------------------------------------------------------------------------------------
# Bits


class BitReader:
    """MSB-first reader over a byte string; positions are absolute bit offsets in the string,
    so byte_align aligns to the file's bytes."""

    def __init__(self, data, pos=0, end=None):
        self.data = data
        self.pos = pos
        self.end = len(data) * 8 if end is None else end
        self.marks = None  # when a list, byte_align records where it started

    def peek(self, n):
        b = self.pos >> 3
        chunk = self.data[b:b + 5]
        if len(chunk) < 5:
            chunk = chunk + bytes(5 - len(chunk))
        v = int.from_bytes(chunk, "big")
        return (v >> (40 - (self.pos & 7) - n)) & ((1 << n) - 1)

    def read(self, n):
        if n == 0:
            return 0
        if self.pos + n > self.end:
            raise StreamError("read past the end of the data at bit %d" % self.pos)
        if n > 32:
            hi = self.read(n - 32)
            return (hi << 32) | self.read(32)
        v = self.peek(n)
        self.pos += n
        return v

    def skip(self, n):
        if self.pos + n > self.end:
            raise StreamError("skip past the end of the data at bit %d" % self.pos)
        self.pos += n

    def byte_align(self):
        if self.marks is not None:
            self.marks.append(self.pos)
        self.pos = (self.pos + 7) & ~7
        if self.pos > self.end:
            raise StreamError("byte alignment past the end of the data")


class BitWriter:
    def __init__(self):
        self.value = 0
        self.nbits = 0

    def write(self, v, n):
        if n == 0:
            return
        assert 0 <= v < (1 << n), (v, n)
        self.value = (self.value << n) | v
        self.nbits += n

    def write_bits_of(self, data, nbits):
        """Appends the first nbits bits of data."""
        if nbits == 0:
            return
        v = int.from_bytes(data, "big") >> (len(data) * 8 - nbits)
        self.write(v, nbits)

    def byte_align(self):
        self.write(0, (-self.nbits) % 8)

    def getvalue(self):
        assert self.nbits % 8 == 0
        return self.value.to_bytes(self.nbits // 8, "big")


def crc16(bits_value, nbits, crc=0xFFFF):
    """CRC of ISO/IEC 13818-7 crc_check: generator x^16 + x^15 + x^2 + 1, register preset to
    all ones, bits fed most significant first."""
    for i in range(nbits - 1, -1, -1):
        bit = (bits_value >> i) & 1
        top = (crc >> 15) & 1
        crc = (crc << 1) & 0xFFFF
        if top ^ bit:
            crc ^= 0x8005
    return crc


def crc_of_bytes(data, nbits=None, crc=0xFFFF):
    if nbits is None:
        nbits = len(data) * 8
    if nbits == 0:
        return crc
    v = int.from_bytes(data, "big") >> (len(data) * 8 - nbits)
    return crc16(v, nbits, crc)


# What the crc_check words written here cover: the header bits (with the raw_data_block_position
# words of a multi-block frame) and the first 192 bits of each block. The decoder skips crc_check,
# so only the reading back here compares them.
CRC_BLOCK_BITS = 192


# ---------------------------------------------------------------------------------------------
# Tables


def find_tables(explicit=None):
    here = os.path.dirname(os.path.abspath(__file__))
    candidates = [explicit, os.environ.get("AAC_TABLES"), os.path.join(here, "tables")]
    for c in candidates:
        if c and os.path.isfile(os.path.join(c, "huffman_codebooks.tsv")):
            return c
    raise StreamError("codebook tables not found (give --tables DIR)")


def tsv_rows(path):
    with open(path) as f:
        lines = [l.rstrip("\n") for l in f if l.strip() and not l.startswith("#")]
    names = lines[0].split("\t")
    return [dict(zip(names, l.split("\t"))) for l in lines[1:]]


class Codebook:
    """One Huffman codebook decoded through a table indexed by the next `longest` bits."""

    def __init__(self, entries, dimension, largest, signed):
        self.dimension = dimension
        self.signed = signed
        self.modulus = 2 * largest + 1 if signed else largest + 1
        self.offset = largest if signed else 0
        self.longest = max(l for _, l, _ in entries)
        table = [None] * (1 << self.longest)
        for index, length, code in entries:
            span = 1 << (self.longest - length)
            table[code * span:(code + 1) * span] = [(index, length)] * span
        if any(t is None for t in table):
            raise StreamError("codebook is not a complete prefix code")
        self.table = table
        self.values = [self.unpack(i) for i in range(self.modulus ** dimension)]

    def unpack(self, index):
        m, o = self.modulus, self.offset
        out = []
        for p in range(self.dimension - 1, -1, -1):
            d = m ** p
            out.append(index // d - o)
            index %= d
        return out

    def decode(self, br):
        index, length = self.table[br.peek(self.longest)]
        br.skip(length)
        return index


class Tables:
    def __init__(self, folder):
        books = {}
        for r in tsv_rows(os.path.join(folder, "huffman_codebooks.tsv")):
            books.setdefault(r["codebook"], []).append(
                (int(r["index"]), int(r["length"]), int(r["code"], 16)))
        shape = {1: (4, 1, True), 2: (4, 1, True), 3: (4, 2, False), 4: (4, 2, False),
                 5: (2, 4, True), 6: (2, 4, True), 7: (2, 7, False), 8: (2, 7, False),
                 9: (2, 12, False), 10: (2, 12, False), 11: (2, 16, False)}
        self.spectrum = {n: Codebook(books[str(n)], *shape[n]) for n in shape}
        self.scale_factor = Codebook(books["sf"], 1, 60, True)
        self.bands = {}
        for r in tsv_rows(os.path.join(folder, "band_offsets.tsv")):
            tops = [int(v) for v in r["band_tops"].split(",")]
            self.bands[(int(r["sampling_index"]), r["window"])] = tops


# ---------------------------------------------------------------------------------------------
# Raw data block parser (ISO/IEC 13818-7 syntax, with the LTP data of ISO/IEC 14496-3)


class Stats:
    """What the parsed blocks held, summed over a stream."""

    def __init__(self):
        self.blocks = 0
        self.elements = {n: 0 for n in ELEMENT_NAMES}
        self.channel_streams = 0
        self.window_sequences = [0, 0, 0, 0]
        self.blocks_with_short = 0
        self.ms_frames = 0          # common-window pairs with M/S coded bands
        self.ms_all_frames = 0      # of which ms_mask_present 2
        self.ms_bands = 0           # bands coded M/S (flagged, and neither noise nor intensity)
        self.is_bands = 0           # bands of codebooks 14 and 15
        self.is_frames = 0
        self.pns_bands = 0          # bands of codebook 13
        self.pns_frames = 0
        self.tns_streams = 0        # channel streams with tns_data_present
        self.tns_short_streams = 0  # of which eight-short sequences
        self.tns_filters = 0
        self.pulse_streams = 0
        self.ltp_streams = 0        # channel streams with LTP data
        self.ltp_second_channel = 0  # LTP data for the second channel of a common-window pair
        self.pred_infos = 0         # ics_info with Main-profile prediction data
        self.pred_bands = 0         # bands with prediction_used set
        self.pred_resets = 0        # predictor_reset set
        self.common_window_pairs = 0
        self.independent_pairs = 0
        self.max_sfb_seen = 0
        self.escapes = 0
        self.pce_channels = None    # (front elements as (is_cpe, tag)) of the first PCE
        self.first_element = None   # (id, tag) of the first channel element
        self.first_pce = None       # the whole first PCE (element lists, mixdowns)
        self.block_elements = None  # (id, tag) of each channel element of the first block
        self.coded_bands = [0] * 16  # bands with spectral data, by channel stream of a block

    def tools(self):
        t = []
        if self.ms_bands:
            t.append("ms")
        if self.is_bands:
            t.append("is")
        if self.pns_bands:
            t.append("pns")
        if self.tns_streams:
            t.append("tns")
        if self.ltp_streams:
            t.append("ltp")
        if self.pred_bands:
            t.append("pred")
        if self.elements["pce"]:
            t.append("pce")
        if self.window_sequences[EIGHT_SHORT]:
            t.append("short")
        return t

    def as_dict(self):
        d = dict(self.__dict__)
        d["tools"] = self.tools()
        return d


class BlockParser:
    """Parses raw data blocks. ltp_mode says how the LTP data of ics_info is laid out:
    'standard' (predictor_data_present, then ltp_data_present and, for a common-window pair,
    a second ltp_data_present for the other channel) or 'single' (the predictor_data_present
    bit itself announces the LTP data of the first channel only)."""

    def __init__(self, tables, sampling_index, profile, ltp_mode="standard"):
        self.t = tables
        self.sampling_index = sampling_index
        self.profile = profile
        self.ltp_mode = ltp_mode
        self.stats = Stats()
        self.block_stream = 0  # channel streams read so far in the current block
        self.fills = []  # (id of the element before, bit position, byte count) per fill element
        self.set_sampling_index(sampling_index)

    def set_sampling_index(self, index):
        if (index, "long") not in self.t.bands:
            raise StreamError("sampling_frequency_index %d has no band table" % index)
        self.sampling_index = index
        self.long_tops = self.t.bands[(index, "long")]
        self.short_tops = self.t.bands[(index, "short")]

    # -- element level --

    def parse_block(self, br):
        """Reads one raw_data_block up to and including its end element; br.pos is left after
        the end element (before the byte alignment)."""
        st = self.stats
        short_before = st.window_sequences[EIGHT_SHORT]
        is_before, pns_before = st.is_bands, st.pns_bands
        self.block_stream = 0
        elements = []
        for _ in range(4096):
            eid = br.read(3)
            st.elements[ELEMENT_NAMES[eid]] += 1
            if eid == ID_END:
                break
            if eid in (ID_SCE, ID_LFE):
                tag = br.read(4)
                if st.first_element is None:
                    st.first_element = (eid, tag)
                elements.append((eid, tag))
                self.read_channel_stream(br, None)
            elif eid == ID_CPE:
                tag = br.read(4)
                if st.first_element is None:
                    st.first_element = (eid, tag)
                elements.append((eid, tag))
                self.read_pair(br)
            elif eid == ID_CCE:
                raise StreamError("coupling channel element: not parsed")
            elif eid == ID_DSE:
                br.read(4)
                align = br.read(1)
                count = br.read(8)
                if count == 255:
                    count += br.read(8)
                if align:
                    br.byte_align()
                br.skip(8 * count)
            elif eid == ID_PCE:
                pce = read_program_config(br)
                if st.pce_channels is None:
                    st.pce_channels = pce["front"]
                    st.first_pce = {k: v for k, v in pce.items() if k != "comment"}
            elif eid == ID_FIL:
                count = br.read(4)
                if count == 15:
                    count += br.read(8) - 1
                # Where each fill element's payload lies, after the channel element before it.
                self.fills.append((elements[-1][0] if elements else -1, br.pos, count))
                br.skip(8 * count)
        else:
            raise StreamError("no end element")
        if st.block_elements is None and elements:
            st.block_elements = elements
        st.blocks += 1
        if st.window_sequences[EIGHT_SHORT] != short_before:
            st.blocks_with_short += 1
        if st.is_bands != is_before:
            st.is_frames += 1
        if st.pns_bands != pns_before:
            st.pns_frames += 1

    def read_pair(self, br):
        st = self.stats
        common_window = br.read(1)
        if not common_window:
            st.independent_pairs += 1
            self.read_channel_stream(br, None)
            self.read_channel_stream(br, None)
            return
        st.common_window_pairs += 1
        info = self.read_ics_info(br, common_window=True)
        ms = br.read(2)
        flags = []  # per group, per band below max_sfb
        if ms in (1, 3):
            flags = [[br.read(1) for _ in range(info["max_sfb"])] for _ in info["group_lengths"]]
        elif ms == 2:
            flags = [[1] * info["max_sfb"] for _ in info["group_lengths"]]
        self.read_channel_stream(br, info)
        right = self.read_channel_stream(br, info)
        # A flag on an intensity band inverts its direction and on a noise band correlates the
        # noise: only flags on other bands are M/S coding.
        ms_bands = sum(1 for g, row in enumerate(flags) for b, f in enumerate(row)
                       if f and right[g][b] not in (NOISE_HCB, INTENSITY_HCB, INTENSITY_HCB2))
        if ms_bands:
            st.ms_frames += 1
            st.ms_all_frames += ms == 2
        st.ms_bands += ms_bands

    # -- individual channel stream --

    def read_ltp_data(self, br, max_sfb):
        br.read(11)  # ltp_lag
        br.read(3)   # ltp_coef
        br.skip(min(max_sfb, MAX_LTP_LONG_SFB))  # ltp_long_used

    def read_ics_info(self, br, common_window):
        st = self.stats
        br.read(1)  # ics_reserved_bit
        ws = br.read(2)
        br.read(1)  # window_shape
        info = {"window_sequence": ws}
        if ws == EIGHT_SHORT:
            info["max_sfb"] = br.read(4)
            grouping = br.read(7)
            lengths = [1]
            for i in range(7):
                if (grouping >> (6 - i)) & 1:
                    lengths[-1] += 1
                else:
                    lengths.append(1)
            info["group_lengths"] = lengths
            info["tops"] = self.short_tops
        else:
            info["max_sfb"] = br.read(6)
            info["group_lengths"] = [1]
            info["tops"] = self.long_tops
            predictor_data_present = br.read(1)
            if predictor_data_present:
                if self.profile == PROFILE_MAIN:
                    # Shared by both channels of a common-window pair.
                    st.pred_infos += 1
                    if br.read(1):  # predictor_reset
                        group = br.read(5)
                        if not 1 <= group <= 30:
                            raise StreamError("predictor_reset_group_number %d" % group)
                        st.pred_resets += 1
                    n = min(info["max_sfb"], PRED_SFB_MAX[self.sampling_index])
                    st.pred_bands += sum(br.read(1) for _ in range(n))
                elif self.profile != PROFILE_LTP:
                    raise StreamError("predictor_data_present set in a profile without it")
                elif self.ltp_mode == "single":
                    self.read_ltp_data(br, info["max_sfb"])
                    st.ltp_streams += 1
                else:
                    if br.read(1):
                        self.read_ltp_data(br, info["max_sfb"])
                        st.ltp_streams += 1
                    if common_window and br.read(1):
                        self.read_ltp_data(br, info["max_sfb"])
                        st.ltp_streams += 1
                        st.ltp_second_channel += 1
        if info["max_sfb"] > len(info["tops"]):
            raise StreamError("max_sfb %d above the band count %d" %
                              (info["max_sfb"], len(info["tops"])))
        st.window_sequences[ws] += 1
        st.max_sfb_seen = max(st.max_sfb_seen, info["max_sfb"])
        return info

    def read_channel_stream(self, br, shared_info):
        st = self.stats
        st.channel_streams += 1
        global_gain = br.read(8)
        info = shared_info if shared_info is not None else self.read_ics_info(br, False)
        max_sfb = info["max_sfb"]
        groups = info["group_lengths"]
        is_short = info["window_sequence"] == EIGHT_SHORT

        # section_data
        sect_bits = 3 if is_short else 5
        esc = (1 << sect_bits) - 1
        codebooks = []
        for _ in groups:
            cbs = []
            while len(cbs) < max_sfb:
                cb = br.read(4)
                if cb == 12:
                    raise StreamError("reserved codebook 12")
                length = 0
                while True:
                    inc = br.read(sect_bits)
                    length += inc
                    if inc != esc:
                        break
                if length == 0 or len(cbs) + length > max_sfb:
                    raise StreamError("section length %d beyond max_sfb" % length)
                cbs.extend([cb] * length)
            codebooks.append(cbs)
        if self.block_stream < len(st.coded_bands):
            st.coded_bands[self.block_stream] += sum(
                1 for cbs in codebooks for cb in cbs if 0 < cb < 12)
        self.block_stream += 1

        # scale_factor_data
        sf = global_gain
        first_noise = True
        sfb_book = self.t.scale_factor
        for cbs in codebooks:
            for cb in cbs:
                if cb == ZERO_HCB:
                    continue
                if cb in (INTENSITY_HCB, INTENSITY_HCB2):
                    sfb_book.decode(br)
                    st.is_bands += 1
                elif cb == NOISE_HCB:
                    if first_noise:
                        br.read(9)
                        first_noise = False
                    else:
                        sfb_book.decode(br)
                    st.pns_bands += 1
                else:
                    sf += sfb_book.decode(br) - 60
                    if sf < 0 or sf > 255:
                        raise StreamError("scale factor %d out of range" % sf)

        # pulse_data
        if br.read(1):
            if is_short:
                raise StreamError("pulse data in an eight-short sequence")
            st.pulse_streams += 1
            n = br.read(2)
            br.read(6)
            br.skip(9 * (n + 1))
        # tns_data
        if br.read(1):
            st.tns_streams += 1
            st.tns_short_streams += is_short
            windows = 8 if is_short else 1
            for _ in range(windows):
                n_filt = br.read(1 if is_short else 2)
                if n_filt:
                    coef_res = br.read(1)
                    for _ in range(n_filt):
                        st.tns_filters += 1
                        br.read(4 if is_short else 6)
                        order = br.read(3 if is_short else 5)
                        if order:
                            br.read(1)  # direction
                            compress = br.read(1)
                            br.skip(order * (3 + coef_res - compress))
        # gain_control_data
        if br.read(1):
            raise StreamError("gain control data: not parsed")

        # spectral_data: a section's codewords run over its bands; every band of a group holds
        # width x group length values, a multiple of 4, so counting per band is the same.
        tops = info["tops"]
        for g, cbs in enumerate(codebooks):
            glen = groups[g]
            for b, cb in enumerate(cbs):
                if cb in (ZERO_HCB, NOISE_HCB, INTENSITY_HCB, INTENSITY_HCB2):
                    continue
                book = self.t.spectrum[cb]
                width = (tops[b] - (tops[b - 1] if b else 0)) * glen
                for _ in range(width // book.dimension):
                    vals = book.values[book.decode(br)]
                    if not book.signed:
                        nz = sum(1 for v in vals if v)
                        br.skip(nz)
                    if cb == 11:
                        for v in vals:
                            if v == 16:
                                st.escapes += 1
                                n = 0
                                while br.read(1):
                                    n += 1
                                    if n > 8:
                                        raise StreamError("escape prefix longer than 8")
                                br.skip(n + 4)
        return codebooks


def read_program_config(br):
    pce = {"tag": br.read(4), "profile": br.read(2), "sampling_index": br.read(4)}
    nf, ns, nb = br.read(4), br.read(4), br.read(4)
    nl, na, nc = br.read(2), br.read(3), br.read(4)
    mixdowns = []
    for width in (4, 4, 3):
        if br.read(1):
            mixdowns.append(br.read(width))
    pce["front"] = [(br.read(1), br.read(4)) for _ in range(nf)]
    pce["side"] = [(br.read(1), br.read(4)) for _ in range(ns)]
    pce["back"] = [(br.read(1), br.read(4)) for _ in range(nb)]
    pce["lfe"] = [br.read(4) for _ in range(nl)]
    pce["assoc"] = [br.read(4) for _ in range(na)]
    pce["cc"] = [(br.read(1), br.read(4)) for _ in range(nc)]
    pce["mixdowns"] = mixdowns
    br.byte_align()
    n = br.read(8)
    pce["comment"] = bytes(br.read(8) for _ in range(n))
    return pce


# ---------------------------------------------------------------------------------------------
# Stream forms: reading


ADTS_FIELDS_56 = [("syncword", 12), ("id", 1), ("layer", 2), ("protection_absent", 1),
                  ("profile", 2), ("sampling_frequency_index", 4), ("private_bit", 1),
                  ("channel_configuration", 3), ("original_copy", 1), ("home", 1),
                  ("copyright_identification_bit", 1), ("copyright_identification_start", 1),
                  ("aac_frame_length", 13), ("adts_buffer_fullness", 11),
                  ("number_of_raw_data_blocks_in_frame", 2)]
ADTS_FIELDS_58 = ADTS_FIELDS_56[:10] + [("emphasis", 2)] + ADTS_FIELDS_56[10:]


class Frame:
    """One ADTS frame: its header fields, its blocks and its check words."""

    def __init__(self, offset, header, header_bits):
        self.offset = offset
        self.header = header
        self.header_bits = header_bits
        self.positions = []      # raw_data_block_position words
        self.header_crc = None   # crc_check after the header, or None
        self.spans = []          # (start bit, end bit of the end element) of each block
        self.blocks = []         # each block as segments (see make_block)
        self.block_crcs = []     # crc_check after each block (multi-block frames with CRC)


def read_adts_header(br, layout):
    fields = ADTS_FIELDS_58 if layout == 58 else ADTS_FIELDS_56
    h = {}
    start = br.pos
    for name, width in fields:
        h[name] = br.read(width)
    if h["syncword"] != 0xFFF:
        raise StreamError("ADTS syncword missing at byte %d" % (start // 8))
    return h


def read_adts(data, layout, parser_factory):
    """Splits an ADTS stream into frames and parses every block (multi-block frames without
    CRC carry no block lengths, so the parser is what finds their ends)."""
    frames = []
    offset = 0
    parser = None
    while offset < len(data):
        br = BitReader(data, offset * 8)
        h = read_adts_header(br, layout)
        length = h["aac_frame_length"]
        if length * 8 < br.pos - offset * 8 or offset + length > len(data):
            raise StreamError("aac_frame_length %d out of range at byte %d" % (length, offset))
        end = (offset + length) * 8
        f = Frame(offset, h, br.pos - offset * 8)
        nblocks = h["number_of_raw_data_blocks_in_frame"] + 1
        crc = h["protection_absent"] == 0
        if crc and nblocks > 1:
            f.positions = [br.read(16) for _ in range(nblocks - 1)]
        if crc:
            f.header_crc = br.read(16)
        if parser is None:
            parser = parser_factory(h)
        for _ in range(nblocks):
            start = br.pos
            sub = BitReader(data, start, end)
            sub.marks = []
            parser.parse_block(sub)
            f.spans.append((start, sub.pos))
            f.blocks.append(make_block(data, start, sub.pos, sub.marks))
            br.pos = sub.pos
            br.byte_align()
            if crc and nblocks > 1:
                f.block_crcs.append(br.read(16))
        if br.pos != end:
            raise StreamError("frame at byte %d: blocks end at bit %d, the frame at bit %d" %
                              (offset, br.pos - offset * 8, end - offset * 8))
        frames.append(f)
        offset += length
    return frames, parser


def extract_bits(data, start, stop):
    """The bits [start, stop) of data as an integer."""
    if stop == start:
        return 0
    first, last = start // 8, (stop + 7) // 8
    v = int.from_bytes(data[first:last], "big")
    v >>= last * 8 - stop
    return v & ((1 << (stop - start)) - 1)


def significant_bits_from(data, start, end):
    """Bit length of [start, end) of data up to its last 1 bit."""
    v = extract_bits(data, start, end)
    if v == 0:
        raise StreamError("raw data block holds no end element")
    return (end - start) - ((v & -v).bit_length() - 1)


def make_block(data, start, stop, marks):
    """A raw data block as the segments between its byte_alignment points (inside program
    config elements and data stream elements): ((value, nbits), ...). Written at another bit
    position, the padding at each point changes, so it is rebuilt rather than copied."""
    segments = []
    pos = start
    for m in marks:
        aligned = (m + 7) & ~7
        if extract_bits(data, m, aligned):
            raise StreamError("non-zero byte_alignment bits at bit %d" % m)
        segments.append((extract_bits(data, pos, m), m - pos))
        pos = aligned
    segments.append((extract_bits(data, pos, stop), stop - pos))
    return tuple(segments)


def write_block(w, block):
    """Writes a block and its final byte alignment, aligning at each of its points."""
    for i, (value, nbits) in enumerate(block):
        if i:
            w.byte_align()
        w.write(value, nbits)
    w.byte_align()


def block_bytes(block):
    """The bytes of a block that starts on a byte boundary."""
    w = BitWriter()
    write_block(w, block)
    return w.getvalue()


def read_adif_header(br):
    h = {}
    if br.read(32) != int.from_bytes(b"ADIF", "big"):
        raise StreamError("no ADIF id")
    h["copyright_id_present"] = br.read(1)
    h["copyright_id"] = bytes(br.read(8) for _ in range(9)) if h["copyright_id_present"] \
        else None
    h["original_copy"] = br.read(1)
    h["home"] = br.read(1)
    h["bitstream_type"] = br.read(1)
    h["bitrate"] = br.read(23)
    n = br.read(4) + 1
    h["pces"] = []
    for _ in range(n):
        fullness = br.read(20) if h["bitstream_type"] == 0 else None
        pce = read_program_config(br)
        pce["adif_buffer_fullness"] = fullness
        h["pces"].append(pce)
    br.byte_align()
    return h


def read_block_stream(data, start_bit, parser):
    """Splits a headerless sequence of byte-aligned raw data blocks."""
    blocks = []
    br = BitReader(data, start_bit)
    while br.pos < br.end:
        start = br.pos
        br.marks = []
        parser.parse_block(br)
        blocks.append(make_block(data, start, br.pos, br.marks))
        br.marks = None
        br.byte_align()
    return blocks


def walk_adts(data, layout):
    """True when aac_frame_length of every header, read in this layout, leads to the next
    syncword and the last frame ends with the file."""
    offset = 0
    while offset < len(data):
        try:
            h = read_adts_header(BitReader(data, offset * 8), layout)
        except StreamError:
            return False
        if h["aac_frame_length"] < 7:
            return False
        offset += h["aac_frame_length"]
    return offset == len(data)


def detect_form(data):
    if data[:4] == b"ADIF":
        return "adif"
    if len(data) >= 2 and data[0] == 0xFF and (data[1] & 0xF0) == 0xF0:
        for layout, form in ((56, "adts"), (58, "adts58")):
            if walk_adts(data, layout):
                return form
        return "adts?"
    return "raw"


def stream_blocks(data, form, tables, rate=44100, profile=PROFILE_LC, ltp_mode=None):
    """Reads a stream of any form: (blocks, info dict, stats). Without a given ltp_mode the
    standard LTP syntax is tried first, then the single-bit one."""
    if not data:
        raise StreamError("empty stream")
    modes = [ltp_mode] if ltp_mode else ["standard", "single"]
    for i, mode in enumerate(modes):
        try:
            return _stream_blocks(data, form, tables, rate, profile, mode)
        except StreamError:
            if i + 1 == len(modes):
                raise


def _stream_blocks(data, form, tables, rate, profile, mode):
    info = {"form": form, "ltp_mode": mode}
    if form in ("adts", "adts58", "adts-crc", "adts-multi", "adts-multi-crc"):
        layout = 58 if form == "adts58" else 56

        def factory(h):
            return BlockParser(tables, h["sampling_frequency_index"], h["profile"], mode)
        frames, parser = read_adts(data, layout, factory)
        h0 = frames[0].header
        info.update(sampling_index=h0["sampling_frequency_index"], profile=h0["profile"],
                    frame_list=frames)
        return [b for f in frames for b in f.blocks], info, parser.stats
    if form == "adif":
        br = BitReader(data)
        h = read_adif_header(br)
        pce = h["pces"][0]
        parser = BlockParser(tables, pce["sampling_index"], pce["profile"], mode)
        info.update(adif=h, sampling_index=pce["sampling_index"], profile=pce["profile"])
        blocks = read_block_stream(data, br.pos, parser)
    else:
        index = SAMPLING_RATES.index(rate)
        parser = BlockParser(tables, index, profile, mode)
        info.update(sampling_index=index, profile=profile)
        blocks = read_block_stream(data, 0, parser)
    return blocks, info, parser.stats


# ---------------------------------------------------------------------------------------------
# Stream forms: writing


def adts_header(h, layout, frame_length, nblocks, protection_absent):
    fields = ADTS_FIELDS_58 if layout == 58 else ADTS_FIELDS_56
    values = dict(h)
    values.update(syncword=0xFFF, aac_frame_length=frame_length,
                  number_of_raw_data_blocks_in_frame=nblocks - 1,
                  protection_absent=protection_absent)
    values.setdefault("emphasis", 0)
    w = BitWriter()
    for name, width in fields:
        w.write(values[name], width)
    return w


def block_crc(payload, crc=0xFFFF):
    return crc_of_bytes(payload, min(CRC_BLOCK_BITS, len(payload) * 8), crc)


def write_adts(blocks, headers, group_sizes=None, crc=False, layout=56, id_bit=None):
    """ADTS frames of the given numbers of blocks (cycled), with or without check words."""
    out = bytearray()
    i = 0
    g = 0
    while i < len(blocks):
        n = 1 if not group_sizes else min(group_sizes[g % len(group_sizes)], len(blocks) - i)
        g += 1
        h = dict(headers[i])
        if id_bit is not None:
            h["id"] = id_bit
        h["emphasis"] = 0
        group = blocks[i:i + n]
        i += n
        if layout == 58:
            assert n == 1 and not crc
            probe = BitWriter()
            probe.write(0, 58)
            write_block(probe, group[0])
            w = adts_header(h, 58, probe.nbits // 8, 1, 1)
            write_block(w, group[0])
            out += w.getvalue()
            continue
        payload = [block_bytes(b) for b in group]
        length = 7 + sum(len(p) for p in payload)
        if crc:
            length += 2 if n == 1 else 2 * (n - 1) + 2 + 2 * n
        w = adts_header(h, 56, length, n, 0 if crc else 1)
        if crc and n == 1:
            w.write(block_crc(payload[0], crc16(w.value, w.nbits)), 16)
            w.write_bits_of(payload[0], len(payload[0]) * 8)
        elif crc:
            # raw_data_block_position: byte offset of each later block from the first one.
            positions = []
            pos = 0
            for p in payload[:-1]:
                pos += len(p) + 2
                positions.append(pos)
            check = BitWriter()
            check.write(w.value, w.nbits)
            for p in positions:
                check.write(p, 16)
                w.write(p, 16)
            w.write(crc16(check.value, check.nbits), 16)
            for p in payload:
                w.write_bits_of(p, len(p) * 8)
                w.write(block_crc(p), 16)
        else:
            for p in payload:
                w.write_bits_of(p, len(p) * 8)
        data = w.getvalue()
        assert len(data) == length
        out += data
    return bytes(out)


def write_raw(blocks):
    return b"".join(block_bytes(b) for b in blocks)


def write_adif(blocks, header, channels, front_tag, bitrate, copyright_id=None, vbr=False,
               buffer_fullness=0):
    w = BitWriter()
    w.write(int.from_bytes(b"ADIF", "big"), 32)
    if copyright_id is not None:
        cid = copyright_id.encode("latin-1")
        if len(cid) != 9:
            raise StreamError("copyright_id must be 9 bytes")
        w.write(1, 1)
        w.write(int.from_bytes(cid, "big"), 72)
    else:
        w.write(0, 1)
    w.write(header.get("original_copy", 0), 1)
    w.write(header.get("home", 0), 1)
    w.write(1 if vbr else 0, 1)
    w.write(bitrate, 23)
    w.write(0, 4)  # num_program_config_elements: one element
    if not vbr:
        w.write(buffer_fullness, 20)
    # program_config_element: one front element (a CPE for two channels, an SCE for one)
    w.write(0, 4)  # element_instance_tag
    w.write(header["profile"], 2)
    w.write(header["sampling_frequency_index"], 4)
    for n, width in ((1, 4), (0, 4), (0, 4), (0, 2), (0, 3), (0, 4)):
        w.write(n, width)
    w.write(0, 3)  # no mono, stereo or matrix mixdown
    w.write(1 if channels == 2 else 0, 1)
    w.write(front_tag, 4)
    w.byte_align()
    w.write(0, 8)  # comment_field_bytes
    w.byte_align()
    return w.getvalue() + write_raw(blocks)


# ---------------------------------------------------------------------------------------------
# Commands


def check_crcs(frames):
    """Recomputes every crc_check and raw_data_block_position; returns the mismatches."""
    bad = 0
    for f in frames:
        if f.header_crc is None:
            continue
        h = f.header
        n = h["number_of_raw_data_blocks_in_frame"] + 1
        hw = adts_header(h, 56, h["aac_frame_length"], n, 0)
        if n == 1:
            bad += block_crc(block_bytes(f.blocks[0]), crc16(hw.value, hw.nbits)) != f.header_crc
            continue
        for p in f.positions:
            hw.write(p, 16)
        bad += crc16(hw.value, hw.nbits) != f.header_crc
        first = f.spans[0][0] // 8
        for i, (block, c) in enumerate(zip(f.blocks, f.block_crcs)):
            bad += block_crc(block_bytes(block)) != c
            if i > 0 and f.spans[i][0] // 8 - first != f.positions[i - 1]:
                bad += 1
    return bad


def convert(form, src, dst, opts):
    data = open(src, "rb").read()
    tables = Tables(find_tables(opts.get("tables")))
    blocks, info, stats = stream_blocks(data, "adts", tables)
    frames = info["frame_list"]
    if any(f.header["number_of_raw_data_blocks_in_frame"] for f in frames):
        raise StreamError("%s: the source must hold one raw data block per frame" % src)
    # The end element must be the last 1 bit of every frame: only byte alignment follows.
    for f in frames:
        s, e = f.spans[0]
        if s + significant_bits_from(data, s, (f.offset + f.header["aac_frame_length"]) * 8) != e:
            raise StreamError("data after the end element of the frame at byte %d" % f.offset)
    headers = [f.header for f in frames]
    profile = headers[0]["profile"]
    channels = 2 if stats.first_element and stats.first_element[0] == ID_CPE else 1
    front_tag = stats.first_element[1] if stats.first_element else 0
    rate = SAMPLING_RATES[headers[0]["sampling_frequency_index"]]

    if form == "adts":
        out = write_adts(blocks, headers)
    elif form == "raw":
        out = write_raw(blocks)
    elif form == "adif":
        bitrate = opts.get("bitrate")
        if bitrate is None:
            total = sum(len(block_bytes(b)) for b in blocks) * 8
            bitrate = round(total * rate / (1024 * len(blocks)))
        out = write_adif(blocks, headers[0], channels, front_tag, int(bitrate),
                         opts.get("copyright_id"), opts.get("vbr", False))
    elif form == "adts58":
        out = write_adts(blocks, headers, layout=58, id_bit=opts.get("id", 1))
    elif form == "adts-crc":
        out = write_adts(blocks, headers, crc=True)
    elif form in ("adts-multi", "adts-multi-crc"):
        groups = opts.get("groups", [2, 3, 4])
        if any(g < 1 or g > 4 for g in groups):
            raise StreamError("blocks per frame must be 1 to 4")
        out = write_adts(blocks, headers, group_sizes=groups, crc=form == "adts-multi-crc")
    else:
        raise StreamError("unknown form %s" % form)
    with open(dst, "wb") as f:
        f.write(out)

    # Read the result back and compare its blocks with the source's.
    back, binfo, _ = stream_blocks(out, form, tables, rate=rate, profile=profile,
                                   ltp_mode=info["ltp_mode"])
    if back != blocks:
        diff = next((i for i, (x, y) in enumerate(zip(back, blocks)) if x != y), None)
        raise StreamError("self-check of %s failed: %d blocks read back, first difference at %s"
                          % (dst, len(back), diff))
    if form in ("adts-crc", "adts-multi-crc") and check_crcs(binfo["frame_list"]):
        raise StreamError("self-check of %s failed: crc_check words" % dst)
    if form == "adif":
        h = binfo["adif"]
        if (h["pces"][0]["sampling_index"] != headers[0]["sampling_frequency_index"] or
                (opts.get("copyright_id") is not None) != bool(h["copyright_id_present"])):
            raise StreamError("self-check of %s failed: ADIF header" % dst)
    if form == "adts58" and any(f.header["emphasis"] for f in binfo["frame_list"]):
        raise StreamError("self-check of %s failed: emphasis" % dst)
    return {"blocks": len(blocks), "bytes": len(out)}


def report(path, opts):
    data = open(path, "rb").read()
    tables = Tables(find_tables(opts.get("tables")))
    form = opts.get("form") or detect_form(data)
    if form == "adts?":
        raise StreamError("%s: ADTS sync, but neither header layout fits" % path)
    blocks, info, stats = stream_blocks(data, form, tables, rate=opts.get("rate", 44100),
                                        profile=opts.get("profile", PROFILE_LC))
    out = {"file": path, "form": form, "blocks": len(blocks), "ltp_mode": info["ltp_mode"],
           "sampling_index": info["sampling_index"],
           "sample_rate": SAMPLING_RATES[info["sampling_index"]], "profile": info["profile"]}
    if "frame_list" in info:
        frames = info["frame_list"]
        out["frames"] = len(frames)
        out["protection_absent"] = frames[0].header["protection_absent"]
        out["channel_configuration"] = frames[0].header["channel_configuration"]
        out["id"] = frames[0].header["id"]
        out["blocks_per_frame"] = sorted(
            {f.header["number_of_raw_data_blocks_in_frame"] + 1 for f in frames})
        if out["protection_absent"] == 0:
            out["crc_mismatches"] = check_crcs(frames)
        if form != "adts58":
            out["form"] = "adts-multi" if out["blocks_per_frame"] != [1] else "adts"
            if out["protection_absent"] == 0:
                out["form"] += "-crc"
    if "adif" in info:
        h = dict(info["adif"])
        h["pces"] = [{k: v for k, v in p.items() if k != "comment"} for p in h["pces"]]
        h["copyright_id"] = h["copyright_id"].decode("latin-1") if h["copyright_id"] else None
        out["adif"] = h
    st = stats.as_dict()
    st["channels"] = (2 if st["first_element"][0] == ID_CPE else 1) \
        if st["first_element"] else 0
    out.update(st)
    return out


def parse_opts(args):
    opts = {}
    rest = []
    i = 0
    while i < len(args):
        a = args[i]
        if a == "--copyright-id":
            opts["copyright_id"] = args[i + 1]
            i += 1
        elif a == "--vbr":
            opts["vbr"] = True
        elif a == "--bitrate":
            opts["bitrate"] = int(args[i + 1])
            i += 1
        elif a == "--groups":
            opts["groups"] = [int(x) for x in args[i + 1].split(",")]
            i += 1
        elif a == "--id":
            opts["id"] = int(args[i + 1])
            i += 1
        elif a == "--tables":
            opts["tables"] = args[i + 1]
            i += 1
        elif a == "--rate":
            opts["rate"] = int(args[i + 1])
            i += 1
        elif a == "--profile":
            opts["profile"] = int(args[i + 1])
            i += 1
        elif a == "--form":
            opts["form"] = args[i + 1]
            i += 1
        elif a == "--json":
            opts["json"] = True
        else:
            rest.append(a)
        i += 1
    return rest, opts


def main(argv):
    rest, opts = parse_opts(argv[1:])
    try:
        if len(rest) == 2 and rest[0] == "info":
            r = report(rest[1], opts)
            if opts.get("json"):
                print(json.dumps(r))
            else:
                for k, v in r.items():
                    print("%s: %s" % (k, v))
            return 0
        if len(rest) == 3:
            r = convert(rest[0], rest[1], rest[2], opts)
            print("%s: %d blocks in %d bytes, read back identical" %
                  (rest[2], r["blocks"], r["bytes"]))
            return 0
    except (StreamError, OSError) as e:
        print("aac_convert: %s" % e, file=sys.stderr)
        return 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
