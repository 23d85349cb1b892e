#pragma once

#include <QMap>
#include <QString>
#include <array>
#include <optional>
#include <utility>

namespace db {
struct Episode;
}

// The one vocabulary of project and episode statuses: the values stored in the status columns
// and their display texts. Everything else (the client's colours, the CLI, the documents)
// looks statuses up here instead of spelling them.
namespace status {

enum class Project { queue, run, ready, pub, deleted };
enum class Episode { pending, run, done, failed };

// Status → the value stored in the status column. The only place these values are spelled.
inline constexpr std::array<std::pair<Project, const char*>, 5> PROJECT_KEYS = {{
    {Project::queue, "queue"},
    {Project::run, "run"},
    {Project::ready, "ready"},
    {Project::pub, "pub"},
    {Project::deleted, "deleted"},
}};

inline constexpr std::array<std::pair<Episode, const char*>, 4> EPISODE_KEYS = {{
    {Episode::pending, "pending"},
    {Episode::run, "run"},
    {Episode::done, "done"},
    {Episode::failed, "failed"},
}};

// The value stored in the status column.
QString key(Project status);
QString key(Episode status);

// The status a stored value names; none for a null or a value outside the vocabulary.
std::optional<Project> project_of(const std::optional<QString>& stored);
std::optional<Episode> episode_of(const std::optional<QString>& stored);

// Whether a stored value is exactly this status.
inline bool is(const std::optional<QString>& stored, Project status) {
    return project_of(stored) == status;
}
inline bool is(const std::optional<QString>& stored, Episode status) {
    return episode_of(stored) == status;
}

// Display texts by stored value, as the client and the documents list them.
const QMap<QString, QString>& project_texts(); // "queue" → "排队中", …
const QMap<QString, QString>& episode_texts(); // "pending" → "待处理", …

// The display text of a stored value, or the value itself when it has none.
QString project_text(const QString& stored);
QString episode_text(const QString& stored);

// Why a failed episode failed, as every face shows it: the stored reason, or the stage when none
// was stored, or "—"; empty for an episode that did not fail.
QString failure_text(const db::Episode& episode);

} // namespace status
