#include "app/pipeline/new_projects.h"

#include "app/db/profiles.h"
#include "app/db/projects.h"
#include "app/life/transitions.h"
#include "app/pipeline/work_queue.h"
#include "app/rules/episode_numbers.h"
#include "app/rules/filing_number.h"
#include "app/rules/license_rules.h"
#include "app/rules/new_project.h"
#include "app/rules/series_details.h"
#include "app/rules/series_folders.h"
#include "app/rules/start_time.h"

#include <QDir>
#include <QFileInfo>

namespace pipeline {
namespace {

// Read from the store anew at each call, which is how a row sees the projects that earlier rows of
// the same batch have just created.
QStringList project_names() {
    QStringList names;
    for (const db::Project& project : db::list_projects())
        names << project.name;
    return names;
}

void create_one(CreatedSeries& row, const NewSeries& series, const NewProjectOptions& options,
                const QString& output_root, const QDateTime& now) {
    const auto filing_no = rules::check_filing_no(series.filing_no);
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
        row.error = rules::mark_reason(project.name, mark);
        return;
    }
    row.name = project.name;
    row.episodes = project.files.size();
    const QString licensor = series.licensor.value_or(options.licensor).trimmed();
    QStringList notes{rules::scan_notes(project.files, project.skipped), unregistered_licensor(licensor)};
    notes.removeAll(QString());
    row.notes = notes.join('\n');
    // Stored absolute: the desktop and later runs must find the folder from anywhere.
    const QString source = QDir::toNativeSeparators(QFileInfo(project.source_dir).absoluteFilePath());
    const db::NewProjectRow written{project.name, source, licensor, row.episodes,
                                    std::get<QString>(filing_no)};
    row.id = options.write ? options.write(series, written) : db::create_project(written);
    if (!options.profiles.isEmpty())
        db::set_project_profiles(row.id, options.profiles);
    const std::optional<QDateTime> start_at = series.start_at ? series.start_at : options.start_at;
    if (start_at)
        life::scheduled(row.id, rules::stored_start_at(*start_at), rules::start_at_label(*start_at, now));
    if (options.hold_without_filing && std::get<QString>(filing_no).isEmpty()) {
        life::held_for_filing(row.id);
        row.held = true;
        return;
    }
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
        CreatedSeries row{series.name.trimmed(), series.folder, 0, 0, {}, {}, false, false};
        if (!settings_error.isEmpty()) {
            row.error = settings_error;
        } else {
            try {
                create_one(row, series, options, output_root, now);
            } catch (const std::exception& e) {
                row.error = QString::fromUtf8(e.what());
            }
        }
        out.push_back(std::move(row));
    }
    return out;
}

std::variant<NewSeries, QString> with_details(NewSeries series, const QDateTime& now) {
    const auto read = rules::read_series_details(series.folder, now);
    if (const auto* refusal = std::get_if<rules::Refusal>(&read))
        return rules::details_problem(*refusal);
    const std::optional<rules::SeriesDetails>& details = std::get<std::optional<rules::SeriesDetails>>(read);
    if (!details)
        return series;
    if (details->name)
        series.name = *details->name;
    if (details->licensor)
        series.licensor = *details->licensor;
    if (details->filing_no)
        series.filing_no = *details->filing_no;
    if (details->start_at)
        series.start_at = *details->start_at;
    return series;
}

QString unregistered_licensor(const QString& licensor) {
    const QString name = licensor.trimmed();
    if (name.isEmpty() || rules::licensor_choices().contains(name))
        return {};
    return QStringLiteral("授权方「%1」不在公司列表中").arg(name);
}

} // namespace pipeline
