#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// Creating projects from folders of series, several at once (the batch list, the CLI, the
// inbox), each checked by the new-project rules.
namespace pipeline {

struct NewSeries {
    QString name;
    QString folder;
    QString filing_no{}; // as typed; empty: none (rules::check_filing_no)
};

struct NewProjectOptions {
    QString licensor{};
    // The time the projects start; none: as soon as a worker is free.
    std::optional<QDateTime> start_at{};
    // Put on the work queue of this process once created.
    bool queue = true;
    // The time now (for the shown start time); the system clock when invalid.
    QDateTime now{};
    // The delivery profiles every project delivers under besides its master delivery (names the
    // caller has checked, rules::check_profile_choice).
    QStringList profiles{};
};

// What became of one row.
struct CreatedSeries {
    QString name;
    QString folder;
    qint64 id = 0; // 0 when it was not created
    qsizetype episodes = 0;
    QString notes; // numbering warnings of its files
    QString error; // why it was not created, or why it could not be queued
    bool queued = false;
    bool created() const { return id > 0; }
};

// Creates the projects in the rows' order. A row refused by the new-project rules, or whose
// output folder a project already writes into (also one created earlier in the same call), is
// reported and the rest still go on; a store failure on one row is reported the same way.
std::vector<CreatedSeries> create_projects(const std::vector<NewSeries>& rows,
                                           const NewProjectOptions& options);

} // namespace pipeline
