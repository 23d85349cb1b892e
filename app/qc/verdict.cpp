#include "app/qc/verdict.h"

#include <algorithm>
#include <cmath>

namespace qc {

QString verdict_text(Verdict verdict) {
    switch (verdict) {
    case Verdict::pass:
        return QStringLiteral("通过");
    case Verdict::review:
        return QStringLiteral("需复核");
    case Verdict::fail:
        break;
    }
    return QStringLiteral("不通过");
}

// Compares against verdict_text itself, so the two directions cannot drift apart. The match is
// exact, and a new verdict must also be added to this list to be readable.
std::optional<Verdict> verdict_from_text(const QString& text) {
    for (const Verdict v : {Verdict::pass, Verdict::review, Verdict::fail})
        if (verdict_text(v) == text)
            return v;
    return std::nullopt;
}

QString figure(double value) {
    const double rounded = std::round(value * 10.0) / 10.0;
    // A small negative such as -0.04 rounds to negative zero, which equals 0.0 and so reads "0"
    // without a sign.
    if (rounded == 0.0)
        return QStringLiteral("0");
    return QString::number(rounded, 'f', rounded == std::round(rounded) ? 0 : 1);
}

double inner_length(const Stretch& stretch, double file_duration) {
    const double from = std::max(stretch.start, EDGE_SECONDS);
    const double to = std::min(stretch.end, file_duration - EDGE_SECONDS);
    return std::max(0.0, to - from);
}

double claimed_duration_tolerance(double media_seconds) {
    return std::max(DURATION_FAIL_SECONDS, 0.01 * media_seconds);
}

namespace {

class Verdicts {
public:
    void add(Verdict level, const QString& reason) {
        // The comparison relies on the enumerators being declared from mildest to worst. The
        // reason is kept even when the level does not rise.
        if (int(level) > int(result_.verdict))
            result_.verdict = level;
        result_.reasons << reason;
    }
    // Moves the result out, so this must be the last call on the object.
    Judgement take() { return std::move(result_); }

private:
    Judgement result_;
};

QString seconds_text(double s) {
    return QString::number(s, 'f', 1);
}

void judge_loudness(const Measurement& m, const Expectation& expected, Verdicts& out) {
    if (!m.loudness)
        return;
    const double off = m.loudness->integrated - expected.loudness_target;
    // The sentence names the tolerance the file crossed: the review one, or the failing one.
    if (std::abs(off) > LOUDNESS_REVIEW_LU) {
        const bool fails = std::abs(off) > LOUDNESS_FAIL_LU;
        out.add(fails ? Verdict::fail : Verdict::review,
                QStringLiteral("响度 %1 LUFS，%2目标 %3 LUFS 超过 %4 LU")
                    .arg(figure(m.loudness->integrated),
                         off > 0 ? QStringLiteral("高于") : QStringLiteral("低于"),
                         figure(expected.loudness_target),
                         figure(fails ? LOUDNESS_FAIL_LU : LOUDNESS_REVIEW_LU)));
    }
    if (m.loudness->true_peak > TRUE_PEAK_REVIEW_DBTP)
        out.add(Verdict::review, QStringLiteral("真峰值 %1 dBTP，高于 %2 dBTP")
                                     .arg(figure(m.loudness->true_peak), figure(TRUE_PEAK_REVIEW_DBTP)));
}

// How much of `s` lies inside any of `others`, in seconds.
double covered(const Stretch& s, const std::vector<Stretch>& others) {
    // Pairs that do not overlap would give a negative length and count 0. The sum is right only
    // while the stretches in `others` do not overlap one another.
    double total = 0.0;
    for (const Stretch& o : others)
        total += std::max(0.0, std::min(s.end, o.end) - std::max(s.start, o.start));
    return total;
}

// A black picture does not move either: a still stretch that is black is named once, as black.
void judge_stretches(const std::vector<Stretch>& stretches, const QString& what, double duration,
                     Verdicts& out, const std::vector<Stretch>& named_already = {}) {
    // The tiny allowance keeps a stretch of two seconds from being missed through floating-point
    // error. Coverage is taken from the whole stretch, not its inner part: a still picture from 10
    // to 20 is dropped when 9.5 of its seconds are black, but named when 8 are.
    for (const Stretch& s : stretches)
        if (inner_length(s, duration) >= STRETCH_REVIEW_SECONDS - 1e-6 &&
            covered(s, named_already) < 0.9 * s.length())
            out.add(Verdict::review,
                    QStringLiteral("第 %1–%2 秒%3").arg(seconds_text(s.start), seconds_text(s.end), what));
}

} // namespace

Judgement judge(const Measurement& m, const Expectation& expected) {
    Verdicts out;
    if (!m.ok()) {
        out.add(Verdict::fail, m.problem);
        return out.take();
    }
    if (!m.structure_problem.isEmpty())
        out.add(Verdict::fail, m.structure_problem);
    if (m.media_duration && m.duration > 0 &&
        std::abs(m.duration - *m.media_duration) > claimed_duration_tolerance(*m.media_duration))
        out.add(Verdict::fail,
                QStringLiteral("文件声明时长 %1 秒，实际媒体%2 %3 秒")
                    .arg(seconds_text(m.duration),
                         m.duration > *m.media_duration ? QStringLiteral("只有") : QStringLiteral("长达"),
                         seconds_text(*m.media_duration)));
    if (expected.duration && *expected.duration > 0) {
        const double off = m.duration - *expected.duration;
        if (std::abs(off) > DURATION_FAIL_SECONDS)
            out.add(Verdict::fail, QStringLiteral("时长比预期%1 %2 秒")
                                       .arg(off < 0 ? QStringLiteral("短") : QStringLiteral("长"),
                                            seconds_text(std::abs(off))));
    }
    if (m.video_codec.isEmpty())
        out.add(Verdict::fail, QStringLiteral("没有视频流"));
    else if (!expected.video_codec.isEmpty() && m.video_codec != expected.video_codec)
        out.add(Verdict::fail,
                QStringLiteral("视频编码为 %1，应为 %2").arg(m.video_codec, expected.video_codec));
    if (expected.width > 0 && !m.video_codec.isEmpty() &&
        (m.width != expected.width || m.height != expected.height))
        out.add(Verdict::fail, QStringLiteral("画面尺寸 %1×%2，应为 %3×%4")
                                   .arg(m.width)
                                   .arg(m.height)
                                   .arg(expected.width)
                                   .arg(expected.height));
    if (m.audio_codec.isEmpty())
        out.add(Verdict::fail, QStringLiteral("没有音频流"));
    else if (!expected.audio_codec.isEmpty() && m.audio_codec != expected.audio_codec)
        out.add(Verdict::fail,
                QStringLiteral("音频编码为 %1，应为 %2").arg(m.audio_codec, expected.audio_codec));
    if (m.structure_problem.isEmpty() && !m.index_first)
        out.add(Verdict::review, QStringLiteral("索引（moov）位于媒体数据之后，文件须全部下载后才能播放"));
    judge_loudness(m, expected, out);
    judge_stretches(m.black, QStringLiteral("黑场"), m.duration, out);
    judge_stretches(m.frozen, QStringLiteral("画面静止"), m.duration, out, m.black);
    judge_stretches(m.silent, QStringLiteral("无声"), m.duration, out);
    return out.take();
}

} // namespace qc
