#include "app/db/setting_keys.h"
#include "app/models/call_budget.h"
#include "app/pipeline/steps/episode_step.h"
#include "app/platform/native_path.h"
#include "app/translate/languages.h"
#include "app/translate/translator.h"

// A delivered episode's subtitle translated into {stem}.{lang}.srt before the episode counts as
// done; its outcome is recorded once it does. A failure never undoes the delivery; a pause during
// the translation leaves the episode to the next run. Without a subtitle, a translation an
// earlier run left came from a subtitle this source no longer has, and goes.
namespace pipeline {
namespace {

struct Translation {
    std::optional<translate::FileOutcome> outcome;
};

class TranslationStep : public EpisodeStep {
public:
    explicit TranslationStep(const RunContext& run)
        : run_(run), config_(translate::config_from(run.settings)) {}

    const Declaration& declaration() const override {
        static const Declaration declared{.name = "translation",
                                          .needs = {"subtitle", "delivery"},
                                          .produces = {"{stem}.{lang}.srt"},
                                          .stage = life::Step::translation,
                                          .stage_phase = StagePhase::deliver};
        return declared;
    }

    bool active(const EpisodeWork& work) const override { return work.master && work.has_subtitle; }

    void deliver(EpisodeWork& work) override {
        if (!work.has_subtitle) {
            if (translate::language_of(config_.target))
                platform::remove_file(translate::translated_path(work.files.subtitle, config_.target));
            return;
        }
        work.part<Translation>(this).outcome =
            translate::translate_subtitle_file(work.files.subtitle, config_, run_.stopped, &budget_);
    }

    void done(EpisodeWork& work) override {
        const auto& outcome = work.part<Translation>(this).outcome;
        if (outcome && outcome->reason.isEmpty())
            life::subtitle_translated(run_.id(), work.idx, outcome->file_name);
        else if (outcome)
            life::translation_failed(run_.id(), work.idx, outcome->reason);
    }

private:
    const RunContext& run_;
    const translate::Config config_;
    models::CallBudget budget_; // a dead or refusing service is given up for the rest of the run
};

} // namespace

std::unique_ptr<EpisodeStep> translation_step(const RunContext& run) {
    if (run.settings.value(db::key::subtitle_mode) != QLatin1String("extract_translate"))
        return nullptr;
    return std::make_unique<TranslationStep>(run);
}

} // namespace pipeline
