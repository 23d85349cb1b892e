#include "app/pipeline/steps/episode_step.h"

#include "app/db/setting_keys.h"

namespace pipeline {

// Each step's file makes it for a run, or gives none when the run's settings do not ask for it.
std::unique_ptr<EpisodeStep> subtitle_step(const RunContext& run);
std::unique_ptr<EpisodeStep> ocr_step(const RunContext& run);
std::unique_ptr<EpisodeStep> loudness_step(const RunContext& run);
std::unique_ptr<EpisodeStep> check_step(const RunContext& run);
std::unique_ptr<EpisodeStep> cover_step(const RunContext& run);
std::unique_ptr<EpisodeStep> translation_step(const RunContext& run);
std::unique_ptr<EpisodeStep> variant_step(const RunContext& run);
std::unique_ptr<EpisodeStep> cover_candidates_step(const RunContext& run);
std::unique_ptr<EpisodeStep> poster_step(const RunContext& run);
std::unique_ptr<EpisodeStep> burn_step(const RunContext& run);

EpisodeSteps episode_steps(const RunContext& run) {
    using Maker = std::unique_ptr<EpisodeStep> (*)(const RunContext&);
    // The order of the list is the order of each phase: a step comes after those whose products it needs
    // (see the steps' tests). The subtitle's extraction ahead starts before the loudness measurement, so
    // the two run side by side. The profiles' deliveries come last: they take the subtitle and its
    // translation along, and their outputs follow every other part of the command.
    static const Maker STEPS[] = {
        subtitle_step,         ocr_step,    loudness_step, check_step,   cover_step, translation_step,
        cover_candidates_step, poster_step, burn_step,     variant_step,
    };
    EpisodeSteps steps;
    for (const Maker make : STEPS)
        if (auto step = make(run))
            steps.push_back(std::move(step));
    return steps;
}

bool subtitle_before_transcode(const db::Settings& settings) {
    const QString mode = settings.value(db::key::subtitle_mode);
    const QString burn = settings.value(db::key::subtitle_burn);
    return (mode == QLatin1String("extract") || mode == QLatin1String("extract_translate")) &&
           (burn == QLatin1String("original") || burn == QLatin1String("translated"));
}

TranscodeCommand with_steps(TranscodeCommand command, const EpisodeSteps& steps, const EpisodeWork& work) {
    for (const auto& step : steps)
        command = step->ride(std::move(command), work);
    return command;
}

} // namespace pipeline
