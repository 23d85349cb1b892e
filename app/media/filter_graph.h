#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// The filters of a transcode, kept apart from the rest of its command so that the steps after
// the command is built (loudness normalisation, the delivery check) can add to them.
namespace media {

// A further delivery made from the same decoded picture and sound: its own picture chain and
// watermark, ending in the labels its output maps ([video_label], [audio_label]).
struct SplitOutput {
    QString video;              // its picture's chain; may be empty
    QString watermark_position; // where the watermark goes on it; empty: none
    QString video_label;
    QString audio_label;
    // Branches that see what it delivers, as the master's do (empty: none); the sound's only when
    // the source has sound.
    QString picture_branch = {};
    QString sound_branch = {};
};

struct TranscodeFilters {
    // The picture's chain ("scale=…,pad=…", a frame-rate ceiling, the filing number); may be empty.
    QString video;
    // Where the watermark (the command's second input) is laid over the picture; empty: none.
    QString watermark_position;
    // Filters on the source's picture before the chain (hiding text burned into the source).
    QString source_picture;
    // The subtitle burned in, over the delivered picture after the watermark; empty: none.
    QString burn;
    // The sound's filter (loudness normalisation), delivered at 48 kHz; empty: the sound as it is.
    QString audio;
    // Branches that see what the transcode delivers without changing it: the delivered picture and
    // sound also go through these chains, each ending in a sink (the delivery check's analysis,
    // whose lines go to standard error). Both or neither: the sound's is left out when the source
    // has no sound (source_audio).
    QString picture_branch;
    QString sound_branch;
    // Whether the source has a sound track (the sound's branch needs one).
    bool source_audio = true;
    // Graphs of their own beside the delivery's, fed from the source's streams (the frames the
    // transcode decodes anyway); each ends in a named output that a side output maps.
    QStringList side_graphs;
    // The threads a complex graph's filters run on (0: FFmpeg's choice, every processor); a
    // simple graph runs on its stream's.
    int threads = 0;
    // Further deliveries: the decoded picture (and sound) is split between the master's chain and
    // each of theirs. Their outputs map their own labels.
    std::vector<SplitOutput> splits;
    // Whether the master delivery is made: without it the picture goes to the splits alone (and
    // the branches, which see the master's picture, are left out).
    bool master = true;
    bool branched() const { return !picture_branch.isEmpty(); }
};

// An option value for a filter inside a filter graph, escaped for both readings FFmpeg gives it:
// quoted for the filter's own options (so ":" "\" and blanks stay text), then "\" "'" "[" "]"
// "," ";" escaped for the graph. Control characters become blanks: drawtext would break a line
// on them, and nothing typed for one line may do that.
QString filter_value(const QString& text);

// The filter arguments for the command: "-vf" and "-af", or "-filter_complex" for a watermark,
// with branches or with splits (then the delivered streams are mapped by name).
QStringList filter_args(const TranscodeFilters& filters);

} // namespace media
