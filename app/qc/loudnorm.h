#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Loudness normalisation in two passes: a quick audio-only measurement of the source, then the
// transcode applies `loudnorm` with those figures, linearly (one gain for the whole episode, so
// the mix keeps its dynamics).
namespace qc {

// What the first pass of loudnorm measured.
struct SourceLoudness {
    double integrated = 0.0; // LUFS
    double true_peak = 0.0;  // dBTP
    double range = 0.0;      // LU
    double threshold = 0.0;  // LUFS
    double offset = 0.0;     // LU: the gain the filter still needs after its own
};

// The true peak ceiling of normalised audio, in dBTP: the check reviews anything above -1.
inline constexpr double NORMALISED_TRUE_PEAK = -1.5;

// The figures from the JSON block loudnorm prints at the end of its log; none when there is no
// complete block or it holds no finite figures (a silent source measures -inf).
std::optional<SourceLoudness> read_loudnorm_log(const QByteArray& log);

// Measures the part of `source` the transcode keeps (from `head` seconds, `length` seconds long
// when above 0). None when it has no audio or cannot be measured.
std::optional<SourceLoudness> measure_source_loudness(const QString& source, double head, double length,
                                                      double target);

// The second pass's filter for an audio chain.
QString loudnorm_filter(const SourceLoudness& measured, double target);

} // namespace qc
