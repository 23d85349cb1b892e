#include "app/pipeline/new_projects.h"

#include "app/db/profiles.h"
#include "app/db/projects.h"
#include "app/life/transitions.h"
#include "app/pipeline/work_queue.h"
#include "app/rules/episode_numbers.h"
#include "app/rules/filing_number.h"
#include "app/rules/new_project.h"
#include "app/rules/series_folders.h"
#include "app/rules/start_time.h"

#include <QDir>
#include <QFileInfo>

namespace pipeline {
namespace {

QStringList project_names() {
    QStringList names;
    for (const db::Project& project : db::list_projects())
        names << project.name;
    return names;
}

void create_one(CreatedSeries& row, const QString& typed_filing_no, const NewProjectOptions& options,
                const QString& output_root, const QDateTime& now) {
    const auto filing_no = rules::check_filing_no(typed_filing_no);
    if (const auto* refusal = std::get_if<rules::Refusal>(&filing_no)) {
        row.error = refusal->title + QStringLiteral("：") + QString(refusal->message).replace('\n', ' ');
        return;
    }
    const auto checked = rules::check_new_project(row.name, row.folder, output_root);
    if (const auto* refusal = std::get_if<rules::Refusal>(&checked)) {
        row.error = refusal->title + QStringLiteral("：") + QString(refusal->message).replace('\n', ' ');
        return;
    }
    const auto& project = std::get<rules::NewProject>(checked);
    const auto mark = rules::mark_names({project.name}, {true}, project_names(), output_root).front();
    if (mark != rules::NameMark::none) {
        row.error = rules::mark_text(mark);
        return;
    }
    row.name = project.name;
    row.episodes = project.files.size();
    row.notes = rules::scan_notes(project.files, project.skipped);
    // Stored absolute: the desktop and later runs must find the folder from anywhere.
    const QString source = QDir::toNativeSeparators(QFileInfo(project.source_dir).absoluteFilePath());
    row.id = db::create_project(project.name, source, options.licensor.trimmed(), row.episodes,
                                std::get<QString>(filing_no));
    if (!options.profiles.isEmpty())
        db::set_project_profiles(row.id, options.profiles);
    if (options.start_at)
        life::scheduled(row.id, rules::stored_start_at(*options.start_at),
                        rules::start_at_label(*options.start_at, now));
    if (!options.queue)
        return;
    try {
        enqueue_project(row.id);
        row.queued = true;
    } catch (const std::exception& e) {
        // The project exists: it stays in the list and can be started later.
        row.error = QStringLiteral("已创建，但未能加入处理队列：%1").arg(QString::fromUtf8(e.what()));
    }
}

} // namespace

std::vector<CreatedSeries> create_projects(const std::vector<NewSeries>& rows,
                                           const NewProjectOptions& options) {
    const QDateTime now = options.now.isValid() ? options.now : QDateTime::currentDateTime();
    std::vector<CreatedSeries> out;
    QString output_root;
    QString settings_error;
    try {
        output_root = db::get_settings().value(db::key::output_dir);
    } catch (const std::exception& e) {
        settings_error = QString::fromUtf8(e.what());
    }
    for (const NewSeries& series : rows) {
        CreatedSeries row{series.name.trimmed(), series.folder, 0, 0, {}, {}, false};
        if (!settings_error.isEmpty()) {
            row.error = settings_error;
        } else {
            try {
                create_one(row, series.filing_no, options, output_root, now);
            } catch (const std::exception& e) {
                row.error = QString::fromUtf8(e.what());
            }
        }
        out.push_back(std::move(row));
    }
    return out;
}

} // namespace pipeline
