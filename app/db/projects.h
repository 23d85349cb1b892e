#pragma once

#include "app/db/records.h"
#include "app/db/status.h"

#include <QByteArray>
#include <QStringList>

namespace db {

// What a new project is made of; every other column takes its default.
struct NewProjectRow {
    QString name;
    QString source_dir;
    QString licensor;
    qint64 total_episodes = 0;
    QString filing_no{};
    QString ocr_band{};
};

qint64 create_project(const QString& name, const QString& source_dir, const QString& licensor,
                      qint64 total_episodes, const QString& filing_no = {}, const QString& ocr_band = {});
qint64 create_project(const NewProjectRow& row);
std::vector<Project> list_projects(bool include_deleted = false);
// A digest of what the project list shows: the order of the projects that are not deleted and
// each one's id, status, progress (to one decimal), stage and update time. It changes whenever
// one of those does, and costs a fraction of list_projects (no row is built), so a poll can
// tell that nothing changed without reading the list.
QByteArray list_fingerprint();
std::optional<Project> get_project(qint64 id);
// Stamps updated_at. A write that sets status changes nothing on a project already deleted.
void update_project(qint64 id, const Fields& fields);
// One more episode run finished: done_episodes + 1 in one statement, so episodes that finish at
// the same moment each count. Stamps updated_at.
void count_finished_episode(qint64 id);
void delete_project(qint64 id);

void replace_episodes(qint64 project_id, const QStringList& names);
// Rows for episodes found after the first run: numbered from `first_idx` on, in the given order.
void append_episodes(qint64 project_id, const QStringList& names, qint64 first_idx);
std::vector<Episode> list_episodes(qint64 project_id);
void update_episode(qint64 project_id, qint64 idx, const Fields& fields);
std::vector<qint64> failed_episode_indexes(qint64 project_id);

// Episodes of the project left "run" become "pending" with an empty stage (after a run that
// ended with an error mid-episode), and so do its deliveries under its profiles.
void reset_running_episodes(qint64 project_id);

// Start-up repair after a crash, in one transaction: projects left "run" become "queue" with
// `stage`, their episodes left "run" become "pending" with an empty stage. Returns the repaired
// ids. Only the process that holds the processing lock of the data directory may call it
// (through life::recover_interrupted, which owns the stage).
std::vector<qint64> requeue_interrupted_projects(const QString& stage);

} // namespace db
