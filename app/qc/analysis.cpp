/*
 * Builds the FFmpeg filter chains for picture and sound checks and collects the log lines those
 * filters write. add() takes output in chunks of any size, joins them into lines and passes each
 * finished line to take_line(), which keeps the relevant ones up to a size limit. lines() may be
 * called meanwhile from another thread, as both take the same lock.
 */
#include "app/qc/analysis.h"

#include "app/qc/measure.h"

namespace qc {
namespace {

// No line a filter writes is longer; a longer one is someone else's.
constexpr qsizetype MAX_LINE = 4096;

bool filter_line(QByteArrayView line) {
    for (const char* name : {"[blackdetect", "[freezedetect", "[silencedetect", "[Parsed_blackdetect",
                             "[Parsed_freezedetect", "[Parsed_silencedetect"})
        if (line.contains(QByteArrayView(name)))
            return true;
    return false;
}

} // namespace

QString picture_analysis() {
    // Ten small frames a second keep the analysis cheap. min() avoids enlarging narrow pictures,
    // and -2 keeps the proportions with an even height. The single arg() fills both %1 places.
    return QStringLiteral(
               "fps=10,scale=w='min(iw,180)':h=-2:flags=neighbor,blackdetect=d=%1,freezedetect=d=%1")
        .arg(LISTED_STRETCH_SECONDS);
}

QString sound_analysis() {
    return QStringLiteral("ebur128=peak=true:framelog=verbose,silencedetect=d=%1")
        .arg(LISTED_STRETCH_SECONDS);
}

void AnalysisLines::add(QByteArrayView bytes) {
    std::lock_guard guard(lock_);
    while (!bytes.isEmpty()) {
        const qsizetype end = bytes.indexOf('\n');
        const QByteArrayView piece = end < 0 ? bytes : bytes.first(end);
        if (!overlong_) {
            pending_ += piece;
            if (pending_.size() > MAX_LINE) {
                pending_.clear();
                // The rest of an overlong line is skipped until its line break, which clears the
                // flag, so memory stays bounded even without line breaks.
                overlong_ = true;
            }
        }
        if (end < 0)
            return;
        // Chunks "ab" and "c\n" arrive here as the one line "abc".
        if (!std::exchange(overlong_, false))
            take_line(pending_);
        pending_.clear();
        bytes = bytes.sliced(end + 1);
    }
}

void AnalysisLines::take_line(QByteArrayView line) {
    // ebur128's summary is one message over many lines; only its first names the filter.
    bool keep = in_summary_ || filter_line(line);
    if (line.contains(QByteArrayView("ebur128")) && line.contains(QByteArrayView("Summary:"))) {
        in_summary_ = true;
        keep = true;
    } else if (in_summary_ && line.contains(QByteArrayView("Peak:"))) {
        // `keep` was set before this point, so the closing "Peak:" line is itself still kept.
        in_summary_ = false;
    }
    // The strict comparison leaves room for the line break, so kept_ never grows past LIMIT.
    if (keep && kept_.size() + line.size() < LIMIT) {
        kept_ += line;
        kept_ += '\n';
    }
}

QByteArray AnalysisLines::lines() const {
    std::lock_guard guard(lock_);
    // A last line without its line break counts too.
    if (!overlong_ && !pending_.isEmpty()) {
        // The unfinished line is judged on a copy, because add() may still extend it; taking it
        // here would change the summary state and store the line twice.
        AnalysisLines copy;
        copy.in_summary_ = in_summary_;
        copy.take_line(pending_);
        return kept_ + copy.kept_;
    }
    return kept_;
}

} // namespace qc
