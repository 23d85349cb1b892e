#include "app/db/status.h"

#include "app/db/records.h"
#include "app/display_text.h"

#include <QStringList>

namespace status {

namespace {

template <class Words, class Status> const auto& words_of(const Words& table, Status status) {
    for (const auto& words : table)
        if (words.status == status)
            return words;
    return table.front(); // every enumerator has its row
}

template <class Status, class Words>
std::optional<Status> status_in(const Words& table, const QString& stored) {
    for (const auto& words : table)
        if (stored == QLatin1String(words.key))
            return words.status;
    return std::nullopt;
}

// The unused pointer only selects the overload: Stored::read() is a template, and C++ cannot
// overload on the return type alone.
std::optional<Project> parse(const QString& stored, Project*) {
    return project_of(stored);
}
std::optional<Episode> parse(const QString& stored, Episode*) {
    return episode_of(stored);
}

template <class Status> QString text_of(const Stored<Status>& status) {
    if (const auto known = status.known())
        return text(*known);
    return status.stored().value_or(QString());
}

} // namespace

QString key(Project status) {
    return QString::fromLatin1(words_of(PROJECT_WORDS, status).key);
}

QString key(Episode status) {
    return QString::fromLatin1(words_of(EPISODE_WORDS, status).key);
}

QString text(Project status) {
    return QString::fromUtf8(words_of(PROJECT_WORDS, status).text);
}

QString text(Episode status) {
    return QString::fromUtf8(words_of(EPISODE_WORDS, status).text);
}

std::optional<Project> project_of(const QString& stored) {
    return status_in<Project>(PROJECT_WORDS, stored);
}

std::optional<Episode> episode_of(const QString& stored) {
    return status_in<Episode>(EPISODE_WORDS, stored);
}

template <class Status> Stored<Status> Stored<Status>::read(const std::optional<QString>& value) {
    Stored out;
    if (!value)
        return out;
    out.known_ = parse(*value, static_cast<Status*>(nullptr));
    // At most one of known_ and other_ is set. "run" fills known_; an unlisted text, even an empty
    // one, fills other_ and so is not null.
    if (!out.known_)
        out.other_ = *value;
    return out;
}

template <class Status> std::optional<QString> Stored<Status>::stored() const {
    if (known_)
        return key(*known_);
    return other_;
}

// The member templates are defined in this file, so other files can link only against the types
// instantiated here.
template class Stored<Project>;
template class Stored<Episode>;

QString text(const Stored<Project>& status) {
    return text_of(status);
}

QString text(const Stored<Episode>& status) {
    return text_of(status);
}

QString failure_text(const db::Episode& episode) {
    if (!(episode.status == Episode::failed))
        return {};
    const QString reason = episode.error.value_or(QString()).trimmed();
    // A reason of nothing but spaces is empty after trimming, so the stage is shown instead.
    return reason.isEmpty() ? display::or_dash(episode.stage) : reason;
}

QString reason_text(const db::Episode& episode) {
    if (episode.status == Episode::failed)
        return failure_text(episode);
    // Unlike a failure, this has no fallback to the stage: without an error text the result is
    // empty.
    return episode.error.value_or(QString()).trimmed();
}

namespace {
bool read_from_picture(const db::Episode& episode) {
    return episode.has_subtitle.value_or(0) != 0 &&
           episode.subtitle_from.value_or(QString()) == QLatin1String("picture");
}
} // namespace

QString subtitle_text(const db::Episode& episode) {
    if (episode.has_subtitle.value_or(0) == 0)
        return QStringLiteral("无");
    return read_from_picture(episode) ? QStringLiteral("识别") : QStringLiteral("有");
}

QString uncertain_text(const std::vector<db::Episode>& episodes) {
    QStringList parts;
    for (const db::Episode& e : episodes)
        if (read_from_picture(e) && e.ocr_uncertain.value_or(0) > 0)
            parts << QStringLiteral("第 %1 集 %2 条").arg(e.idx).arg(e.ocr_uncertain.value_or(0));
    return parts.join(QStringLiteral("、"));
}

} // namespace status
