#pragma once

#include "app/qc/measure.h"

#include <QString>
#include <QStringList>
#include <optional>

// The judgement of a measured delivery against what it should be.
namespace qc {

enum class Verdict { pass, review, fail };

// 通过, 需复核 or 不通过: the verdict as the operator reads it everywhere.
QString verdict_text(Verdict verdict);
// The verdict back from its text; none for any other text.
std::optional<Verdict> verdict_from_text(const QString& text);

// What the delivered file should be; a member left empty is not checked.
struct Expectation {
    std::optional<double> duration; // seconds: the source less the head and tail cuts
    int width = 0;                  // 0: any size
    int height = 0;
    QString video_codec = QStringLiteral("h264");
    QString audio_codec = QStringLiteral("aac");
    double loudness_target = -16.0; // LUFS
};

// The thresholds.
inline constexpr double LOUDNESS_REVIEW_LU = 2.0;
inline constexpr double LOUDNESS_FAIL_LU = 5.0;
inline constexpr double TRUE_PEAK_REVIEW_DBTP = -1.0;
inline constexpr double STRETCH_REVIEW_SECONDS = 2.0;
// A stretch inside the first or last second of the file is a fade, not a fault.
inline constexpr double EDGE_SECONDS = 1.0;
inline constexpr double DURATION_FAIL_SECONDS = 0.5;
// How far the header's length may lie from the decoded media's: half a second, or 1 % of a
// longer file (edit lists and codec delays move the two apart a little).
double claimed_duration_tolerance(double media_seconds);

struct Judgement {
    Verdict verdict = Verdict::pass;
    QStringList reasons; // one short sentence each, in the order found
};

// Every rule is applied (an operator fixing a file wants every fault at once); the verdict is
// the worst any rule gave. A measurement with a problem fails with it.
Judgement judge(const Measurement& m, const Expectation& expected);

// The part of a stretch outside the file's first and last second, in seconds.
double inner_length(const Stretch& stretch, double file_duration);

// "-16" for -16.0, "-9.8" otherwise: a figure as a sentence shows it.
QString figure(double value);

} // namespace qc
