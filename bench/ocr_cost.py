#!/usr/bin/python3
"""The processor time of reading burned-in subtitles inside a project run, against the run without it.

A series of 20-second 25-fps episodes (the accuracy corpus's pictures, fonts and cues, burned in by
libass, with an AAC tone) is processed by `vantorel-cli process` with the default delivery
(1080x1920, libx264, the delivery check on) twice per round: with "OCR 文字识别" off and on, in
alternating order. The reading rides on the transcode's own decode (the band's frames through a
pipe), so what it adds is the band search ahead, the pipe, the masks and the recognition.

usage: bench/ocr_cost.py CLI [--episodes N] [--rounds N] [--size WxH] [--work DIR]
A --work folder is kept, and its series serves the next run with the same episodes and size.
Prints user+system seconds of each run (the CLI and every child it waited for) and the reading's
share of the run without it.
"""

import argparse
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ocr_accuracy  # noqa: E402  (the corpus)


def make_series(folder, episodes, size):
    os.makedirs(folder, exist_ok=True)
    ocr_accuracy.SIZE = size
    stamp = os.path.join(folder, ".series")
    if os.path.exists(stamp) and open(stamp).read() == f"{episodes} {size}":
        return  # made by an earlier run in the same --work folder
    for k in range(episodes):
        silent = os.path.join(folder, f"silent{k}.mp4")
        ocr_accuracy.make_clip(silent, k, ocr_accuracy.make_cues(k))
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", silent, "-f", "lavfi", "-i",
                        f"sine=frequency=440:duration={ocr_accuracy.SECONDS}", "-c:v", "copy", "-c:a", "aac",
                        "-shortest", os.path.join(folder, f"第{k + 1}集.mp4")], check=True)
        os.remove(silent)
    with open(stamp, "w") as f:
        f.write(f"{episodes} {size}")


def cli(args, data, *rest):
    return subprocess.run([args.cli, "--data-dir", data, *rest], check=True, capture_output=True, text=True)


def timed_run(args, data, name, source, ocr):
    cli(args, data, "settings", "set", f"ocr_enabled={1 if ocr else 0}")
    created = cli(args, data, "--json", "project", "create", "--name", name, "--source", source)
    project = str(json.loads(created.stdout)["id"])
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    started = os.times().elapsed
    cli(args, data, "process", project)
    wall = os.times().elapsed - started
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime), wall


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("--episodes", type=int, default=4)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--size", default="1080x1920")
    parser.add_argument("--work")
    args = parser.parse_args()
    args.cli = os.path.abspath(args.cli)
    work = args.work or tempfile.mkdtemp(prefix="ocr-cost-")
    source, data = os.path.join(work, "src"), os.path.join(work, "data")
    make_series(source, args.episodes, args.size)
    for earlier in (data, os.path.join(work, "out")):  # projects of an earlier run in the same folder
        shutil.rmtree(earlier, ignore_errors=True)
    cli(args, data, "settings", "set", "hw_accel=cpu", f"output_dir={os.path.join(work, 'out')}")
    runs = {False: [], True: []}
    for r in range(args.rounds):
        for ocr in ((False, True) if r % 2 == 0 else (True, False)):
            cpu, wall = timed_run(args, data, f"r{r}{'ocr' if ocr else ''}", source, ocr)
            runs[ocr].append((cpu, wall))
            print(f"round {r + 1} {'with' if ocr else 'without'} the reading: {cpu:.1f} s processor, "
                  f"{wall:.1f} s wall")
    off = sum(c for c, _ in runs[False]) / len(runs[False])
    on = sum(c for c, _ in runs[True]) / len(runs[True])
    wall_off = sum(w for _, w in runs[False]) / len(runs[False])
    wall_on = sum(w for _, w in runs[True]) / len(runs[True])
    minutes = args.episodes * ocr_accuracy.SECONDS / 60
    # Each round's two runs one after the other: the machine's load changes less between them.
    paired = sorted(runs[True][r][0] - runs[False][r][0] for r in range(args.rounds))
    median = statistics.median(paired)
    print(f"without: {off:.1f} s processor ({off / minutes:.1f} s per minute of video), {wall_off:.1f} s wall")
    print(f"with:    {on:.1f} s processor, {wall_on:.1f} s wall")
    print(f"the reading: {on - off:.1f} s processor, {100 * (on - off) / off:.1f} % of the run without it "
          f"({(on - off) / minutes:.1f} s per minute of video); wall {100 * (wall_on - wall_off) / wall_off:+.1f} %")
    print(f"the reading per round: {', '.join(f'{d:.1f}' for d in paired)} s; median {median:.1f} s, "
          f"{100 * median / off:.1f} % of the run without it")
    if not args.work:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
