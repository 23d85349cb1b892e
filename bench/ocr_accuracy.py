#!/usr/bin/python3
"""Accuracy and cost of the burned-in subtitle reader (vantorel-cli ocr) on a generated corpus.

The corpus: clips with SRT subtitles burned in by FFmpeg's subtitles filter (libass) in several
fonts, sizes and colours, over several pictures, with two-line cues and fades. Measured: the
character error rate (spaces and punctuation ignored), every cue's start and end error, phantom
cues (read where no subtitle was), and processor time per minute of video.

usage: bench/ocr_accuracy.py CLI [WORK_DIR] [--clips N] [--size WxH]
"""

import argparse
import json
import os
import resource
import subprocess
import sys
import time
import unicodedata

LINES = [
    "你好，世界", "我们明天早上八点出发", "这件事情我一定会查清楚", "第3集 预告 2024年", "他根本不知道真相",
    "你为什么要骗我？", "总裁，会议已经准备好了", "快走！他们追上来了", "OK，就这么定了", "三年前的那场大火",
    "我不会再让你受委屈", "这份合同一共12页", "妈妈，我回来了", "请把文件发到我邮箱", "今晚的月亮真圆啊",
    "谁也别想拆散我们", "医生说他还需要观察", "这是最后一次机会", "把门关上，别出声", "明天见",
]
PICTURES = ["testsrc2", "mandelbrot", "color=c=0x303840", "color=c=0xd8d8d8", "smptehdbars", "cellauto",
            "gradients", "color=c=0xe8b898"]  # the last: a bright skin tone
STYLES = [  # font, size (of 288 rows), colour (&HBBGGRR), outline
    ("Noto Sans CJK SC", 16, "&H00FFFFFF", 2),
    ("Noto Sans CJK SC Bold", 18, "&H00FFFFFF", 2),
    ("Noto Serif CJK SC", 15, "&H00FFFFFF", 2),
    ("Noto Sans CJK SC", 13, "&H0000FFFF", 2),  # yellow
    ("Noto Sans CJK SC", 20, "&H00F0F0F0", 3),
    ("Noto Serif CJK SC Bold", 17, "&H0000E6FF", 2),
    ("Noto Sans CJK SC", 14, "&H00FFFFFF", 3),
    ("Noto Serif CJK SC", 19, "&H00E8F8FF", 2),  # warm white
]
SIZE = "720x1280"
SECONDS = 20


def srt_time(t):
    ms = int(round(t * 1000))
    return f"{ms // 3600000:02d}:{ms // 60000 % 60:02d}:{ms // 1000 % 60:02d},{ms % 1000:03d}"


def make_cues(clip):
    cues, t, k = [], 0.6, clip * 7
    while t + 1.5 < SECONDS:
        length = 1.4 + (k % 5) * 0.35
        lines = [LINES[k % len(LINES)]]
        if k % 4 == 1:
            lines.append(LINES[(k + 3) % len(LINES)])
        fade = k % 3 == 2
        # A subtitle cannot show past the clip's end: the truth ends there too.
        cues.append({"start": t, "end": min(t + length, SECONDS), "lines": lines, "fade": fade})
        t += length + 0.3 + (k % 3) * 0.25
        k += 1
    return cues


def make_clip(path, clip, cues):
    srt = path + ".burn.srt"
    with open(srt, "w", encoding="utf-8") as out:
        for i, cue in enumerate(cues, 1):
            text = "\n".join(cue["lines"])
            if cue["fade"]:
                text = "{\\fad(200,200)}" + text
            out.write(f"{i}\n{srt_time(cue['start'])} --> {srt_time(cue['end'])}\n{text}\n\n")
    font, size, colour, outline = STYLES[clip % len(STYLES)]
    picture = PICTURES[clip % len(PICTURES)]
    source = f"{picture}{':' if '=' in picture else '='}s={SIZE}:r=25"
    style = f"FontName={font},FontSize={size},PrimaryColour={colour},Outline={outline},MarginV=40"
    vf = f"subtitles={os.path.basename(srt)}:fontsdir=/usr/share/fonts/opentype/noto:force_style='{style}'"
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-t", str(SECONDS), "-vf", vf,
                    "-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-pix_fmt", "yuv420p",
                    os.path.basename(path)], check=True, cwd=os.path.dirname(path))
    os.remove(srt)


