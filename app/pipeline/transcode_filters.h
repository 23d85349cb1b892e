#pragma once

#include <QString>
#include <QStringList>

// The filters of a transcode, kept apart from the rest of its command so that the steps after
// the command is built (loudness normalisation, the delivery check) can add to them.
namespace pipeline {

struct TranscodeFilters {
    // The picture's chain ("scale=…,pad=…", a frame-rate ceiling, the filing number); may be empty.
    QString video;
    // Where the watermark (the command's second input) is laid over the picture; empty: none.
    QString watermark_position;
    // The sound's filter (loudness normalisation), delivered at 48 kHz; empty: the sound as it is.
    QString audio;
    // With the delivery check's analysis branches: the frames the transcode encodes also go, sampled
    // down, through the analysis filters (their lines go to standard error, see qc::AnalysisLines).
    bool analysis = false;
    // Whether the source has a sound track (the sound's branch needs one).
    bool source_audio = true;
};

// The filter arguments for the command: "-vf" and "-af", or "-filter_complex" for a watermark or
// with analysis branches (then the delivered streams are mapped by name).
QStringList filter_args(const TranscodeFilters& filters);

} // namespace pipeline
