#pragma once

#include "app/db/records.h"
#include "app/db/settings.h"
#include "app/rules/refusal.h"

#include <QString>
#include <optional>
#include <vector>

// A project's life in the store. Every change of a project's or an episode's status or stage is
// one of these named transitions; each owns its store write and its stage text. The pipeline,
// the projects page and the CLI call them and never write a status or a stage themselves.
//
// A status written here never brings back a deleted project: the store drops a status write to
// a project that is deleted at that moment.
namespace life {

// The project as the faces and the pipeline deal with it: none when there is no such project or
// it was deleted (a deleted project counts as gone everywhere but in `project show`).
std::optional<db::Project> live_project(qint64 project_id);

// ---- a project ---------------------------------------------------------------------------------

// A queued project waits for `when` ("yyyy-MM-dd HH:mm"); its stage shows `label` ("定时 22:00").
void scheduled(qint64 project_id, const QString& when, const QString& label);
// The operator started or paused it by hand: it waits for no time any more.
void unscheduled(qint64 project_id);

// A new series without a filing number is held: it waits in the list, not in the queue, until the
// number is entered (edit_details then lets it go).
void held_for_filing(qint64 project_id);
// Whether the project is held for its filing number (queued status, the waiting stage).
bool waiting_for_filing(const db::Project& project);

// The source folder holds no video file: back in the queue, saying so.
void no_sources(qint64 project_id);
// A run found nothing left to process: only the stage says so.
void nothing_to_do(qint64 project_id);
// A run begins over `total` episodes; `retrying`: how many failed episodes a retry takes up.
// A start time it waited for is used up.
void started(qint64 project_id, qint64 total, std::optional<qsizetype> retrying);
// Episode `idx` of `total` is `fraction` (0–1) through its transcode: the project's stage and
// progress, and the episode's stage.
void progress(qint64 project_id, qint64 idx, qint64 total, double fraction);
// Several episodes transcode at once. The project's progress counts the episodes before the
// first of them as done, with `ended_after` more that ended after it, and the running ones'
// fractions; its stage names the running ones with their mean; episode `idx`'s stage its own
// `fraction`. With one running and none ended after it, exactly progress() above.
struct InFlight {
    qint64 idx;
    double fraction;
};
void progress(qint64 project_id, qint64 total, const std::vector<InFlight>& running, qint64 ended_after,
              qint64 idx, double fraction);
// An episode's turn has come beside `running` (in order, itself among them): the stage names them.
void episodes_turn(qint64 project_id, qint64 total, const std::vector<InFlight>& running);
// A pause took effect: back in the queue, waiting for no start time.
void paused(qint64 project_id);

enum class Finish { ready, failed_episodes, unfinished_episodes };
// The end of a run that was not paused, over `total` episodes written into `output_folder`:
// ready for publication only when every episode is delivered; else back in the queue, naming the
// failed episodes (which can be retried) or, when none failed, the `unfinished` ones that were
// never processed (a retry of failed episodes leaves them alone).
Finish finished(qint64 project_id, qint64 total, const QString& output_folder,
                const std::vector<qint64>& unfinished = {});
// Processing stopped with an error outside the episodes: back in the queue with the reason, and
// no episode left looking as if it still ran.
void broke_off(qint64 project_id, const QString& reason);
// Start-up of the process that processes this data directory: projects a crash left running
// go back to the queue as paused, and so do their episodes. Returns the repaired ids.
std::vector<qint64> recover_interrupted();

// Publishes the project: only one waiting for publication, and with the licence check on, only
// one with a licensor unless `force`. The refusal when it may not be published.
std::optional<rules::Refusal> publish(const db::Project& project, const db::Settings& settings,
                                      bool force = false);
// Removes the project from the list; its rows and files stay.
void deleted(qint64 project_id);

// ---- an episode --------------------------------------------------------------------------------

// Episode `idx` of `total` is next: the project's stage names it at once, also while its
// preparation is still being finished.
void episode_turn(qint64 project_id, qint64 idx, qint64 total);
// The episode's turn has come; `duration` is its source's length in seconds.
void episode_started(qint64 project_id, qint64 idx, double duration);
// A step of the episode's work begins (for the translation, the project's stage says so too).
enum class Step { subtitles, cover, translation, reading };
void episode_step(qint64 project_id, qint64 idx, qint64 total, Step step);
// Whether the run left a subtitle file for the episode, from the source's subtitle stream.
void subtitle_found(qint64 project_id, qint64 idx, bool found);
// The episode's subtitle was read from its picture (burned-in text); `uncertain`: its cues that
// even the second reader left uncertain.
void subtitle_read(qint64 project_id, qint64 idx, qint64 uncertain);
// The episode has no subtitle from its picture this run (none found, or the reading failed).
void subtitle_not_read(qint64 project_id, qint64 idx);
// A delivered episode's note about its subtitle reading ("字幕识别未进行：…"), beside the delivery.
// Recorded after it counts as done; the log says it too.
void reading_note(qint64 project_id, qint64 idx, const QString& note);
// The episode's subtitle is being translated: the project's stage and the episode's say so.
void translating(qint64 project_id, qint64 idx, qint64 total);
// The outcome of a delivered episode's subtitle translation: the translated file's name, or why
// there is none. A failure does not undo the delivery; its reason stays with the episode.
void subtitle_translated(qint64 project_id, qint64 idx, const QString& file_name);
void translation_failed(qint64 project_id, qint64 idx, const QString& reason);
// The episode is delivered as the file `out_name` (recorded, so a later change of the naming does
// not deliver it twice), made with `encoder`. Counted as a finished episode of the project.
void episode_done(qint64 project_id, qint64 idx, const QString& encoder, const QString& out_name = {});
// Why an episode failed: its stage (short), the sentence for the operator (the stage when
// empty), and the encoder its transcode ran with, when one ran.
struct Failure {
    QString stage;
    QString reason;
    QString encoder;
};
// The episode failed. Counted as a finished episode of the project, as a delivered one is.
void episode_failed(qint64 project_id, qint64 idx, const Failure& failure);
// A pause ended the episode's transcode: it waits for the next run.
void episode_paused(qint64 project_id, qint64 idx);
// A delivered episode whose output is gone or no longer whole when the run ends: failed again,
// with the reason, so that a retry makes it anew. Not counted as a finished episode.
void episode_lost(qint64 project_id, qint64 idx, const QString& reason);

} // namespace life
