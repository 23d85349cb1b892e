#include "app/life/shown_status.h"

#include "app/db/episode_facts.h"
#include "app/life/stages.h"
#include "app/rules/start_time.h"

#include <algorithm>

namespace life {
namespace {

using status::Project;

bool broke_off_stage(const QString& stage) {
    static const QString prefix = stage::broke_off(QString());
    return stage.startsWith(prefix) || stage == stage::NO_SOURCES;
}

ShownStatus of(Shown kind) {
    switch (kind) {
    case Shown::queued:
        return {kind, QStringLiteral("排队中")};
    case Shown::paused:
        return {kind, QStringLiteral("已暂停")};
    case Shown::failed:
        return {kind, QStringLiteral("有失败")};
    case Shown::idle:
        return {kind, QStringLiteral("待开始")};
    default:
        break;
    }
    return {kind, {}};
}

// The queued project as what it is; none when its status is not `queue`.
ShownStatus queued_status(const db::Project& p, const ShownFacts& facts) {
    if (const auto when = rules::read_start_at(p.start_at))
        return {Shown::scheduled, rules::start_at_label(*when, facts.now)};
    if (facts.in_queue.value_or(false))
        return of(Shown::queued);
    const QString stage = p.current_stage.value_or(QString());
    if (stage == stage::PAUSED)
        return of(Shown::paused);
    if (facts.failed_episodes || broke_off_stage(stage))
        return of(Shown::failed);
    // Known to be in no queue: nothing runs it until the operator starts it.
    return of(facts.in_queue ? Shown::idle : Shown::queued);
}

// Whether a queued project's shown status may hang on its failed episodes.
bool needs_failures(const db::Project& p, const std::optional<std::set<qint64>>& queued) {
    if (p.status != Project::queue || rules::read_start_at(p.start_at))
        return false;
    if (queued && queued->count(p.id))
        return false;
    return p.current_stage.value_or(QString()) != stage::PAUSED;
}

} // namespace

ShownStatus shown_status(const db::Project& p, const ShownFacts& facts) {
    const auto known = p.status.known();
    if (!known)
        return {Shown::other, status::text(p.status)};
    switch (*known) {
    case Project::queue:
        return queued_status(p, facts);
    case Project::run:
        return {Shown::running, status::text(Project::run)};
    case Project::ready:
        return {Shown::ready, status::text(Project::ready)};
    case Project::pub:
        return {Shown::published, status::text(Project::pub)};
    case Project::deleted:
        break;
    }
    return {Shown::deleted, status::text(Project::deleted)};
}

std::set<qint64> FailureMemo::failed_among(const std::vector<const db::Project*>& projects) {
    std::vector<qint64> unknown;
    std::set<qint64> failed;
    {
        std::lock_guard guard(lock_);
        for (const db::Project* p : projects) {
            const auto seen = seen_.find(p->id);
            if (seen != seen_.end() && seen->second.updated_at == p->updated_at.value_or(QString()) &&
                seen->second.stage == p->current_stage.value_or(QString())) {
                if (seen->second.failed)
                    failed.insert(p->id);
            } else {
                unknown.push_back(p->id);
            }
        }
    }
    if (unknown.empty())
        return failed;
    // Asked outside the lock: another reader may ask the same at once, which costs a read only.
    const std::set<qint64> found = db::with_failed_episodes(unknown);
    const std::set<qint64> asked(unknown.begin(), unknown.end());
    std::lock_guard guard(lock_);
    for (const db::Project* p : projects) {
        if (!asked.count(p->id))
            continue;
        const bool has = found.count(p->id) > 0;
        seen_[p->id] = {p->updated_at.value_or(QString()), p->current_stage.value_or(QString()), has};
        if (has)
            failed.insert(p->id);
    }
    return failed;
}

std::map<qint64, ShownStatus> shown_statuses(const std::vector<db::Project>& projects,
                                             const std::optional<std::set<qint64>>& queued,
                                             const QDateTime& now, FailureMemo* memo) {
    std::vector<const db::Project*> asked;
    for (const db::Project& p : projects)
        if (needs_failures(p, queued))
            asked.push_back(&p);
    std::set<qint64> failed;
    if (memo)
        failed = memo->failed_among(asked);
    else if (!asked.empty()) {
        std::vector<qint64> ids;
        for (const db::Project* p : asked)
            ids.push_back(p->id);
        failed = db::with_failed_episodes(ids);
    }
    std::map<qint64, ShownStatus> out;
    for (const db::Project& p : projects) {
        ShownFacts facts{.failed_episodes = failed.count(p.id) > 0, .now = now};
        if (queued)
            facts.in_queue = queued->count(p.id) > 0;
        out.emplace(p.id, shown_status(p, facts));
    }
    return out;
}

EpisodeCount episode_count(const db::Project& p, const std::vector<db::Episode>& episodes) {
    const auto done = std::count_if(episodes.begin(), episodes.end(),
                                    [](const db::Episode& e) { return e.status == status::Episode::done; });
    return {qint64(done), std::max(p.total_episodes.value_or(0), qint64(episodes.size()))};
}

QString episode_count_text(const EpisodeCount& count) {
    return QStringLiteral("已完成 %1/%2 集").arg(count.done).arg(count.total);
}

} // namespace life
