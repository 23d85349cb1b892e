#include "app/pipeline/lanes.h"

#include "app/db/profiles.h"
#include "app/db/setting_keys.h"
#include "app/pipeline/encode.h"
#include "app/pipeline/processing.h"

#include <algorithm>

namespace pipeline {

int worker_count(const db::Settings& settings) {
    if (settings.value(db::key::concurrency).isEmpty())
        return 2;
    const auto parsed = settings.integer(db::key::concurrency);
    if (!parsed)
        throw ProcessingError(QStringLiteral("同时处理数设置不是整数：%1")
                                  .arg(settings.value(db::key::concurrency))
                                  .toStdString());
    return int(std::clamp<qint64>(*parsed, 1, 1024));
}

LanePolicy lane_policy(const db::Settings& settings, int processors) {
    const QString mode = settings.value(db::key::perf_mode, QStringLiteral("balanced"));
    const int cpu = processors > 0 ? processors : 4;
    LanePolicy policy;
    const int mode_threads = threads_for_perf(mode, cpu);
    // A lone turbo episode lets the encoder choose; beside others, two threads each fill a machine
    // best, three on one of a dozen processors or more (bench/README.md, "One series as fast as the
    // machine allows").
    const int turbo_lane = cpu >= 12 ? 3 : 2;
    policy.threads = mode_threads > 0 ? mode_threads : turbo_lane;
    if (mode_threads == 0)
        policy.lane_threads = turbo_lane;
    const QString budget = settings.value(db::key::cpu_budget, QStringLiteral("auto")).trimmed();
    if (budget.isEmpty() || budget == QLatin1String("auto")) {
        policy.budget = mode_threads > 0 ? worker_count(settings) * mode_threads : cpu;
    } else {
        const auto number = settings.integer(db::key::cpu_budget);
        if (!number || *number < 1)
            throw ProcessingError(
                QStringLiteral("处理器预算设置无效：%1（应为 auto 或正整数）").arg(budget).toStdString());
        policy.budget = int(std::min<qint64>(*number, 4096));
    }
    return policy;
}

LanePolicy with_profiles(LanePolicy policy, qsizetype profiles) {
    policy.encoders = 1 + int(std::clamp<qsizetype>(profiles, 0, 64));
    return policy;
}

LanePolicy for_project(LanePolicy policy, qint64 project_id) {
    return with_profiles(policy, db::project_profiles(project_id).size());
}

bool SoloLanes::widen() {
    if (used_ + policy_.cost() > policy_.budget)
        return false;
    used_ += policy_.cost();
    return true;
}

bool SoloLanes::could_widen() const {
    return used_ + policy_.cost() <= policy_.budget;
}

} // namespace pipeline
