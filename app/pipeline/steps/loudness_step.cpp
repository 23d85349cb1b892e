#include "app/db/setting_keys.h"
#include "app/pipeline/steps/episode_step.h"
#include "app/qc/loudnorm.h"

#include <algorithm>

// Loudness normalisation: what the transcode keeps of the source is measured ahead, beside the
// previous transcode, and the transcode's sound filter brings it to the target. Without a
// measurement the episode is transcoded as it sounds. Leaves no file.
namespace pipeline {
namespace {

struct Loudness {
    QString filter;
};

class LoudnessStep : public EpisodeStep {
public:
    explicit LoudnessStep(const RunContext& run) : run_(run) {}

    const Declaration& declaration() const override {
        static const Declaration declared{.name = "loudness",
                                          .needs = {"source", "command"},
                                          .produces = {"loudness"},
                                          .rides = Rides::always};
        return declared;
    }

    void ahead(EpisodeWork& work) const override {
        if (!work.prepared.command)
            return;
        const double target = run_.settings.number(db::key::qc_loudness_target).value_or(-16.0);
        const double head = std::max(0.0, run_.settings.number(db::key::trim_head).value_or(0.0));
        if (const auto measured = qc::measure_source_loudness(
                work.files.source, head, work.prepared.command->expected_seconds, target))
            work.part<Loudness>(this).filter = qc::loudnorm_filter(*measured, target);
    }

    TranscodeCommand ride(TranscodeCommand command, const EpisodeWork& work) const override {
        const Loudness* mine = work.find<Loudness>(this);
        return mine ? with_audio_filter(std::move(command), mine->filter) : command;
    }

private:
    const RunContext& run_;
};

} // namespace

std::unique_ptr<EpisodeStep> loudness_step(const RunContext& run) {
    if (!run.settings.flag(db::key::loudness_normalize))
        return nullptr;
    return std::make_unique<LoudnessStep>(run);
}

} // namespace pipeline
