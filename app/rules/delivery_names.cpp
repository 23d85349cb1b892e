#include "app/rules/delivery_names.h"

#include "app/db/setting_keys.h"
#include "app/rules/episode_numbers.h"
#include "app/rules/output_folder.h"

namespace rules {

Naming naming_of(const db::Settings& settings) {
    return settings.value(db::key::output_naming) == QLatin1String("episode") ? Naming::episode
                                                                              : Naming::source;
}

QString episode_file_name(const QString& project_name, qint64 n) {
    return QStringLiteral("%1 - 第%2集.mp4").arg(output_folder_name(project_name)).arg(n);
}

QString fresh_output_name(const QString& project_name, const QString& source_name, Naming naming) {
    // A file without an episode number (花絮.mp4) is no numbered episode: it keeps its name
    // rather than take "第N集" from its place in the order.
    if (const auto number = episode_number(source_name); naming == Naming::episode && number)
        return episode_file_name(project_name, *number);
    return output_file_name(source_name);
}

QString episode_output_name(const QString& project_name, const db::Episode& episode, Naming naming) {
    if (!(episode.status == status::Episode::done))
        return fresh_output_name(project_name, episode.src_name, naming);
    // Only a plain file name is taken from the store: a folder in it would lead out of the
    // project's output folder.
    const QString recorded = episode.out_name.value_or(QString());
    if (plain_file_name(recorded))
        return recorded;
    return output_file_name(episode.src_name);
}

bool plain_file_name(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           name != QLatin1String(".") && name != QLatin1String("..");
}

QString with_suffix(const QString& video_name, const QString& suffix) {
    // The last dot alone counts: "a.b.mp4" with ".srt" gives "a.b.srt". A name without a dot just
    // gets the suffix appended, and the suffix must bring its own dot.
    const qsizetype dot = video_name.lastIndexOf(QLatin1Char('.'));
    return (dot < 0 ? video_name : video_name.left(dot)) + suffix;
}

QString output_name_key(const QString& name) {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return name.toCaseFolded();
#else
    return name;
#endif
}

} // namespace rules
