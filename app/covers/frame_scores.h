#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>
#include <vector>

// What the candidate branch of a transcode measured on each frame it kept, and which of those
// frames are worth showing as a cover: not black or washed out, with contrast, sharp, and not
// caught in a cut. The measurements are FFmpeg's (signalstats, blurdetect, scdet), printed by its
// metadata filter; this reads them and judges.
namespace covers {

struct FrameScore {
    int frame = 0;              // the frame's place among those written, from 0
    double seconds = 0.0;       // on the transcode's timeline (after the head cut)
    double brightness = 0.0;    // mean luma, 8-bit limited range (16 black, 235 white)
    double low = 0.0;           // luma's 10th percentile
    double high = 0.0;          // luma's 90th percentile
    double saturation = 0.0;    // mean saturation
    std::optional<double> blur; // mean edge width at a short side of 540; none: no edges at all
    double scene = 0.0;         // change from the frame sampled before it, 0–100
};

// The frames of a metadata print ("frame:N pts:P pts_time:T" then "key=value" lines), in order;
// a frame without its measurements, or a block that cannot be read, is left out.
std::vector<FrameScore> read_frame_scores(QByteArrayView text);

// Why a frame is no cover ("画面过暗"…), or empty when it could be one.
QString unusable_reason(const FrameScore& frame);
bool usable(const FrameScore& frame);
// How good a usable frame is, 0–1: sharpness first, then contrast, exposure and colour, less for
// a frame just after a cut; 0 for an unusable one.
double merit(const FrameScore& frame);

// A frame that may be offered: where it came from and how good it is.
struct Candidate {
    qint64 episode = 0;
    double seconds = 0.0; // on the source's timeline
    double merit = 0.0;
    QString file; // where the image is now
};

// The best `count` of `pool`, best first, spread out: a frame closer than `gap` seconds to a
// better one of the same episode comes only when nothing else is left.
std::vector<Candidate> choose(std::vector<Candidate> pool, int count, double gap = 6.0);

} // namespace covers
