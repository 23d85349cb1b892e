#include "app/qc/analysis.h"

#include "app/qc/measure.h"

#include <optional>

namespace qc {
namespace {

// No line a filter writes is longer; a longer one is someone else's.
constexpr qsizetype MAX_LINE = 4096;

// The tag of the analysis filter that wrote the line ("p1" of "[ebur128@p1 @ 0x…]", empty for an
// unnamed one); none when no analysis filter did.
std::optional<QByteArrayView> writer_tag(QByteArrayView line) {
    for (const char* name :
         {"[blackdetect", "[freezedetect", "[silencedetect", "[ebur128", "[Parsed_blackdetect",
          "[Parsed_freezedetect", "[Parsed_silencedetect", "[Parsed_ebur128"}) {
        const qsizetype at = line.indexOf(QByteArrayView(name));
        if (at < 0)
            continue;
        QByteArrayView token = line.sliced(at + 1);
        if (const qsizetype end = token.indexOf(' '); end >= 0)
            token = token.first(end);
        const qsizetype mark = token.indexOf('@');
        return mark < 0 ? QByteArrayView() : token.sliced(mark + 1);
    }
    return std::nullopt;
}

// "blackdetect" or "blackdetect@p1".
QString named(const char* filter, const QString& tag) {
    return tag.isEmpty() ? QLatin1String(filter) : QLatin1String(filter) + QLatin1Char('@') + tag;
}

} // namespace

QString picture_analysis(const QString& tag) {
    return QStringLiteral("fps=10,scale=w='min(iw,180)':h=-2:flags=neighbor,%2=d=%1,%3=d=%1")
        .arg(LISTED_STRETCH_SECONDS)
        .arg(named("blackdetect", tag), named("freezedetect", tag));
}

QString sound_analysis(const QString& tag) {
    return QStringLiteral("%2=peak=true:framelog=verbose,%3=d=%1")
        .arg(LISTED_STRETCH_SECONDS)
        .arg(named("ebur128", tag), named("silencedetect", tag));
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
    const std::optional<QByteArrayView> writer = writer_tag(line);
    const bool ours = writer && *writer == QByteArrayView(tag_);
    bool keep = in_summary_ || ours;
    if (ours && line.contains(QByteArrayView("ebur128")) && line.contains(QByteArrayView("Summary:"))) {
        in_summary_ = true;
    } else if (in_summary_ && line.contains(QByteArrayView("Peak:"))) {
        in_summary_ = false;
    }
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
