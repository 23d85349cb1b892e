#include "app/db/setting_keys.h"
#include "app/pipeline/delivery_checks.h"
#include "app/pipeline/steps/episode_step.h"

// The delivery check: every delivered file fingerprinted, and, while the check is on, measured
// and judged beside the next transcode — from the lines of analysis branches that rode on its
// own transcode, so the file need not be decoded again. A check never changes an episode's
// status; a pause ends the checks early and keeps nothing of them.
namespace pipeline {
namespace {

class CheckStep : public EpisodeStep {
public:
    explicit CheckStep(const RunContext& run)
        : run_(run), analysis_(run.settings.flag(db::key::qc_enabled, true)),
          checks_(run.id(), run.settings, run.stopped) {}

    const Declaration& declaration() const override {
        static const Declaration declared{.name = "check",
                                          .needs = {"delivery"},
                                          .produces = {"sha256", "qc_verdict", "质检报告.html"},
                                          .rides = Rides::always};
        return declared;
    }

    // The episode is made again: what was kept about its previous output no longer holds.
    void turn(EpisodeWork& work) override {
        checks_.collect();
        if (work.master)
            checks_.forget(work.idx);
    }

    // The branches see the master's picture; without it there is nothing of the master's to check.
    TranscodeCommand ride(TranscodeCommand command, const EpisodeWork& work) const override {
        return analysis_ && work.master ? with_analysis(std::move(command), work.prepared.source_audio)
                                        : command;
    }

    void done(EpisodeWork& work) override {
        const double expected = work.prepared.command->expected_seconds;
        checks_.start(work.idx, work.files.video, work.files.subtitle,
                      expected > 0 ? std::optional(expected) : std::nullopt, work.end->analysis);
    }

    // The checks still running, and those of episodes delivered earlier, end first: what the run
    // writes at its end lists every delivered episode.
    void finish() override { checks_.complete(run_.project.name, run_.out); }

private:
    const RunContext& run_;
    const bool analysis_;
    DeliveryChecks checks_;
};

} // namespace

std::unique_ptr<EpisodeStep> check_step(const RunContext& run) {
    return std::make_unique<CheckStep>(run);
}

} // namespace pipeline
