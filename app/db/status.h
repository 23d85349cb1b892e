#pragma once

#include <QString>
#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace db {
struct Episode;
}

// The one vocabulary of project and episode statuses: the values stored in the status columns
// and their display texts. Rows carry a status as its type; the stored text appears only where a
// row is read or written, and the display text only where it is shown.
namespace status {

enum class Project { queue, run, ready, pub, deleted };
enum class Episode { pending, run, done, failed };

// Status → the value stored in the status column and its display text. The only place these
// are spelled.
struct ProjectWords {
    Project status;
    const char* key;
    const char* text;
};
struct EpisodeWords {
    Episode status;
    const char* key;
    const char* text;
};
inline constexpr std::array<ProjectWords, 5> PROJECT_WORDS = {{
    {Project::queue, "queue", "排队中"},
    {Project::run, "run", "处理中"},
    {Project::ready, "ready", "待发布"},
    {Project::pub, "pub", "已发布"},
    {Project::deleted, "deleted", "已删除"},
}};
inline constexpr std::array<EpisodeWords, 4> EPISODE_WORDS = {{
    {Episode::pending, "pending", "待处理"},
    {Episode::run, "run", "处理中"},
    {Episode::done, "done", "已完成"},
    {Episode::failed, "failed", "失败"},
}};

// The value stored in the status column.
QString key(Project status);
QString key(Episode status);
// The display text ("待发布", "失败", …).
QString text(Project status);
QString text(Episode status);

// The status a stored value names; none for a value outside the vocabulary.
std::optional<Project> project_of(const QString& stored);
std::optional<Episode> episode_of(const QString& stored);

// A status column as a row holds it: null, one of the vocabulary, or a text outside it (a store
// written by something else), which is kept only so that it can still be shown as it stands.
template <class Status> class Stored {
public:
    Stored() = default;
    Stored(Status status) : known_(status) {}
    // The column's value as read from the store.
    static Stored read(const std::optional<QString>& value);

    bool is_null() const { return !known_ && !other_; }
    // The status, when the value is one of the vocabulary.
    std::optional<Status> known() const { return known_; }
    // The value as stored: the status's key, the foreign text, or none for a null.
    std::optional<QString> stored() const;

    bool operator==(Status status) const { return known_ == status; }
    bool operator==(const Stored& other) const = default;

private:
    std::optional<Status> known_;
    std::optional<QString> other_;
};

// The display text of a stored status: its text, a foreign value as it stands, empty for null.
QString text(const Stored<Project>& status);
QString text(const Stored<Episode>& status);

// Why a failed episode failed, as every face shows it: the stored reason, or the stage when none
// was stored, or "—"; empty for an episode that did not fail.
QString failure_text(const db::Episode& episode);
// What every face shows beside an episode: why it failed, or for a delivered one what went wrong
// beside its delivery (a subtitle that could not be translated); empty when nothing did.
QString reason_text(const db::Episode& episode);

// The subtitle of an episode, as every face shows it: "识别" when it was read from the picture,
// "有" when it came from the source's subtitle stream, "无" without one.
QString subtitle_text(const db::Episode& episode);
// The episodes whose subtitle read from the picture kept uncertain cues, in order: "第 2 集 3 条、
// 第 5 集 1 条"; empty when none did.
QString uncertain_text(const std::vector<db::Episode>& episodes);

} // namespace status
