#include "app/pipeline/delivery_checks.h"

#include "app/db/projects.h"
#include "app/numbers.h"
#include "app/pipeline/encode.h"
#include "app/platform/thread_priority.h"
#include "app/qc/fingerprint.h"
#include "app/rules/delivery_names.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <chrono>

namespace pipeline {

std::optional<double> expected_length(const db::Settings& settings, double source_seconds) {
    if (source_seconds <= 0)
        return std::nullopt;
    // A cut without a number counts as 0 and a negative one is raised to 0, so neither can
    // lengthen the expected result.
    const double head = std::max(0.0, settings.number(db::key::trim_head).value_or(0.0));
    const double tail = std::max(0.0, settings.number(db::key::trim_tail).value_or(0.0));
    // As the transcode does: cuts that take the whole source leave only the head cut.
    const double effective = source_seconds - head - tail;
    // With 60 s and cuts of 5 and 10 this gives 45. With 10 s and cuts of 4 and 8 the rest would
    // be -2, so only the head cut counts: 6.
    return effective > 0 ? effective : std::max(0.0, source_seconds - head);
}

qc::Expectation expectation_for(const db::Settings& settings, std::optional<double> expected_seconds) {
    qc::Expectation e;
    if (expected_seconds && *expected_seconds > 0)
        e.duration = expected_seconds;
    // "1080x1920" splits into two parts and sets both sizes; "original" has no "x", gives one part
    // and leaves the size unset.
    const QStringList size = settings.value(db::key::output_spec).split(QLatin1Char('x'));
    if (size.size() == 2) {
        e.width = size[0].toInt();
        e.height = size[1].toInt();
    }
    e.loudness_target = settings.number(db::key::qc_loudness_target).value_or(-16.0);
    return e;
}

namespace {

CheckRecords episode_records(qint64 project_id) {
    return {
        [project_id](qint64 idx, const db::Fields& fields) { db::update_episode(project_id, idx, fields); },
        [project_id] { return db::list_episodes(project_id); }};
}

} // namespace

DeliveryChecks::DeliveryChecks(qint64 project_id, const db::Settings& settings, std::function<bool()> stopped,
                               CheckRecords records)
    : project_id_(project_id), settings_(settings), enabled_(settings.flag(db::key::qc_enabled, true)),
      stopped_(std::move(stopped)),
      records_(records.write ? std::move(records) : episode_records(project_id)) {}

void DeliveryChecks::forget(qint64 idx) {
    std::future<Outcome> previous;
    {
        std::lock_guard guard(lock_);
        if (auto found = running_.find(idx); found != running_.end()) {
            previous = std::move(found->second);
            running_.erase(found);
        }
    }
    if (previous.valid())
        previous.wait();
    records_.write(idx, {{"qc_verdict", ""}, {"qc_json", ""}, {"sha256", ""}, {"srt_sha256", ""}});
}

DeliveryChecks::Outcome DeliveryChecks::run_check(const QString& video, const QString& subtitle,
                                                  std::optional<double> expected_seconds,
                                                  const std::optional<QByteArray>& analysis) const {
    Outcome outcome;
    if (QFileInfo::exists(subtitle))
        outcome.srt_sha256 = qc::file_sha256(subtitle).value_or(QString());
    if (enabled_) {
        outcome.check =
            qc::check_file(video, expectation_for(settings_, expected_seconds), stopped_, analysis,
                           threads_for_perf(settings_.value(db::key::perf_mode, QStringLiteral("balanced")),
                                            logical_processors()));
        outcome.sha256 = outcome.check->sha256;
    } else {
        outcome.sha256 = qc::file_sha256(video).value_or(QString());
    }
    return outcome;
}

void DeliveryChecks::start(qint64 idx, const QString& video, const QString& subtitle,
                           std::optional<double> expected_seconds,
                           const std::optional<QByteArray>& analysis) {
    auto job = std::async(std::launch::async, [this, video, subtitle, expected_seconds, analysis] {
        platform::lower_current_thread_priority();
        return run_check(video, subtitle, expected_seconds, analysis);
    });
    std::lock_guard guard(lock_);
    running_[idx] = std::move(job);
}

void DeliveryChecks::keep(qint64 idx, const Outcome& outcome) {
    // A check cut short by a pause says nothing about the file: nothing of it is kept.
    if (stopped_())
        return;
    db::Fields fields{{"sha256", outcome.sha256}, {"srt_sha256", outcome.srt_sha256}};
    if (outcome.check) {
        fields.emplace_back("qc_verdict", qc::verdict_text(outcome.check->judgement.verdict));
        fields.emplace_back("qc_json", QString::fromStdString(outcome.check->json().dump(
                                           -1, ' ', false, nlohmann::json::error_handler_t::replace)));
    }
    records_.write(idx, fields);
}

std::map<qint64, std::future<DeliveryChecks::Outcome>> DeliveryChecks::take_running(bool only_ready) {
    std::lock_guard guard(lock_);
    std::map<qint64, std::future<Outcome>> taken;
    for (auto it = running_.begin(); it != running_.end();) {
        if (only_ready && it->second.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            ++it;
            continue;
        }
        taken.emplace(it->first, std::move(it->second));
        it = running_.erase(it);
    }
    return taken;
}

void DeliveryChecks::collect() {
    for (auto& [idx, job] : take_running(true))
        keep(idx, job.get());
}

void DeliveryChecks::complete(const QString& project_name, const QString& out) {
    for (auto& [idx, job] : take_running(false))
        keep(idx, job.get());
    // Read after the results above are kept: an episode checked by this run is not checked again.
    for (const db::Episode& row : records_.rows()) {
        if (!(row.status == status::Episode::done) || stopped_())
            continue;
        const bool unchecked = enabled_ && row.qc_verdict.value_or(QString()).isEmpty();
        if (!unchecked && !row.sha256.value_or(QString()).isEmpty())
            continue;
        const QString video =
            QDir(out).filePath(rules::episode_output_name(project_name, row, rules::naming_of(settings_)));
        const QString subtitle = video.chopped(4) + QStringLiteral(".srt"); // beside it, ".mp4" → ".srt"
        keep(row.idx, run_check(video, subtitle, expected_length(settings_, row.duration.value_or(0.0))));
    }
}

void DeliveryChecks::abandon() {
    for (auto& [idx, job] : take_running(false))
        job.wait();
}

} // namespace pipeline
