#pragma once

#include "app/covers/candidate_set.h"
#include "app/covers/generation.h"
#include "app/rules/cover_choice.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

// What the operator does with a project's covers, from the client or the CLI: look at them, make
// a candidate, a moment of an episode or the generated cover the project's cover.jpg, and write
// or draft the prompt and generate a cover. A new cover.jpg is followed by the posters, the
// manifest and SHA256SUMS (those two when a run has written them). A change of cover.jpg waits
// for no run: while one writes into the output folder it is refused.
namespace pipeline {

struct CoverState {
    QString out;               // the output folder
    QString cover;             // cover.jpg, empty when there is none
    rules::CoverChoice choice; // what it is
    std::vector<covers::CandidateEntry> candidates;
    QString sheet;     // the contact sheet, empty when there is none
    QString generated; // cover_ai.jpg, empty when there is none described
    std::optional<nlohmann::ordered_json> generated_record;
    QStringList posters; // the posters there are
    QString prompt;      // the stored prompt
};

struct CoverOutcome {
    QString error; // why nothing was done, in Chinese; empty: done
    QString note;  // what was done but did not follow (a poster, the manifest)
    CoverState state;
    bool ok() const { return error.isEmpty(); }
};

CoverOutcome cover_state(qint64 project_id);

// Candidate `number` (1…), the frame of episode `episode` at `seconds` of its source, or the
// generated cover as cover.jpg.
CoverOutcome pick_candidate(qint64 project_id, int number);
CoverOutcome pick_moment(qint64 project_id, qint64 episode, double seconds);
CoverOutcome pick_generated(qint64 project_id);

// Keeps `prompt` as the project's prompt (cleaned as covers::clean_prompt does; empty clears it).
CoverOutcome save_cover_prompt(qint64 project_id, const QString& prompt);

// Tests shorten the calls' time limits.
using TuneCalls = std::function<void(covers::GenerationCalls&)>;

// Drafts the prompt from the title and, when the text model is set and the first episodes have
// subtitles, a summary of them; keeps it. The stop check ends the call.
CoverOutcome draft_cover_prompt(qint64 project_id, const models::StopCheck& stop, const TuneCalls& tune = {});

// Generates cover_ai.jpg from the stored prompt (drafted first when there is none) through the
// models of the settings. Never touches cover.jpg or the episodes' deliveries.
CoverOutcome generate_project_cover(qint64 project_id, const models::StopCheck& stop,
                                    const TuneCalls& tune = {});

} // namespace pipeline
