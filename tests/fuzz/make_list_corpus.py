#!/usr/bin/env python3
"""Writes the seed corpus of the cut-list fuzz target (tests/fuzz/list-corpus/).

One small file per form the list readers take, and a few that each reader
refuses: text lists (tab, comma with quoted fields, blanks, points, CRLF and a
byte-order mark, an editor's extended label export), a selection table, WAV
files whose markers are the list (points, regions, a mix, labels from labl and
note, RF64, another rate, a lying count), cue sheets (pregaps, any case and CRLF,
99 tracks, faults) and /split times. The WAV files are at 44100 frames per second,
the rate of the target's first source, but for one at 48000, its second. Run it
again after a change here; the files are committed. Python 3 standard library
only; the WAV helpers are those of make_wav_corpus.py beside it.

    python3 tests/fuzz/make_list_corpus.py [folder]
"""

import pathlib
import sys

sys.dont_write_bytecode = True  # no cache of the helpers' module beside the seeds
from make_wav_corpus import chunk, cue_body, fmt_body, riff, u32, u64


def text_entry(tag, ident, text):
    return chunk(tag, u32(ident) + text.encode() + b"\0")


def ltxt(ident, length):
    return chunk("ltxt", u32(ident) + u32(length) + b"rgn " + bytes(8) + b"\0")


def adtl(*entries):
    return chunk("LIST", b"adtl" + b"".join(entries))


def take(markers, rate=44100):
    """A take as a recorder leaves it: a few frames, then its markers."""
    return riff([chunk("fmt ", fmt_body(channels=1, rate=rate)), chunk("data", bytes(16))] + markers)


def rf64(markers):
    data = bytes(16)
    ds64 = u64(0) + u64(len(data)) + u64(len(data) // 2) + u32(0)
    return riff([chunk("ds64", ds64), chunk("fmt ", fmt_body(channels=1))] + markers + [chunk("data", data)],
                form="RF64")


def sheet_of_99():
    lines = ['FILE "disc.wav" WAVE']
    for i in range(1, 100):
        s = 3 * (i - 1)
        lines += [f"  TRACK {i:02d} AUDIO", f'    TITLE "Track {i:02d}"']
        if i > 1:
            lines.append(f"    INDEX 00 {s // 60:02d}:{s % 60:02d}:00")
        lines.append(f"    INDEX 01 {s // 60:02d}:{s % 60:02d}:{i % 75:02d}")
    return "\n".join(lines) + "\n"


def corpus():
    texts = {
        "text-tab.txt": "1.500000\t2.750000\tbird call\n8.000000\t9.250000\tbird call\n",
        "text-comma.csv": 'start,end,label\n1,2,"a, ""quoted"" label"\n"3","4" ,x\n',
        "text-blanks.txt": "  0.5   1.0   my  label\n0:01 0:02.5\n0:00:03.25 4\n",
        "text-points.txt": "3\t3\tthird\n1\t1\tfirst\n6\n0,,intro\n",
        "text-crlf-bom.txt": "\ufeff# take 1\r\n1\t2\tcall\r\n\r\n3\t4\r\n",
        "text-extended.txt": "0.500000\t1.000000\tintro\n\\\t200.000000\t4000.000000\n1.25\t2\tverse\n",
        "text-refused.txt": "1\t2\n2\t2\n5 , 4.0\n1:75 2\n",
        "table.txt": "Selection\tView\tChannel\tBegin Time (s)\tEnd Time (s)\tAnnotation\n"
                     "1\tWaveform 1\t1\t1.0\t2.0\tcall\n1\tSpectrogram 1\t1\t1.0\t2.0\tcall\n"
                     "2\tWaveform 1\t1\t3.0\t4.5\t\n",
        "sheet.cue": 'REM GENRE Folk\nPERFORMER "The Band"\nTITLE "Disc"\nFILE "image.wav" WAVE\n'
                     '  TRACK 01 AUDIO\n    TITLE "Opening"\n    FLAGS DCP\n    INDEX 00 00:00:00\n'
                     '    INDEX 01 00:02:00\n  TRACK 02 AUDIO\n    TITLE "Second"\n    ISRC ABCDE1234567\n'
                     '    INDEX 00 01:10:40\n    INDEX 01 01:12:33\n    INDEX 02 01:20:00\n',
        "sheet-crlf-lower.cue": "\ufeffrem x\r\nfile image.wav wave\r\n\ttrack 1 audio\r\n\t\ttitle Plain\r\n"
                                "\t\tindex 01 00:01:00\r\n",
        "sheet-99.cue": sheet_of_99(),
        "sheet-faults.cue": "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 00 00:60:00\nTRACK 02 MODE1/2352\n"
                            "INDEX 01 00:00:75\nFILE b.wav MP3\n",
        "split-tenths": "0.3",
        "split-hms": "0:01:30.25",
        "split-decimals": "0.1234567890123456789",
        "split-diagnostics": "1/ExcDump",
    }
    files = {name: text.encode("utf-8") for name, text in texts.items()}
    files["markers-points.wav"] = take([chunk("cue ", cue_body([(2, 40000), (1, 8000), (3, 0)])),
                                        adtl(text_entry("labl", 1, "verse"), text_entry("note", 2, "chorus"),
                                             text_entry("labl", 9, "none"))])
    files["markers-regions.wav"] = take([chunk("cue ", cue_body([(1, 8000), (2, 26459000)])),
                                         adtl(ltxt(1, 4410), text_entry("labl", 1, "a"), ltxt(2, 100000))])
    files["markers-mix.wav"] = take([chunk("cue ", cue_body([(1, 8000), (2, 8000), (3, 9000)])), adtl(ltxt(3, 10))])
    files["markers-lying-count.wav"] = take([chunk("cue ", cue_body([(1, 8000)], count=2))])
    files["markers-before-data.wav"] = riff([chunk("fmt ", fmt_body(channels=1)), chunk("cue ", cue_body([(1, 100)])),
                                             chunk("data", bytes(16))])
    files["markers-rf64.wav"] = rf64([chunk("cue ", cue_body([(1, 500)])), adtl(text_entry("labl", 1, "x"))])
    files["markers-48000.wav"] = take([chunk("cue ", cue_body([(1, 10), (2, 999)]))], rate=48000)
    files["markers-none.wav"] = take([adtl(text_entry("labl", 1, "x"))])
    return files


def main():
    folder = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).parent / "list-corpus"
    folder.mkdir(parents=True, exist_ok=True)
    files = corpus()
    for old in folder.iterdir():
        if old.name not in files:
            old.unlink()
    for name, content in sorted(files.items()):
        (folder / name).write_bytes(content)
    print(f"{len(files)} files in {folder}")


if __name__ == "__main__":
    main()
