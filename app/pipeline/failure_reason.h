#pragma once

#include <QByteArray>
#include <QString>

namespace pipeline {

// Why a transcode failed, in a short sentence for the operator, from the tail of FFmpeg's
// standard error: a fixed sentence for the common causes (an unreadable source, no video stream,
// an encoder that cannot work, a full disk, an output folder that cannot be written), otherwise
// the last meaningful error line itself. Empty when the log says nothing useful.
QString failure_reason(const QByteArray& log);

} // namespace pipeline
