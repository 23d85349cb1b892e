#pragma once

#include "app/pipeline/encode.h"
#include "app/pipeline/episode_log.h"

#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>

// Running one transcode: reading its progress, honouring a pause, and putting only a checked,
// complete result under the episode's output name.
namespace pipeline {

// "out_time_ms=<digits>" → microseconds (FFmpeg writes microseconds under this key); none for
// any other line. A value too large to hold saturates instead of wrapping.
std::optional<qint64> progress_microseconds(QByteArrayView line);

// A progress line is a few dozen bytes. Output that runs on longer than this without a line
// break is not progress and is dropped as it arrives, so that it cannot fill memory.
inline constexpr qsizetype MAX_PROGRESS_LINE = 64 * 1024;

// Where a file is written before it is checked and renamed to `destination`: a hidden name in
// the same folder (so the rename never crosses file systems), the same for every run of that
// destination (a run killed outright leaves one stale file, which the next run replaces), and
// ASCII only (FFmpeg gets it as an argument, whatever the destination's name is).
QString partial_path(const QString& destination);

// Why a finished transcode is not a delivery: no video stream, or no duration. Empty when it is
// one. The text is an episode stage.
QString output_problem(const QString& path);

// What FFmpeg's progress report says about the file it wrote, from its last block: the video
// frames written (no "frame=" line when the output has no video), the length written, and
// whether the report came to its end.
struct ProgressReport {
    std::optional<qint64> frames;
    qint64 written_us = 0;
    bool ended = false;
    // Takes in one line of the report; the written length in microseconds when the line tells it.
    std::optional<qint64> read(QByteArrayView line);
};

// output_problem from the report of a transcode that exited 0, without opening the file again;
// none when the report did not come to its end (then only the file can tell).
std::optional<QString> reported_problem(const ProgressReport& report);

// How a transcode ended.
enum class TranscodeOutcome {
    delivered,   // checked and in place under the destination's name
    paused,      // a pause ended it
    tool_failed, // FFmpeg itself failed (did not start, or exited with an error)
    refused,     // FFmpeg ran, but its result is no delivery or may not be put in place
};

struct TranscodeEnd {
    TranscodeOutcome outcome = TranscodeOutcome::tool_failed;
    QString reason;      // why it failed, as an episode stage
    QString explanation; // why it failed, in a sentence for the operator
    bool delivered() const { return outcome == TranscodeOutcome::delivered; }
};

// Runs `command`, which writes to partial_path(destination), reporting progress as a fraction
// 0–1; checks the result and renames it to `destination`. `may_write`, asked just before the
// rename, returns the reason not to write the destination, or empty. Whatever does not end in
// place (a failure, a pause, a refused check) is removed: the destination is either the
// previous file or the new, complete one. FFmpeg's standard error goes to `log` when given
// (and nowhere otherwise); a failure of FFmpeg is explained from it.
TranscodeEnd run_transcode(qint64 project_id, const TranscodeCommand& command, const QString& destination,
                           const std::function<void(double)>& progress,
                           const std::function<QString()>& may_write = {}, EpisodeLog* log = nullptr);

} // namespace pipeline
