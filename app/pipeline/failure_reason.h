#pragma once

#include <QByteArray>
#include <QString>

namespace pipeline {

// Why a transcode failed, in a short sentence for the operator, from the tail of FFmpeg's
// standard error: a fixed sentence for the common causes (an unreadable source, no video stream,
// an encoder that cannot work, a full disk, an output folder that cannot be written), otherwise
// the last meaningful error line itself. Empty when the log says nothing useful.
QString failure_reason(const QByteArray& log);

// The transcode's inputs as given to FFmpeg, so that a failure to open one of them is told as
// what it is ("源文件是一个文件夹…", "水印图片无法读取…") instead of a guess from the message alone.
struct TranscodeInputs {
    QString source;
    QString watermark; // empty: none
};
QString failure_reason(const QByteArray& log, const TranscodeInputs& inputs);

} // namespace pipeline
