#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

// The burned-in subtitle reader: finds the subtitle band of a video, follows when each line
// appears and goes, reads it with the prepared PP-OCRv4 models and writes an SRT.
//
// How a caller uses it:
//   ocr::Options options;              // band found from the first samples unless given
//   options.progress = …; options.stop = …;
//   const ocr::Result result = ocr::read_video(path, options);   // throws ocr::OcrError
//   ocr::write_outputs(result, out_folder, stem);                // {stem}.srt, {stem}.ocr.json
// A step that rides on the transcode gives read_frames() a FrameSource of its own
// (frame_source.h) instead of letting read_video() start an FFmpeg child. The second reader
// (a vision model) plugs in as Options::second_reader.
namespace ocr {

// A failure the operator must see (missing or damaged model file, unreadable video): the
// message is Simplified Chinese and names the file.
class OcrError : public std::runtime_error {
public:
    explicit OcrError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// Rows of the picture that hold the subtitles, as fractions of its height (0 top, 1 bottom).
struct Band {
    double top = 0.0;
    double bottom = 1.0;
};
// "70-90": the band from 70 % to 90 % of the height. None for anything else.
std::optional<Band> parse_band(const QString& text);

enum class Reader { local, second };

class RecognizerShelf;
// A shelf of up to `most` recognizers that readings one after another share (a run's episodes):
// their networks are loaded once. Freed with the last reading that holds it.
std::shared_ptr<RecognizerShelf> recognizer_shelf(size_t most);

struct Cue {
    double start = 0.0; // seconds from the start of the video
    double end = 0.0;
    QStringList lines;       // top to bottom; a two-line subtitle is one cue with two lines
    double confidence = 0.0; // 0–1: the local reading's certainty (lowest character probability)
    Reader reader = Reader::local;
};

// Asked for each line of a cue whose confidence is below Options::second_reader_below: the line's
// crop as PNG bytes and the local reading; returns its own reading, or none. Its answer is taken
// only where it is a plausible line (see accept_second_reading); it runs on the engine's thread.
using SecondReader = std::function<std::optional<QString>(const QByteArray& png, const QString& local_text)>;

struct Options {
    std::optional<Band> band; // none: found from the first samples
    SecondReader second_reader;
    double second_reader_below = 0.7;
    int threads = 0; // recognition threads, one network each; 0: half the logical processors
    std::function<void(double fraction)> progress;
    std::function<bool()> stop;
    QString models_dir;                           // empty: located (see model_files.h)
    std::shared_ptr<RecognizerShelf> recognizers; // none: the reading loads its own
};

struct Result {
    std::vector<Cue> cues;
    Band band;
    bool band_found = false; // found from the samples, not given
    double duration = 0.0;   // seconds of video read
    bool stopped = false;    // Options::stop ended the reading early: no cue is kept
};

// Reads a video file's burned-in subtitles (FFmpeg decodes the band). Throws OcrError when a
// model file is missing or damaged or the video cannot be decoded.
Result read_video(const QString& path, const Options& options);

// The cues of `result` as seen from `from` seconds on for `length` seconds (0: to the end): times
// made relative to `from`, cues outside dropped, those across an edge cut at it. For a reading
// of a whole source whose delivery is cut.
Result within(Result result, double from, double length);

// The second reader's answer is taken only where the local mask saw text and the answer is a
// plausible reading of the same line: not empty, printable, of a length close to the local
// reading's, sharing enough of its characters when the local reading was not hopeless.
bool accept_second_reading(const QString& local_text, double local_confidence, const QString& answer,
                           bool mask_saw_text);

// `{stem}.srt` (the plain SubRip form of an extracted subtitle: nothing marked) and
// `{stem}.ocr.json` (each cue's timing, text, confidence and reader) in `folder`, each written
// whole. Returns the two paths; throws OcrError when one cannot be written.
struct Written {
    QString srt;
    QString json;
};
Written write_outputs(const Result& result, const QString& folder, const QString& stem);

} // namespace ocr
