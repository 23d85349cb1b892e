#pragma once

#include "app/pipeline/encode.h"
#include "app/pipeline/episode_log.h"

#include <QByteArrayView>
#include <QString>
#include <functional>
#include <map>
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
// the same folder (so the rename never crosses file systems), ASCII only (FFmpeg gets it as an
// argument, whatever the destination's name is), and new on every call, so that no other
// attempt, of this run or of another process writing into the same folder, takes or removes it.
QString partial_path(const QString& destination);
// Whether a file name is such a temporary name: in an output folder that a run holds, one is the
// left-over of a run killed outright.
bool is_partial_name(const QString& name);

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

// What the report of a transcode that exited 0 says is wrong with what it wrote (no video frames,
// no length), as an episode stage; none when the report did not come to its end.
std::optional<QString> reported_problem(const ProgressReport& report);

// Why a finished transcode is no delivery: its stage and the sentence for the operator.
struct ResultProblem {
    QString stage;
    QString explanation;
};
// Judged from the written file's own structure (a tool's closing report alone proves nothing):
// an MP4 with a video track and a length, which the report must not contradict, and not shorter
// than `expected_seconds` (0: unknown) by more than half a second or 2 %. None for a delivery.
// A result that short from a source still as it was (`source_unchanged`) read to its end means
// the source's header claims more than its media hold; otherwise the source changed meanwhile.
std::optional<ResultProblem> result_problem(const QString& path, const ProgressReport& report,
                                            double expected_seconds, bool source_unchanged = false);

// How a transcode ended.
enum class TranscodeOutcome {
    delivered,   // checked and in place under the destination's name
    paused,      // a pause ended it
    tool_failed, // FFmpeg itself failed (did not start, or exited with an error)
    refused,     // FFmpeg ran, but its result is no delivery or may not be put in place
    stalled,     // no progress for too long: ended (media::timeouts().stall)
};

struct TranscodeEnd {
    TranscodeOutcome outcome = TranscodeOutcome::tool_failed;
    QString reason;      // why it failed, as an episode stage
    QString explanation; // why it failed, in a sentence for the operator
    // A delivered command with analysis branches: the lines its analysis filters wrote, the
    // master's and, by tag, those of the further deliveries (with_variant).
    std::optional<QByteArray> analysis;
    std::map<QString, QByteArray> tagged_analysis = {};
    bool delivered() const { return outcome == TranscodeOutcome::delivered; }
};

// Runs `command`, which writes to its `output` (a partial_path of `destination`), reporting progress as a
// fraction 0–1; checks the result and renames it to `destination`. `may_write`, asked just before the rename,
// returns the reason not to write the destination, or empty. Whatever does not end in place (a failure, a
// pause, a refused check) is removed: the destination is either the previous file or the new, complete one.
// FFmpeg's standard error goes to `log` when given (and nowhere otherwise); a failure of FFmpeg is explained
// from it. The lines of the command's analysis branches are kept apart from it for the delivery check.
// A command without the master delivery (without_master) is delivered when FFmpeg exited 0: what it
// wrote is for its steps to check.
TranscodeEnd run_transcode(qint64 project_id, const TranscodeCommand& command, const QString& destination,
                           const std::function<void(double)>& progress,
                           const std::function<QString()>& may_write = {}, EpisodeLog* log = nullptr);

} // namespace pipeline
