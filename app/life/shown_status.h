#pragma once

#include "app/db/records.h"

#include <QDateTime>
#include <QString>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

// What a project's status says on screen and in the CLI's text. The store keeps its five status
// values; a project in `queue` is shown as what it really is: waiting for a worker (排队中),
// waiting for its start time (定时 22:00), paused (已暂停), left with failed episodes (有失败), or
// waiting for nobody until it is started (待开始).
namespace life {

enum class Shown { queued, scheduled, paused, failed, idle, running, ready, published, deleted, other };

struct ShownStatus {
    Shown kind = Shown::other;
    QString text;
    bool operator==(const ShownStatus&) const = default;
};

// What the project's row alone does not tell.
struct ShownFacts {
    // Some of its episodes failed (its last run ended with them, or broke off).
    bool failed_episodes = false;
    // Whether this process's work queue holds the project (waiting or running); none where that
    // cannot be known (the CLI beside another process's queue), which takes the stage's word.
    std::optional<bool> in_queue = std::nullopt;
    QDateTime now = QDateTime::currentDateTime();
};

ShownStatus shown_status(const db::Project& project, const ShownFacts& facts);

// Which projects have failed episodes, remembered with the project's row as it was read: episodes
// fail or recover within a run, whose end rewrites the row, so a project whose row is unchanged
// is not asked about again (a list polled every second asks only about rows that moved).
// Safe to share between threads.
class FailureMemo {
public:
    // The projects among `projects` with failed episodes; asks the store about the others.
    std::set<qint64> failed_among(const std::vector<const db::Project*>& projects);

private:
    struct Seen {
        QString updated_at;
        QString stage;
        bool failed = false;
    };
    std::mutex lock_;
    std::map<qint64, Seen> seen_;
};

// The shown status of every listed project, keyed by id; reads which of them have failed
// episodes from the store (only for those whose status could depend on it; through `memo` when
// given). `queued`: the ids this process's work queue holds, none where that cannot be known.
std::map<qint64, ShownStatus> shown_statuses(const std::vector<db::Project>& projects,
                                             const std::optional<std::set<qint64>>& queued,
                                             const QDateTime& now = QDateTime::currentDateTime(),
                                             FailureMemo* memo = nullptr);

// The episodes a project counts as done: those delivered now (a retried episode counts once,
// not once per run as done_episodes does), out of the files its last scan found (or the rows
// listed, when there are more of them).
struct EpisodeCount {
    qint64 done = 0;
    qint64 total = 0;
};
EpisodeCount episode_count(const db::Project& project, const std::vector<db::Episode>& episodes);
// "已完成 {done}/{total} 集".
QString episode_count_text(const EpisodeCount& count);

} // namespace life
