#!/usr/bin/env python3
"""Writes the seed corpus of the WAV open fuzz target (tests/fuzz/wav-corpus/).

Every file is small and made byte by byte, as the test support's WavBytes.h makes
its files: the layouts klipster reads (canonical, other chunk orders, extensible,
streamed, RF64 and BW64 with ds64), the metadata chunks a target carries (bext,
iXML, cue with adtl, smpl) and broken variants of them. Run it again after a
change here; the files are committed. Python 3 standard library only.

    python3 tests/fuzz/make_wav_corpus.py [folder]
"""

import pathlib
import struct
import sys

SUBFORMAT_TAIL = bytes([0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71])
SIZE_IN_DS64 = 0xFFFFFFFF
UNKNOWN_LENGTH = 0x7FFFF000


def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def u64(v):
    return struct.pack("<Q", v & 0xFFFFFFFFFFFFFFFF)


def pattern(n, seed=0):
    """Sample bytes with a recognisable pattern."""
    return bytes((i * 7 + 3 + seed * 31) & 0xFF for i in range(n))


def fmt_body(tag=1, channels=2, rate=44100, bits=16, block_align=None):
    if block_align is None:
        block_align = channels * (bits // 8)
    return u16(tag) + u16(channels) + u32(rate) + u32(rate * block_align) + u16(block_align) + u16(bits)


def chunk(tag, body, size=None, pad=True):
    """One chunk: tag, 32-bit size (the body's unless given) and body, padded to
    an even length unless pad is False."""
    out = tag.encode("ascii") + u32(len(body) if size is None else size) + body
    if pad and len(body) % 2:
        out += b"\0"
    return out


def riff(chunks, form="RIFF", riff_size=None):
    body = b"WAVE" + b"".join(chunks)
    return form.encode("ascii") + u32(len(body) if riff_size is None else riff_size) + body


def canonical(data, **fmt):
    return riff([chunk("fmt ", fmt_body(**fmt)), chunk("data", data)])


def extensible(sub_tag, bits, valid_bits, channels=2, channel_mask=3, fmt_size=40, data=None):
    body = fmt_body(0xFFFE, channels, 48000, bits) + u16(22) + u16(valid_bits) + u32(channel_mask)
    body += u32(sub_tag) + SUBFORMAT_TAIL
    body = body[:fmt_size]
    if data is None:
        data = pattern(channels * (bits // 8) * 8)
    return riff([chunk("fmt ", body), chunk("data", data)])


def ds64(riff_size, data_size, sample_count, table=(), stated_entries=None):
    body = u64(riff_size) + u64(data_size) + u64(sample_count)
    body += u32(len(table) if stated_entries is None else stated_entries)
    for tag, size in table:
        body += tag.encode("ascii") + u64(size)
    return chunk("ds64", body)


def wide(form, chunks_after_ds64, data, table=(), frame=4, data_size=None):
    """An RF64 or BW64 file: ds64 first with the sizes of the file made (the data
    size replaced by data_size when given), its 32-bit sizes 0xFFFFFFFF."""
    rest = b"".join(chunks_after_ds64) + chunk("data", data, size=SIZE_IN_DS64)
    total = 4 + len(ds64(0, 0, 0, table)) + len(rest)
    size = len(data) if data_size is None else data_size
    return form.encode("ascii") + u32(SIZE_IN_DS64) + b"WAVE" + ds64(total, size, size // frame, table) + rest


def bext_body(time_reference, size=602):
    """A bext body: description, originator, reference, date and time, the
    64-bit time reference at byte 338, version, then zeros and a coding history."""
    body = b"fuzz seed".ljust(256, b"\0") + b"klipster".ljust(32, b"\0") + b"ref".ljust(32, b"\0")
    body += b"2024-01-02" + b"03:04:05" + u64(time_reference) + u16(1)
    body = body.ljust(size, b"\0")
    return body + b"A=PCM,F=48000,W=16,M=stereo\r\n"


def ixml_body(low, high, extra=""):
    text = ("<?xml version=\"1.0\"?><BWFXML><BEXT>"
            f"<BWF_TIME_REFERENCE_LOW>{low}</BWF_TIME_REFERENCE_LOW>"
            f"<BWF_TIME_REFERENCE_HIGH>{high}</BWF_TIME_REFERENCE_HIGH>"
            "</BEXT>" + extra + "</BWFXML>")
    return text.encode("ascii")


def cue_body(points, count=None):
    body = u32(len(points) if count is None else count)
    for cue_id, offset in points:
        body += u32(cue_id) + u32(offset) + b"data" + u32(0) + u32(0) + u32(offset)
    return body


def adtl_body(entries):
    """LIST/adtl sub-chunks: (tag, cue id, text)."""
    body = b"adtl"
    for tag, cue_id, text in entries:
        body += chunk(tag, u32(cue_id) + text.encode("ascii") + b"\0")
    return body


def smpl_body():
    loop = u32(1) + u32(0) + u32(2) + u32(10) + u32(0) + u32(0)
    return u32(0) + u32(0) + u32(22676) + u32(60) + u32(0) + u32(0) + u32(0) + u32(1) + u32(0) + loop


def corpus():
    stereo16 = pattern(64)
    files = {}

    # The sample formats klipster reads.
    files["pcm8-mono.wav"] = canonical(pattern(48), channels=1, rate=8000, bits=8)
    files["pcm16-stereo.wav"] = canonical(stereo16)
    files["pcm24-stereo.wav"] = canonical(pattern(60), rate=48000, bits=24)
    files["pcm32-mono.wav"] = canonical(pattern(64), channels=1, rate=96000, bits=32)
    files["float32-stereo.wav"] = canonical(pattern(64), tag=3, rate=48000, bits=32)
    files["float32-fmt18-fact.wav"] = riff([
        chunk("fmt ", fmt_body(3, 2, 48000, 32) + u16(0)),
        chunk("fact", u32(8)),
        chunk("data", pattern(64)),
    ])
    files["fmt18-list.wav"] = riff([
        chunk("fmt ", fmt_body() + u16(0)),
        chunk("LIST", b"INFOISFT" + u32(14) + b"Lavf60.16.100\0"),
        chunk("data", stereo16),
    ])
    files["junk-before-fmt.wav"] = riff([chunk("JUNK", bytes(28)), chunk("fmt ", fmt_body()), chunk("data", stereo16)])

    # The extensible form.
    files["extensible-pcm24.wav"] = extensible(1, 24, 24)
    files["extensible-float.wav"] = extensible(3, 32, 32)
    files["extensible-pcm16-in-24.wav"] = extensible(1, 24, 16, channels=1, channel_mask=4)
    files["extensible-unknown-sub.wav"] = extensible(0x1234, 16, 16)
    files["extensible-short.wav"] = extensible(1, 16, 16, fmt_size=24)
    files["extensible-20-in-24-5.1.wav"] = extensible(1, 24, 20, channels=6, channel_mask=0x3F)
    files["extensible-valid-above.wav"] = extensible(1, 16, 20)
    files["extensible-float-valid-24.wav"] = extensible(3, 32, 24)
    files["extensible-fmt-extended.wav"] = riff([
        chunk("fmt ", fmt_body(0xFFFE, 2, 48000, 16) + u16(24) + u16(16) + u32(3) + u32(1) + SUBFORMAT_TAIL + u16(7)),
        chunk("data", stereo16),
    ])
    files["float64.wav"] = canonical(pattern(64), tag=3, rate=48000, bits=64)
    files["format-alaw.wav"] = canonical(pattern(32), tag=6, channels=1, rate=8000, bits=8)

    # Sizes a writer to a pipe leaves.
    streamed = bytearray(canonical(stereo16))
    streamed[4:8] = u32(SIZE_IN_DS64)
    streamed[40:44] = u32(SIZE_IN_DS64)
    files["streamed-ffffffff.wav"] = bytes(streamed) + pattern(3, 1)  # ends in part of a frame
    files["streamed-ffffffff-list.wav"] = riff([
        chunk("fmt ", fmt_body()),
        chunk("LIST", b"INFOISFT" + u32(6) + b"test\0\0"),
        chunk("data", stereo16, size=SIZE_IN_DS64),
    ], riff_size=SIZE_IN_DS64)
    files["streamed-7ffff000.wav"] = riff([chunk("fmt ", fmt_body()), chunk("data", stereo16, size=UNKNOWN_LENGTH)],
                                          riff_size=UNKNOWN_LENGTH + 36)
    files["streamed-7ffff000-trailing.wav"] = riff([
        chunk("fmt ", fmt_body()),
        chunk("data", stereo16 + b"\x01\x02\x03\x04tail", size=UNKNOWN_LENGTH),
    ], riff_size=SIZE_IN_DS64)

    # The 64-bit forms.
    files["rf64.wav"] = wide("RF64", [chunk("fmt ", fmt_body())], stereo16)
    files["bw64.wav"] = wide("BW64", [chunk("fmt ", fmt_body(rate=48000, bits=24))], pattern(60), frame=6)
    files["rf64-table.wav"] = wide("RF64", [
        chunk("fmt ", fmt_body()),
        chunk("LIST", b"INFOICMT" + u32(8) + b"comment\0", size=SIZE_IN_DS64),
    ], stereo16, table=[("LIST", 20)])
    files["rf64-table-two.wav"] = wide("RF64", [
        chunk("fmt ", fmt_body()),
        chunk("JUNK", bytes(12), size=SIZE_IN_DS64),
        chunk("bext", bext_body(48000), size=SIZE_IN_DS64),
    ], stereo16, table=[("JUNK", 12), ("bext", len(bext_body(48000)))])
    # A writer to a pipe: ds64 present but all zeros.
    files["rf64-pipe.wav"] = (b"RF64" + u32(SIZE_IN_DS64) + b"WAVE" + ds64(0, 0, 0) + chunk("fmt ", fmt_body()) +
                              chunk("data", stereo16, size=SIZE_IN_DS64))
    files["bw64-chunk-after-data.wav"] = wide("BW64", [chunk("fmt ", fmt_body())], stereo16) + chunk("JUNK", bytes(6))
    files["rf64-small-data-field.wav"] = (b"RF64" + u32(SIZE_IN_DS64) + b"WAVE" + ds64(0, 0, 0) +
                                          chunk("fmt ", fmt_body()) + chunk("data", stereo16))

    # Metadata a target carries.
    files["bext.wav"] = riff([chunk("fmt ", fmt_body(rate=48000)), chunk("bext", bext_body(172800000)),
                              chunk("data", stereo16)])
    files["ixml.wav"] = riff([
        chunk("fmt ", fmt_body(rate=48000)),
        chunk("iXML", ixml_body(172800000, 0,
                                "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>172800000</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>"
                                "<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>0</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>"
                                "<TIMESTAMP_SAMPLE_RATE>48000</TIMESTAMP_SAMPLE_RATE>")),
        chunk("data", stereo16),
    ])
    files["cue-adtl.wav"] = riff([
        chunk("fmt ", fmt_body()),
        chunk("cue ", cue_body([(1, 2), (2, 10)])),
        chunk("LIST", adtl_body([("labl", 1, "start"), ("labl", 2, "end"), ("note", 2, "n")])),
        chunk("data", stereo16),
    ])
    files["bext-twice.wav"] = riff([chunk("fmt ", fmt_body(rate=48000)), chunk("bext", bext_body(1000, size=346)),
                                    chunk("bext", bext_body(2000, size=346)), chunk("data", stereo16)])
    files["smpl.wav"] = riff([chunk("fmt ", fmt_body()), chunk("smpl", smpl_body()), chunk("data", stereo16)])
    files["meta-all.wav"] = riff([
        chunk("fmt ", fmt_body(rate=48000)),
        chunk("bext", bext_body(1 << 33, size=346)),
        chunk("iXML", ixml_body(5, 2)),
        chunk("cue ", cue_body([(7, 0), (7, 15)])),
        chunk("data", stereo16),
        chunk("LIST", adtl_body([("labl", 7, "seven"), ("ltxt", 9, "x")])),
        chunk("plst", u32(0)),
    ])
    files["chunk-after-data.wav"] = riff([
        chunk("fmt ", fmt_body()),
        chunk("data", stereo16),
        chunk("LIST", b"INFOISFT" + u32(6) + b"after\0"),
    ])
    files["odd-data-no-pad.wav"] = riff([
        chunk("fmt ", fmt_body(channels=1, rate=8000, bits=8)),
        chunk("data", pattern(33), pad=False),
        chunk("JUNK", bytes(4)),
    ])
    files["odd-data-padded.wav"] = riff([
        chunk("fmt ", fmt_body(channels=1, rate=8000, bits=8)),
        chunk("data", pattern(33)),
        chunk("id3 ", b"ID3\x03\0\0\0\0\0\0"),
    ])
    # Tag blocks and chunks behind the data, and later fmt chunks.
    files["id3-behind-data.wav"] = canonical(stereo16) + b"ID3\x04\0\0\0\0\0\x09" + bytes(9)
    files["tag-block-at-end.wav"] = canonical(stereo16) + b"TAGtitle" + b" " * 120
    files["list-past-end-behind-data.wav"] = (riff([chunk("fmt ", fmt_body()), chunk("data", stereo16)]) +
                                              chunk("LIST", b"INFOINAM" + u32(40) + b"cut")[:20])
    files["fmt-twice.wav"] = riff([chunk("fmt ", fmt_body()), chunk("fmt ", fmt_body(channels=1, rate=8000, bits=8)),
                                   chunk("data", stereo16), chunk("fmt ", fmt_body()[:6])])
    files["cue-twice-ltxt.wav"] = riff([
        chunk("fmt ", fmt_body()),
        chunk("cue ", cue_body([(1, 2), (2, 10)])),
        chunk("data", stereo16),
        chunk("LIST", b"adtl" + chunk("ltxt", u32(1) + u32(100) + b"rgn " + bytes(8) + b"long\0")),
        chunk("cue ", cue_body([(1, 4), (3, 12)])),
    ])
    files["ixml-comment-cdata.wav"] = riff([
        chunk("fmt ", fmt_body(rate=48000)),
        chunk("iXML", ixml_body(7, 0, "<!-- <BWF_TIME_REFERENCE_LOW>x</BWF_TIME_REFERENCE_LOW> -->"
                                      "<![CDATA[<BWF_TIME_REFERENCE_HIGH>")),
        chunk("iXML", ixml_body(4294967295, 4294967295)),
        chunk("data", stereo16),
    ])
    files["bext-at-the-top.wav"] = riff([chunk("fmt ", fmt_body(rate=48000)),
                                         chunk("bext", bext_body(0xFFFFFFFFFFFFFFFF)), chunk("data", stereo16)])

    # Broken files.
    files["short-header.wav"] = canonical(stereo16)[:30]
    files["no-wave.wav"] = b"RIFX" + canonical(stereo16)[4:]
    files["truncated-data.wav"] = canonical(stereo16)[:60]
    files["no-data.wav"] = riff([chunk("fmt ", fmt_body()), chunk("LIST", b"INFO")])
    files["fmt-short.wav"] = riff([chunk("fmt ", fmt_body()[:12]), chunk("data", stereo16)])
    files["fmt-after-data.wav"] = riff([chunk("data", stereo16), chunk("fmt ", fmt_body())])
    files["block-align-wrong.wav"] = canonical(stereo16, block_align=3)
    files["zero-channels.wav"] = canonical(stereo16, channels=0, block_align=0)
    files["bits-12.wav"] = canonical(stereo16, bits=12, block_align=4)
    files["chunk-past-end.wav"] = riff([chunk("fmt ", fmt_body()), chunk("LIST", b"INFO", size=0x7FFFFFF0),
                                        chunk("data", stereo16)])
    files["rf64-no-ds64.wav"] = b"RF64" + u32(SIZE_IN_DS64) + b"WAVE" + chunk("fmt ", fmt_body()) + chunk("data", stereo16)
    files["rf64-ds64-short.wav"] = (b"RF64" + u32(SIZE_IN_DS64) + b"WAVE" + chunk("ds64", bytes(20)) +
                                    chunk("fmt ", fmt_body()) + chunk("data", stereo16, size=SIZE_IN_DS64))
    overstated = bytearray(wide("RF64", [chunk("fmt ", fmt_body())], stereo16, table=[("JUNK", 4)]))
    overstated[44:48] = u32(200)  # more table entries than the chunk holds
    files["rf64-table-overstated.wav"] = bytes(overstated)
    files["rf64-data-past-end.wav"] = wide("RF64", [chunk("fmt ", fmt_body())], stereo16, data_size=1 << 40)
    files["bext-short.wav"] = riff([chunk("fmt ", fmt_body()), chunk("bext", bext_body(0)[:300]),
                                    chunk("data", stereo16)])
    files["ixml-unclosed.wav"] = riff([
        chunk("fmt ", fmt_body()),
        chunk("iXML", b"<BWFXML><BWF_TIME_REFERENCE_LOW>12</BWFXML>"),
        chunk("data", stereo16),
    ])
    files["ixml-not-number.wav"] = riff([chunk("fmt ", fmt_body()), chunk("iXML", ixml_body("x1", 0)),
                                         chunk("data", stereo16)])
    files["cue-count-wrong.wav"] = riff([chunk("fmt ", fmt_body()), chunk("cue ", cue_body([(1, 2), (2, 3)], count=5)),
                                         chunk("data", stereo16)])
    adtl = bytearray(adtl_body([("labl", 1, "start")]))
    adtl[8:12] = u32(0x1000)  # a sub-chunk larger than the list
    files["adtl-overrun.wav"] = riff([
        chunk("fmt ", fmt_body()),
        chunk("cue ", cue_body([(1, 2)])),
        chunk("LIST", bytes(adtl)),
        chunk("data", stereo16),
    ])
    files["cue-past-data.wav"] = riff([chunk("fmt ", fmt_body()), chunk("cue ", cue_body([(1, 999), (2, 0xFFFFFFFF)])),
                                       chunk("data", stereo16)])
    return files


def main():
    folder = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).parent / "wav-corpus"
    folder.mkdir(parents=True, exist_ok=True)
    files = corpus()
    # The inputs the fuzzer found stay (their names end in "-minimised").
    for old in folder.glob("*.wav"):
        if old.name not in files and not old.stem.endswith("-minimised"):
            old.unlink()
    for name, content in sorted(files.items()):
        (folder / name).write_bytes(content)
    print(f"{len(files)} files in {folder}")


if __name__ == "__main__":
    main()
