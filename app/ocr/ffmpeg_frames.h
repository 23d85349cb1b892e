#pragma once

#include "app/ocr/frame_source.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// An FFmpeg child that decodes a video through a filter chain and writes raw BGR frames of a
// known size on its standard output, read frame by frame as they come.
namespace ocr {

struct FramesRequest {
    QString path;
    QString filters; // the -vf chain; it must end at `width` x `height` and `rate`
    int width = 0;
    int height = 0;
    double rate = 5.0;  // frames per second the chain delivers
    double limit = 0.0; // seconds of video to read; 0: all
    std::function<bool()> stop;
    // Only the frames others refer to are decoded (a sample of the picture, not every frame).
    bool references_only = false;
};

std::unique_ptr<FrameSource> open_ffmpeg_frames(const FramesRequest& request);

} // namespace ocr
