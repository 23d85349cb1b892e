#include "app/db/status.h"

#include "app/db/records.h"
#include "app/display_text.h"

namespace status {

namespace {

template <class Status, std::size_t N>
QString key_in(const std::array<std::pair<Status, const char*>, N>& keys, Status status) {
    for (const auto& [s, k] : keys)
        if (s == status)
            return QString::fromLatin1(k);
    return {};
}

template <class Status, std::size_t N>
std::optional<Status> status_in(const std::array<std::pair<Status, const char*>, N>& keys,
                                const std::optional<QString>& stored) {
    if (!stored)
        return std::nullopt;
    for (const auto& [s, k] : keys)
        if (*stored == QLatin1String(k))
            return s;
    return std::nullopt;
}

} // namespace

QString key(Project status) {
    return key_in(PROJECT_KEYS, status);
}

QString key(Episode status) {
    return key_in(EPISODE_KEYS, status);
}

std::optional<Project> project_of(const std::optional<QString>& stored) {
    return status_in(PROJECT_KEYS, stored);
}

std::optional<Episode> episode_of(const std::optional<QString>& stored) {
    return status_in(EPISODE_KEYS, stored);
}

const QMap<QString, QString>& project_texts() {
    static const QMap<QString, QString> texts = {
        {key(Project::queue), QStringLiteral("排队中")},   {key(Project::run), QStringLiteral("处理中")},
        {key(Project::ready), QStringLiteral("待发布")},   {key(Project::pub), QStringLiteral("已发布")},
        {key(Project::deleted), QStringLiteral("已删除")},
    };
    return texts;
}

const QMap<QString, QString>& episode_texts() {
    static const QMap<QString, QString> texts = {
        {key(Episode::pending), QStringLiteral("待处理")},
        {key(Episode::run), QStringLiteral("处理中")},
        {key(Episode::done), QStringLiteral("已完成")},
        {key(Episode::failed), QStringLiteral("失败")},
    };
    return texts;
}

QString project_text(const QString& stored) {
    return project_texts().value(stored, stored);
}

QString episode_text(const QString& stored) {
    return episode_texts().value(stored, stored);
}

QString failure_text(const db::Episode& episode) {
    if (!is(episode.status, Episode::failed))
        return {};
    const QString reason = episode.error.value_or(QString()).trimmed();
    return reason.isEmpty() ? display::or_dash(episode.stage) : reason;
}

} // namespace status
