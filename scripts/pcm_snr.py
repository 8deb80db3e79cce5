#!/usr/bin/env python3
# SNR in dB of a decode against a reference decode of the same stream:
#   scripts/pcm_snr.py [--side] OURS.wav REFERENCE.raw
# OURS is a 16-bit WAV, REFERENCE raw 16-bit little-endian PCM of the same channel count; the
# shorter of the two sets the length compared. Prints 99.0 when they are identical. --side
# compares the left minus right of two-channel PCM instead (a stereo image, which a decode that
# leaves both sides the same does not have).
import array
import math
import sys


def samples(path, wav):
    with open(path, "rb") as f:
        data = f.read()
    if wav:
        at = data.find(b"data")
        data = data[at + 8:] if at >= 0 else b""
    pcm = array.array("h")
    pcm.frombytes(data[: len(data) // 2 * 2])
    if sys.byteorder == "big":
        pcm.byteswap()
    return pcm


def side(pcm):
    return array.array("i", (pcm[i] - pcm[i + 1] for i in range(0, len(pcm) - 1, 2)))


def main():
    args = sys.argv[1:]
    to_side = args[0] == "--side"
    if to_side:
        args = args[1:]
    ours = samples(args[0], True)
    ref = samples(args[1], False)
    if to_side:
        ours, ref = side(ours), side(ref)
    n = min(len(ours), len(ref))
    signal = noise = 0
    for i in range(n):
        r = ref[i]
        signal += r * r
        e = ours[i] - r
        noise += e * e
    if n == 0 or signal == 0:
        print("0.0")
    elif noise == 0:
        print("99.0")
    else:
        print("%.1f" % (10 * math.log10(signal / noise)))


main()
