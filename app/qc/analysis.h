#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <mutex>

// The delivery check's analysis filters and the lines they write. The same filters run as a pass
// of their own over a delivered file, or as branches of the transcode's filter graph, where they
// see the frames the transcode encodes without decoding the written file again.
namespace qc {

// The picture's chain: ten frames a second (the stretches that matter last seconds), sampled
// down to at most 180 pixels wide (black and frozen pictures are told apart as well on a small
// share of the pixels, at a fraction of the cost), then blackdetect and freezedetect.
// `tag` names its filters ("blackdetect@p1"), so that the lines of several branches in one
// transcode (a delivery under a profile beside the master's) can be told apart; empty: unnamed.
QString picture_analysis(const QString& tag = {});
// The sound's chain: ebur128 with true peak (its per-frame lines at the verbose level, so that
// only the summary reaches an info log), then silencedetect.
QString sound_analysis(const QString& tag = {});

// Keeps, from FFmpeg's standard error as it arrives in chunks of any size, the lines the
// analysis filters write (what read_analysis_log reads), and drops the rest, so that a chatty
// transcode costs no memory here. Safe to feed from one thread while another reads.
class AnalysisLines {
public:
    // `tag`: only the lines of the filters named with it (picture_analysis); empty: only those of
    // unnamed filters.
    explicit AnalysisLines(QByteArray tag = {}) : tag_(std::move(tag)) {}
    // More than this is no analysis a file of any length gives: what comes after is dropped.
    static constexpr qsizetype LIMIT = 8 * 1024 * 1024;

    void add(QByteArrayView bytes);
    // The kept lines, each ending in a line break.
    QByteArray lines() const;

private:
    void take_line(QByteArrayView line);

    mutable std::mutex lock_;
    QByteArray pending_;    // the start of a line whose end has not arrived
    bool overlong_ = false; // inside a line too long to be one of ours: dropped up to its end
    bool in_summary_ = false;
    QByteArray kept_;
    QByteArray tag_;
};

} // namespace qc
