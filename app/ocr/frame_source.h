#pragma once

#include "app/ocr/ocr.h"

#include <QString>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>

// Where the engine's pictures come from: the subtitle band of each frame, in order, with its
// time. The engine samples it at 5 fps and uses the frames in between (when the source gives
// them) to put each line's start and end on the source's own frames.
namespace ocr {

struct BandFrame {
    double time = 0.0; // seconds from the start of the video
    cv::Mat bgr;       // the band only, 8-bit BGR; the source may reuse its buffer on the next call
};

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Frames per second this source delivers (the source's rate, or 5 when it samples itself).
    virtual double frame_rate() const = 0;
    // The next frame; false at the end of the video or on a failure (see failure()).
    virtual bool next(BandFrame& frame) = 0;
    // Empty while all is well and after a normal end; otherwise why the frames stopped.
    virtual QString failure() const = 0;
};

// The reading over frames from any source. `band` is what the source's frames show (it is only
// reported back); `duration` (seconds, 0 when unknown) serves the progress.
Result read_frames(FrameSource& source, const Band& band, bool band_found, double duration,
                   const Options& options);

// The band's frames are read at most this fast: a line's start and end still fall on frames
// 80 ms apart (well within what a cue's timing needs), and the decoder's side output, the pipe
// and the frames between samples cost half of what the 25 of most sources would.
inline constexpr double MOST_BAND_RATE = 12.5;

// How FFmpeg cuts the band out of a `width` x `height` picture: its filter chain (the band's rows
// at full width, frames at `rate` a second — the source's `frame_rate` within 5 and
// MOST_BAND_RATE —, then scaled down to 720 wide when wider) and the size of each raw BGR frame it
// delivers.
struct BandCut {
    QString filters;
    int width = 0;
    int height = 0;
    double rate = 5.0;
    qsizetype frame_bytes() const { return qsizetype(width) * height * 3; }
};
BandCut band_cut(const Band& band, int width, int height, double frame_rate);

// FFmpeg decodes `path` and writes the rows of `band` as raw BGR frames on its standard output,
// at `frame_rate` frames per second (rounded to whole frames of the source).
std::unique_ptr<FrameSource> open_ffmpeg_band(const QString& path, const Band& band, double frame_rate,
                                              std::function<bool()> stop);

// The subtitle band of a `width` x `height` video, found from samples of its first 30 seconds
// (FFmpeg decodes them); none when they show no subtitle-like text.
std::optional<Band> find_video_band(const QString& path, int width, int height,
                                    const std::function<bool()>& stop);

} // namespace ocr
