#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

// What an MP4 file's own structure says about it, read from its boxes without starting a tool:
// enough to tell a delivery from garbage, a cut-short file or one whose index sits at its end.
namespace media {

// What the index says about a track: its codec (as FFmpeg names it: "h264", "aac"…, or the
// sample entry's own four letters when unknown), and the facts of its kind.
struct Mp4Track {
    QString codec;
    int width = 0; // a picture's
    int height = 0;
    double fps = 0.0;    // a picture's average frame rate, from its sample table
    int sample_rate = 0; // a sound's
    int channels = 0;
};

// A track as the index lists it: its handler ("vide", "soun", "sbtl"…), its first sample entry's
// four letters, and for a picture its average frame rate (0 when its timing does not read).
struct Mp4TrackEntry {
    QByteArray handler;
    QByteArray entry;
    double fps = 0.0;
};

struct Mp4Layout {
    // Why the file is no MP4 delivery ("文件不是有效的 MP4"…); empty when its structure holds.
    QString problem;
    bool has_video = false;
    bool has_audio = false;
    std::optional<Mp4Track> video; // the first track of each kind, when its sample entry reads
    std::optional<Mp4Track> audio;
    std::vector<Mp4TrackEntry> tracks; // every track, in the index's order
    // seconds, from the movie header, to the microsecond (rounded half away from zero, as FFmpeg reads it)
    double duration = 0.0;
    bool cover_art = false;   // the metadata outside the tracks holds a picture (covr)
    bool fragmented = false;  // the index announces fragments (mvex): the header's length is not the whole
    bool index_first = false; // the index (moov) comes before the media data (mdat)
    qint64 media_bytes = 0;   // the media data's size
    qint64 file_bytes = 0;
    bool ok() const { return problem.isEmpty(); }
};

// Reads the top-level boxes (ftyp, moov, mdat) and, inside the index, the movie header and each
// track's handler, media header and sample description and timing. A box that runs past the end of the file,
// a missing ftyp, moov or mdat, or an index larger than any real one is a problem. Never throws.
Mp4Layout read_mp4_layout(const QString& path);

// The same from the bytes of a whole file (tests and the fuzzer).
Mp4Layout mp4_layout_of(const QByteArray& bytes);

} // namespace media