def significant(text):
    return "".join(c for c in text if unicodedata.category(c)[0] in "LN")


def edit_distance(a, b):
    row = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        prev, row[0] = row[0], i
        for j, cb in enumerate(b, 1):
            prev, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, prev + (ca != cb))
    return row[-1]


def compare(truth, read):
    used, errors, chars, edges, phantoms = set(), 0, 0, [], 0
    for cue in truth:
        best, overlap = None, 0.0
        for i, r in enumerate(read):
            o = min(cue["end"], r["end"]) - max(cue["start"], r["start"])
            if o > overlap:
                best, overlap = i, o
        want = significant("".join(cue["lines"]))
        chars += len(want)
        if best is None:
            errors += len(want)
            continue
        used.add(best)
        errors += edit_distance(want, significant("".join(read[best]["lines"])))
        edges.append((read[best]["start"] - cue["start"], read[best]["end"] - cue["end"], cue["fade"]))
    phantoms = sum(1 for i in range(len(read)) if i not in used)
    return errors, chars, edges, phantoms


def main():
    global SIZE
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("work", nargs="?", default="/tmp/ocr-bench")
    parser.add_argument("--clips", type=int, default=len(PICTURES))
    parser.add_argument("--size", default=SIZE)
    options = parser.parse_args()
    SIZE, clips, args = options.size, options.clips, [options.cli, options.work]
    cli = os.path.abspath(args[0])
    work = os.path.abspath(args[1] if len(args) > 1 else "/tmp/ocr-bench")
    os.makedirs(work, exist_ok=True)
    total_err = total_chars = total_phantoms = 0
    all_edges, cpu = [], 0.0
    for clip in range(clips):
        path = os.path.join(work, f"clip{clip}.mp4")
        cues = make_cues(clip)
        make_clip(path, clip, cues)
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        run = subprocess.run([cli, "--data-dir", os.path.join(work, "data"), "--json", "ocr", "--force", path],
                             capture_output=True, text=True)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        if run.returncode != 0:
            raise SystemExit(run.stderr)
        cpu += (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        with open(os.path.join(work, f"clip{clip}.ocr.json"), encoding="utf-8") as f:
            read = json.load(f)["cues"]
        err, chars, edges, phantoms = compare(cues, read)
        total_err, total_chars, total_phantoms = total_err + err, total_chars + chars, total_phantoms + phantoms
        all_edges += edges
        worst = max((max(abs(s), abs(e)) for s, e, _ in edges), default=0)
        print(f"clip{clip} ({PICTURES[clip % len(PICTURES)]}, {STYLES[clip % len(STYLES)][0]} "
              f"{STYLES[clip % len(STYLES)][1]}): {len(cues)} cues, {len(read)} read, CER {err / chars:.2%}, "
              f"worst edge {worst:.2f} s, phantoms {phantoms}")
    plain = [max(abs(s), abs(e)) for s, e, fade in all_edges if not fade]
    faded = [max(abs(s), abs(e)) for s, e, fade in all_edges if fade]
    within = sum(1 for s, e, _ in all_edges if abs(s) <= 0.2 and abs(e) <= 0.2)
    minutes = clips * SECONDS / 60
    print(f"CER {total_err / total_chars:.2%} over {total_chars} characters")
    print(f"edges within 200 ms: {within}/{len(all_edges)} cues; worst {max(plain, default=0):.2f} s "
          f"(no fade), {max(faded, default=0):.2f} s (200 ms fades)")
    print(f"phantom cues: {total_phantoms}")
    print(f"processor time: {cpu / minutes:.1f} s per minute of video ({SIZE}, 25 fps)")


if __name__ == "__main__":
    main()
