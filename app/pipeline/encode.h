#pragma once

#include "app/db/settings.h"
#include "app/media/filter_graph.h"
#include "app/pipeline/failure_reason.h"
#include "app/pipeline/filing_overlay.h"
#include "app/pipeline/source_stamp.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>

// The transcode command of one episode, the hardware encoder choice, and the two side jobs
// (subtitle track to SRT, first-frame cover).
namespace pipeline {

// A setting that cannot make a command (an output size without one "x", a cut that is not a
// number). Processing stops with it; the worker survives.
class EncodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A working H.264 hardware encoder ("h264_nvenc" or "h264_qsv"), found by a real test encode
// and remembered for the life of the process; none when no candidate passes (not remembered, so
// a later episode tries again). FFmpeg's encoder listing is read once per executable.
std::optional<QString> detect_hw_encoder();
// A hardware encoder that passed its test encode yet failed a real transcode: it is not chosen
// again while the process runs, so the next episodes do not repeat the failure.
void reject_hw_encoder(const QString& encoder);
bool hw_encoder_rejected(const QString& encoder);
bool is_hw_encoder(const QString& encoder);
// How many transcodes a hardware encoder can run at once: as many of its test encodes run at the
// same time as passed (consumer cards limit their sessions), at least 1. Tried on the first ask,
// then remembered for the life of the process.
int hw_sessions(const QString& encoder);
// The most test encodes tried at once for that.
inline constexpr int MOST_HW_SESSIONS = 8;
// Forgets everything learnt about the hardware encoders (the choice, rejections, listings).
void forget_hw_encoder();
// Whether this machine has a device `encoder` could run on: without one its test encode is not
// run. The platform answers unless `check` replaces it (empty: the platform again).
using DeviceCheck = std::function<bool(const QString& encoder)>;
void set_encoder_device_check(DeviceCheck check);
// Lines for an episode's log naming the hardware encoders the last detection left untested for
// want of a device ("未发现可用的 NVIDIA 编码设备，跳过硬件编码检测").
QStringList hw_device_notes();

// libx264 threads for a performance mode on a machine with `cpu` logical processors (0 when
// unknown, counted as 4): quiet 1, turbo 0 (no -threads: the encoder chooses), otherwise cpu/4
// but at least 1.
int threads_for_perf(const QString& perf_mode, int cpu);
int logical_processors();

// "scale=…,pad=…" for output_spec, empty for "original".
QString build_vf(const db::Settings& settings);

struct TranscodeCommand {
    QStringList args;              // the program first, then its arguments (see assemble)
    QString output;                // the file it writes
    TranscodeInputs inputs;        // its inputs as FFmpeg is given them
    double progress_seconds = 0.0; // what progress is measured against; 0 means no progress
    QString encoder;               // the video encoder: libx264, h264_nvenc or h264_qsv
    // How long the result should last: the source less the cuts (the source less the head cut
    // when the cuts take all of it); 0 when the source's length is unknown.
    double expected_seconds = 0.0;
    bool cuts_head = false;   // the source is read from after its start
    SourceStamp source_stamp; // the source as it was when the command was made
    QString cover;            // a cover image written beside the delivery (see with_cover), if any
    // The software encoder's threads as given to it (0: it chooses), which a complex filter graph
    // matches; the threads a run asked for when several of its episodes transcode at once.
    int threads = 0;
    std::optional<int> lane_threads;

