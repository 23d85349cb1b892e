#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

// What a delivered file is, measured: its stream facts and structure (read in process through
// FFmpeg's library), and what FFmpeg's loudness, black, freeze and silence filters found in it.
namespace qc {

// A stretch of the file in seconds; one that runs to the end of the file ends at its end.
struct Stretch {
    double start = 0.0;
    double end = 0.0;
    double length() const { return end - start; }
};

struct Loudness {
    double integrated = 0.0; // LUFS
    double range = 0.0;      // LU
    double true_peak = 0.0;  // dBTP; -inf for digital silence
};

struct Measurement {
    // Why the file could not be measured ("文件无法读取"…); empty when it was.
    QString problem;
    double duration = 0.0; // seconds, as the file's header claims
    QString video_codec;   // FFmpeg's codec name, empty without a video stream
    int width = 0;
    int height = 0;
    double fps = 0.0;
    QString audio_codec; // empty without an audio stream
    int sample_rate = 0;
    int channels = 0;
    bool index_first = false;  // the MP4 index (moov) precedes the media data
    QString structure_problem; // why the file is no whole MP4, empty when it is
    std::optional<Loudness> loudness;
    std::vector<Stretch> black;
    std::vector<Stretch> frozen;
    std::vector<Stretch> silent;
    // How long the media lasted when the analysis pass decoded them, in seconds; none when the
    // pass did not run here (the transcode's own branches saw the frames) or did not say.
    std::optional<double> media_duration;
    bool ok() const { return problem.isEmpty(); }
};

// Stretches shorter than this are not listed at all.
inline constexpr double LISTED_STRETCH_SECONDS = 1.0;

// Measures `path`. Never throws: a file that cannot be read or analysed comes back with its
// problem. A `stop` that turns true ends the measuring (the result then has a problem).
// `analysis`: what the analysis filters wrote while the file was made (the transcode's own
// branches, see AnalysisLines); without it the analysis pass runs over the file here.
// `threads`: what the pass's filters run on (0: FFmpeg's choice, every processor), as an encode's
// filters do under the performance mode.
Measurement measure_file(const QString& path, const std::function<bool()>& stop = {},
                         const std::optional<QByteArray>& analysis = std::nullopt, int threads = 0);

// The pieces, for tests: the stream facts from FFprobe's JSON (-show_streams -show_format) or
// from the same facts as the library tells them (media::stream_facts), and
// what the analysis log says (the last loudness summary, the stretches), closing open stretches
// at `duration`.
void read_stream_facts(const QByteArray& ffprobe_json, Measurement& into);
void read_stream_facts(const nlohmann::json& facts, Measurement& into);
void read_analysis_log(const QByteArray& log, Measurement& into);
// The length the last progress block of a pass reports ("out_time_us=…"), in seconds; none
// without one.
std::optional<double> decoded_seconds(const QByteArray& log);

} // namespace qc
