#pragma once

#include <QString>
#include <QStringList>

// The candidate frames' branch of a transcode: the frames the transcode decodes anyway (after the
// head cut) are also sampled at a low rate; of every few samples FFmpeg's thumbnail filter keeps
// the one closest to their average (the representative one, not a frame caught in a change); those
// are measured (signalstats, blurdetect at one size for every source, the scene score of scdet)
// and written as JPEG images at the candidates' size into a folder of their own, with the
// measurements beside them.
namespace covers {

// The episodes whose frames are candidates: the first few.
inline constexpr int CANDIDATE_EPISODES = 3;
// Candidates offered to the operator.
inline constexpr int CANDIDATES_KEPT = 8;

struct CandidateBranch {
    QString graph;       // a filter graph of its own, from the source's first picture stream
    QStringList outputs; // the side output that writes its frames
};

// The branch writing into `folder` (which must exist) for a source whose transcode lasts
// `seconds` (0: unknown); `end`: where the transcode stops reading (0: at the source's end).
// A long source is sampled more sparsely, so that an episode gives a few dozen frames whatever
// its length and the thumbnail filter never holds more than a few frames.
CandidateBranch candidate_branch(const QString& folder, double seconds, double end);

// The measurements' file in a branch's folder, and the image of frame `frame` (from 0).
QString scores_file(const QString& folder);
QString frame_file(const QString& folder, int frame);

// Whether the FFmpeg in use has every filter the branch needs (FFmpeg 5.1 or later); asked once
// per program. Without them no transcode carries the branch.
bool branch_supported();

} // namespace covers