    // What `args` is made of: the program and its inputs (with the cuts), the filters, then the
    // encoders' options and the output, then any output beside it.
    QStringList before_filters;
    media::TranscodeFilters filters;
    QStringList after_filters;
    QStringList side_outputs;
    // The outputs of further deliveries made from the same decode (with_variant), last, and the
    // tags of those with analysis branches.
    QStringList variant_outputs;
    QStringList analysis_tags;
    // Without the master delivery (without_master) its output and side outputs are left out; the
    // progress report stays.
    void assemble() {
        if (!filters.master) {
            args = before_filters + media::filter_args(filters) + PROGRESS_ARGS + variant_outputs;
            return;
        }
        args = before_filters + media::filter_args(filters) + after_filters + side_outputs + variant_outputs;
    }
    inline static const QStringList PROGRESS_ARGS{"-progress", "pipe:1", "-nostats"};
};

// The picture's chain of a delivery made under `settings`: scale and pad to output_spec, then the
// fps_limit ceiling for a source faster than it (`source_fps`), then the filing number drawn at
// the delivered size (of `source` under `settings`). Empty when nothing is to be done to the picture.
QString picture_chain(const QString& source, const db::Settings& settings, std::optional<double> source_fps,
                      const std::optional<FilingOverlay>& filing);
// The encoders' arguments of a delivery: `encoder` (libx264 with `threads`, 0: it chooses) at the
// constant quality `crf` (none: the master's), under the bitrate ceiling of `settings`; then the
// sound and the index at the front of the file.
QStringList delivery_encoding(const QString& encoder, const db::Settings& settings, int threads,
                              std::optional<int> crf = std::nullopt);

// A further delivery from the transcode's decode: its picture's chain and watermark, its
// encoders' arguments (delivery_encoding), and the file it is written to.
struct VariantOutput {
    QString video;
    QString watermark_position;
    QStringList encoding;
    QString output;
    // Names its streams in the graph; with `analysed`, also the delivery check's branches over
    // what it delivers, whose lines run_transcode keeps under this tag.
    QString tag;
    bool analysed = false;
};
// The command also writing `variant` from the picture and sound it decodes anyway.
TranscodeCommand with_variant(TranscodeCommand command, const VariantOutput& variant);
// The command without the master delivery, for further deliveries made alone (the master's is
// in place already): nothing of it is written, checked or renamed.
TranscodeCommand without_master(TranscodeCommand command);

// The encoder hw_accel asks for: "auto" runs detect_hw_encoder, anything else means libx264.
std::optional<QString> choose_encoder(const db::Settings& settings);
using EncoderChoice = std::function<std::optional<QString>()>;

// The full transcode command. `probed_duration` is the source's duration when the caller has
// just probed it; without it the source is probed here. `encoder` hands over a choice the
// caller made (or is making) itself; without it choose_encoder runs here.
// `source_fps`: the source's frame rate, when the caller probed it (only a frame-rate ceiling
// needs it; without it the source is probed here when there is one). `filing`: the filing number
// drawn over the first seconds, after scaling and the frame-rate ceiling, under the watermark.
// `lane_threads`: the software encoder's threads when the run transcodes several episodes at once
// (none: the performance mode's).
TranscodeCommand build_cmd(const QString& source, const QString& destination, const db::Settings& settings,
                           std::optional<double> probed_duration = std::nullopt,
                           const EncoderChoice& encoder = {}, std::optional<double> source_fps = std::nullopt,
                           const std::optional<FilingOverlay>& filing = std::nullopt,
                           std::optional<int> lane_threads = std::nullopt);

// The command with `filter` on its audio, at the delivery's sample rate (loudnorm works at
// 192 kHz inside). Unchanged for an empty filter.
TranscodeCommand with_audio_filter(TranscodeCommand command, const QString& filter);
// The command with the delivery check's analysis branches in its filter graph; `source_audio`:
// whether the source has a sound track to analyse.
TranscodeCommand with_analysis(TranscodeCommand command, bool source_audio);

// The command also writing the source's first frame to `cover` as extract_cover does, from the
// frames it decodes anyway, saving an FFmpeg start of its own. Only for a command that reads the
// source from its start (no head cut) and a source with one picture stream, which is the one
// extract_cover would take; unchanged for an empty `cover`.
TranscodeCommand with_cover(TranscodeCommand command, const QString& cover);
// The command also converting the source's first subtitle stream to `subtitle` as
// extract_subtitle_track does, from the packets it reads anyway. Only for a command without cuts
// (the subtitle covers the whole source; a cut tail would have the transcode read on for it
// alone) and a text subtitle (see converts_to_srt); unchanged for an empty `subtitle`.
TranscodeCommand with_subtitle(TranscodeCommand command, const QString& subtitle);
// Whether FFmpeg converts a subtitle codec to SRT for sure: the text formats, not pictures.
bool converts_to_srt(const QString& subtitle_codec);
// Whether the transcode reads the whole source: neither cut is set (false for a cut that does
// not read, which build_cmd refuses).
bool reads_whole_source(const db::Settings& settings);

// The same command with the software encoder (libx264), whatever hw_accel says.
TranscodeCommand software_command(const QString& source, const QString& destination,
                                  const db::Settings& settings, double probed_duration,
                                  std::optional<double> source_fps = std::nullopt,
                                  const std::optional<FilingOverlay>& filing = std::nullopt,
                                  std::optional<int> lane_threads = std::nullopt);

// First subtitle stream to `destination` (SRT by its extension); true when the file exists
// afterwards. No subtitle stream: false without running FFmpeg.
bool extract_subtitle(const QString& source, const QString& destination);
// The same for a source known to have a subtitle stream (probe_episode said so).
bool extract_subtitle_track(const QString& source, const QString& destination);
// First frame as a high-quality JPEG; true when the file exists afterwards.
bool extract_cover(const QString& source, const QString& destination);

} // namespace pipeline
