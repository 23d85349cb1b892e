#pragma once

#include "app/db/records.h"
#include "app/db/settings.h"
#include "app/life/transitions.h"
#include "app/pipeline/encode.h"
#include "app/pipeline/episode_prep.h"
#include "app/pipeline/transcode.h"

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// An episode's work is a list of declared steps around its transcode (steps/step_list.cpp). Each
// step says what it needs and produces, the stage it shows, and whether it rides on the
// transcode's own FFmpeg process; the project run executes the list in its phases:
//
//   ahead    on the preparation's thread, while the previous episode transcodes
//   turn     the episode's turn, before its transcode (the step's stage is shown first)
//   ride     the step's part of the transcode's command (applied again to a command made anew)
//   settle   the transcode has ended, however: the step's outputs put in place, or removed
//   deliver  the episode is delivered, before it counts as done (may be cut short by a pause)
//   done     the episode counts as done
//   finish   the run's end, before its manifest
//
// An episode whose master delivery is in place and that is made only for its deliveries under the
// project's profiles (`EpisodeWork::master` false) ends after settle: its master row is not
// touched.
//
// A step runs its hooks in list order within each phase. What a pause or a failure leaves is the
// step's own to say in its settle and discard hooks: nothing half-written, ever.
namespace pipeline {

class VariantPlan;

// What the run of one project shares with its steps.
struct RunContext {
    const db::Project& project;
    const db::Settings& settings;
    QString out;  // the project's output folder
    qint64 total; // the project's episodes
    std::function<bool()> stopped;
    // The deliveries under the project's profiles (none: it has none).
    const VariantPlan* variants = nullptr;
    qint64 id() const { return project.id; }
};

// One episode's work, from its preparation to its end. Touched by one thread at a time: the
// preparation's, then the run's.
class EpisodeWork {
public:
    qint64 idx = 0;
    // Whether its master delivery is made: without it only the deliveries under the project's
    // profiles are, and the steps that serve the master delivery have nothing to do.
    bool master = true;
    EpisodeFiles files;
    Preparation prepared; // the probe's facts and the transcode's command without the steps' parts
    // Facts the steps leave for later ones.
    bool has_subtitle = false;       // the episode has its {stem}.srt in place
    std::optional<TranscodeEnd> end; // how the transcode ended
    QString encoder;                 // the encoder it ended with
    // Text burned into the source's picture, as read before the transcode: its band (parts of the
    // height) and when each cue is on screen, in seconds on the delivery's clock.
    struct PictureText {
        double top = 0.0;
        double bottom = 1.0;
        std::vector<std::pair<double, double>> times;
    };
    std::optional<PictureText> picture_text;
    // The subtitle translated before the transcode into the run's first language (a step burns
    // it in): its file, or why there is none.
    QString early_translation;
    QString early_translation_problem;
    // Why the episode cannot be delivered, said by a step at its turn: the transcode is then not
    // run, and the episode fails with it.
    QString refusal;
    // Set when the transcode with further deliveries (the profiles') failed and the master
    // delivery was made again alone: how that transcode ended.
    std::optional<TranscodeEnd> alone_after;

    // The part of this episode that belongs to `step`, made on first use.
    template <class Part> Part& part(const void* step) {
        std::shared_ptr<void>& slot = parts_[step];
        if (!slot)
            slot = std::make_shared<Part>();
        return *static_cast<Part*>(slot.get());
    }
    // The same when it was made; none before.
    template <class Part> const Part* find(const void* step) const {
        const auto found = parts_.find(step);
        return found == parts_.end() ? nullptr : static_cast<const Part*>(found->second.get());
    }

private:
    std::map<const void*, std::shared_ptr<void>> parts_;
};

// Where a step does its work.
enum class Rides {
    never,         // on its own, before or after the transcode
    when_possible, // as a side output of the transcode when it can, else on its own beside it
    always,        // as a filter or a branch of the transcode's own graph
};
// The phase in which a step shows its stage.
enum class StagePhase { turn, deliver };

struct Declaration {
    const char* name;
    // Facts it needs: "source", "probe", "command" (the transcode's command could be made),
    // "delivery" (the delivered video), or what an earlier step produces.
    std::vector<const char*> needs;
    // Files and facts it leaves.
    std::vector<const char*> produces;
    // The stage the episode shows while it works, and in which phase.
    std::optional<life::Step> stage = std::nullopt;
    StagePhase stage_phase = StagePhase::turn;
    Rides rides = Rides::never;
};

// The facts every episode has before any step runs.
inline const std::vector<const char*> BASE_FACTS{"source", "probe", "command", "delivery"};

class EpisodeStep {
public:
    virtual ~EpisodeStep() = default;
    virtual const Declaration& declaration() const = 0;

    // Whether the step has work for this episode now (its stage is shown only then).
    virtual bool active(const EpisodeWork&) const { return true; }
    // Only the work and what the run read at its start may be touched here.
    virtual void ahead(EpisodeWork&) const {}
    virtual void turn(EpisodeWork&) {}
    virtual TranscodeCommand ride(TranscodeCommand command, const EpisodeWork&) const { return command; }
    virtual void settle(EpisodeWork&) {}
    virtual void deliver(EpisodeWork&) {}
    virtual void done(EpisodeWork&) {}
    virtual void finish() {}
    // The preparation is thrown away unused: what `ahead` made is removed.
    virtual void discard(EpisodeWork&) const {}
};

using EpisodeSteps = std::vector<std::unique_ptr<EpisodeStep>>;

// The steps of a run, in order; only those its settings ask for.
EpisodeSteps episode_steps(const RunContext& run);

// Whether a step of the run needs the episode's subtitle in its part of the transcode (it burns
// the subtitle into the picture): a subtitle read from the picture is then read before the
// transcode instead of riding on it.
bool subtitle_before_transcode(const db::Settings& settings);

// The languages a run translates each episode's subtitle into ({stem}.{lang}.srt), in the order
// the settings list them; empty when it translates nothing. The deliveries under profiles carry
// the same files.
QStringList translation_languages(const db::Settings& settings);

// The transcode's command with every step's part, in list order.
TranscodeCommand with_steps(TranscodeCommand command, const EpisodeSteps& steps, const EpisodeWork& work);

} // namespace pipeline
