#pragma once

#include "app/db/projects.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

// Creating projects from folders of series, several at once (the batch list, the CLI, the
// inbox), each checked by the new-project rules.
namespace pipeline {

struct NewSeries {
    QString name;
    QString folder;
    QString filing_no{}; // as typed; empty: none (rules::check_filing_no)
    // This series' own licensor and start time; none: the options' (as for the others).
    std::optional<QString> licensor{};
    std::optional<QDateTime> start_at{};
};

struct NewProjectOptions {
    QString licensor{};
    // The time the projects start; none: as soon as a worker is free.
    std::optional<QDateTime> start_at{};
    // Put on the work queue of this process once created.
    bool queue = true;
    // The time now (for the shown start time); the system clock when invalid.
    QDateTime now{};
    // Writes a checked row's project and returns its id; empty: db::create_project. The inbox
    // writes the record of the folder it takes in the same transaction.
    std::function<qint64(const NewSeries& series, const db::NewProjectRow& project)> write{};
    // A series without a filing number is made but held until it has one (life::held_for_filing),
    // neither queued nor waiting for a start time.
    bool hold_without_filing = false;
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
    QString notes; // numbering warnings of its files, a licensor the register does not hold
    QString error; // why it was not created, or why it could not be queued
    bool queued = false;
    bool held = false; // waits for its filing number
    bool created() const { return id > 0; }
};

// Creates the projects in the rows' order. A row refused by the new-project rules, or whose
// output folder a project already writes into (also one created earlier in the same call), is
// reported and the rest still go on; a store failure on one row is reported the same way.
std::vector<CreatedSeries> create_projects(const std::vector<NewSeries>& rows,
                                           const NewProjectOptions& options);

// `series` as the details file in its folder (rules::read_series_details) describes it: the name,
// licensor, filing number and start time the file gives replace those of `series`. The reason,
// as one line, when the file is refused.
std::variant<NewSeries, QString> with_details(NewSeries series, const QDateTime& now);

// "授权方「X」不在公司列表中" when `licensor` is given and the register does not hold it.
QString unregistered_licensor(const QString& licensor);

} // namespace pipeline
