#pragma once

#include "app/db/records.h"
#include "app/db/settings.h"
#include "app/qc/check.h"

#include <QString>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>

// The delivery check of a run's episodes: each delivered output fingerprinted, measured and
// judged on a thread of its own beside the next transcode, at the lower priority of the side
// work, and the result kept in the episode's row. The analysis filters normally ran inside the
// transcode; only an output without their lines is analysed in a pass of its own. A check never changes an
// episode's status: the transcode's own result stands whatever the check finds.
namespace pipeline {

// What an episode's output should be, from the settings: its size (output_spec), the loudness
// target, and its length when the source's is known (the source less the cuts, as the
// transcode makes it).
qc::Expectation expectation_for(const db::Settings& settings, std::optional<double> expected_seconds);
// The length an episode's output should have from its source's length and the cuts; none
// when the source's length is unknown.
std::optional<double> expected_length(const db::Settings& settings, double source_seconds);

// Where the results of the checks are kept: the project's episode rows unless told otherwise (a
// delivery under a profile keeps them in its own rows, given here as episode rows).
struct CheckRecords {
    std::function<void(qint64 idx, const db::Fields& fields)> write;
    std::function<std::vector<db::Episode>()> rows;
};

class DeliveryChecks {
public:
    // `stopped` says when the run is being paused: a check then ends early and keeps nothing.
    DeliveryChecks(qint64 project_id, const db::Settings& settings, std::function<bool()> stopped,
                   CheckRecords records = {});
    ~DeliveryChecks() { abandon(); }
    DeliveryChecks(const DeliveryChecks&) = delete;
    DeliveryChecks& operator=(const DeliveryChecks&) = delete;

    // An episode is being made again: what was kept about its previous output no longer holds.
    void forget(qint64 idx);
    // Starts the check of a delivered episode; `subtitle` is its SRT (fingerprinted when it
    // exists), `analysis` what the transcode's analysis branches wrote (none: a pass runs).
    void start(qint64 idx, const QString& video, const QString& subtitle,
               std::optional<double> expected_seconds,
               const std::optional<QByteArray>& analysis = std::nullopt);
    // Keeps the results of the checks that have ended, without waiting for the others.
    void collect();
    // Waits for every check, keeps the results, then checks the project's delivered episodes
    // that have none (made by an earlier run, or while the check was off): every delivered
    // episode has its fingerprints, and its verdict while the check is on. Each file is found
    // under the name it was delivered under (or would be by the naming setting).
    void complete(const QString& project_name, const QString& out);
    // Waits for the checks that run (they end early when the run is stopped) and keeps nothing.
    void abandon();

private:
    struct Outcome {
        std::optional<qc::Check> check; // none when the check is off
        QString sha256;
        QString srt_sha256;
    };
    Outcome run_check(const QString& video, const QString& subtitle, std::optional<double> expected_seconds,
                      const std::optional<QByteArray>& analysis = std::nullopt) const;
    void keep(qint64 idx, const Outcome& outcome);

    // The checks running, taken out under the lock and waited for outside it: several episodes
    // of a run may be delivered at once.
    std::map<qint64, std::future<Outcome>> take_running(bool only_ready);

    const qint64 project_id_;
    const db::Settings& settings_;
    const bool enabled_;
    const std::function<bool()> stopped_;
    const CheckRecords records_;
    std::mutex lock_;
    std::map<qint64, std::future<Outcome>> running_;
};

} // namespace pipeline
