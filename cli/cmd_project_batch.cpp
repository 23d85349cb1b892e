// project create --each-subfolder [--list FILE]

#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/pipeline/new_projects.h"
#include "app/rules/delivery_profiles.h"
#include "app/rules/episode_files.h"
#include "app/rules/profile_book.h"
#include "app/rules/series_folders.h"
#include "app/rules/series_list.h"
#include "app/rules/start_time.h"
#include "cli/output.h"
#include "cli/project_batch.h"

#include <QDir>
#include <QHash>

namespace cli {
namespace {

using Json = nlohmann::ordered_json;

QString created_line(const pipeline::CreatedSeries& row) {
    QString line = QStringLiteral("已创建项目 %1「%2」，识别到 %3 个视频文件")
                       .arg(row.id)
                       .arg(printable_name(row.name))
                       .arg(row.episodes);
    if (row.held)
        line += QStringLiteral("，等待填写备案号");
    if (!row.notes.isEmpty())
        line += QStringLiteral("（%1）").arg(printable(row.notes).replace('\n', QStringLiteral("；")));
    return line;
}

// What the batch is made of before anything is created.
struct Batch {
    rules::ParentScan scan;
    std::vector<pipeline::NewSeries> rows; // to create, in the parent's order
    Json skipped = Json::array();          // left out by their names
    Json failed = Json::array();           // refused by their details
    QStringList already, refused;
};

// The series of the scan with their folders' details and then the list's cells over them.
void describe(Batch& batch, const std::vector<rules::ListedSeries>& listed, const QDateTime& now) {
    QHash<QString, const rules::ListedSeries*> by_folder;
    for (const rules::ListedSeries& row : listed)
        by_folder.insert(row.folder, &row);
    std::vector<pipeline::NewSeries> described;
    for (const rules::SeriesFolder& series : batch.scan.series) {
        auto row = pipeline::with_details({series.name, series.folder}, now);
        if (const auto* problem = std::get_if<QString>(&row)) {
            batch.failed.push_back({{"name", series.name.toStdString()}, {"error", problem->toStdString()}});
            warn(QStringLiteral("未能创建「%1」：%2").arg(printable_name(series.name), *problem));
            continue;
        }
        pipeline::NewSeries& made = std::get<pipeline::NewSeries>(row);
        if (const rules::ListedSeries* cells = by_folder.value(series.name)) {
            if (!cells->name.isEmpty())
                made.name = cells->name;
            if (!cells->licensor.isEmpty())
                made.licensor = cells->licensor;
            if (!cells->filing_no.isEmpty())
                made.filing_no = cells->filing_no;
        }
        described.push_back(std::move(made));
    }
    QStringList names, existing;
    for (const auto& series : described)
        names << series.name;
    for (const auto& project : db::list_projects())
        existing << project.name;
    const auto marks = rules::mark_names(names, std::vector<bool>(size_t(names.size()), true), existing,
                                         db::get_settings().value(db::key::output_dir));
    for (size_t i = 0; i < described.size(); ++i) {
        if (marks[i] == rules::NameMark::none) {
            batch.rows.push_back(described[i]);
            continue;
        }
        if (marks[i] == rules::NameMark::exists)
            batch.already << printable_name(names[i]);
        else
            batch.refused << QStringLiteral("%1（%2）")
                                 .arg(printable_name(names[i]), rules::mark_reason(names[i], marks[i]));
        batch.skipped.push_back({{"name", names[i].toStdString()},
                                 {"source_dir", described[i].folder.toStdString()},
                                 {"reason", rules::mark_reason(names[i], marks[i]).toStdString()}});
    }
}

// The list of --list, held against the series found; a refusal as its line.
std::variant<std::vector<rules::ListedSeries>, QString> read_list(const QString& file,
                                                                  const rules::ParentScan& scan) {
    if (file.isEmpty())
        return std::vector<rules::ListedSeries>{};
    auto listed = rules::read_series_list(file);
    if (const auto* refusal = std::get_if<rules::Refusal>(&listed))
        return refusal->title + QStringLiteral("：") + refusal->message;
    QStringList found;
    for (const auto& series : scan.series)
        found << series.name;
    const auto& rows = std::get<std::vector<rules::ListedSeries>>(listed);
    if (const auto refusal = rules::check_listed_folders(rows, found))
        return refusal->title + QStringLiteral("：") + refusal->message;
    return rows;
}

void report_left_out(const Batch& batch, const QString& parent) {
    if (!batch.already.isEmpty())
        warn(QStringLiteral("已跳过（已有同名项目）：%1").arg(batch.already.join(QStringLiteral("、"))));
    if (!batch.refused.isEmpty())
        warn(
            QStringLiteral("已跳过（名称不能作为项目名）：%1").arg(batch.refused.join(QStringLiteral("、"))));
    for (const QString& reason : batch.scan.unreadable)
        warn(QStringLiteral("已跳过：%1").arg(printable(reason)));
    if (batch.scan.series.empty() && batch.scan.unreadable.isEmpty())
        warn(QStringLiteral("目录 %1 的子文件夹中没有视频文件。")
                 .arg(printable_name(QDir::toNativeSeparators(parent))));
}

} // namespace

std::variant<QStringList, QString> profile_choice(const std::vector<std::string>& names) {
    QStringList typed;
    for (const std::string& name : names)
        typed << qs(name);
    const auto chosen = rules::check_profile_choice(typed, rules::all_profiles());
    if (const auto* refusal = std::get_if<rules::Refusal>(&chosen))
        return refusal->title + QStringLiteral("：") + refusal->message;
    return std::get<QStringList>(chosen);
}

std::variant<std::optional<QDateTime>, QString> start_time(const QString& text) {
    const QDateTime now = QDateTime::currentDateTime();
    const auto parsed = rules::parse_start_at(text, now);
    if (const auto* refusal = std::get_if<rules::Refusal>(&parsed))
        return refusal->title + QStringLiteral("：") + QString(refusal->message).replace('\n', ' ');
    const auto& when = std::get<std::optional<QDateTime>>(parsed);
    if (when && *when <= now)
        warn(QStringLiteral("开始时间已过，运行时立即开始。"));
    return when;
}

int create_each(const Context& ctx, const BatchArgs& args) {
    const auto start = start_time(args.start_text);
    if (const auto* error = std::get_if<QString>(&start))
        return fail(*error);
    Batch batch;
    try {
        batch.scan = rules::scan_parent(args.parent);
    } catch (const rules::ScanError& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    const auto listed = read_list(args.list_file, batch.scan);
    if (const auto* error = std::get_if<QString>(&listed))
        return fail(*error);
    const auto profiles = profile_choice(args.profiles);
    if (const auto* error = std::get_if<QString>(&profiles))
        return fail(*error);
    describe(batch, std::get<std::vector<rules::ListedSeries>>(listed), QDateTime::currentDateTime());
    const auto created =
        pipeline::create_projects(batch.rows, {.licensor = args.licensor,
                                               .start_at = std::get<std::optional<QDateTime>>(start),
                                               .queue = false,
                                               .profiles = std::get<QStringList>(profiles)});
    Json made = Json::array();
    std::vector<qint64> ids;
    for (const auto& row : created) {
        if (row.created()) {
            ids.push_back(row.id);
            made.push_back({{"id", row.id}, {"name", row.name.toStdString()}, {"episodes", row.episodes}});
            if (!ctx.json)
                print_line(created_line(row));
        } else {
            batch.failed.push_back({{"name", row.name.toStdString()}, {"error", row.error.toStdString()}});
            warn(QStringLiteral("未能创建「%1」：%2").arg(printable_name(row.name), row.error));
        }
    }
    report_left_out(batch, args.parent);
    if (!ctx.json)
        print_line(QStringLiteral("新建 %1 个项目 · 跳过 %2 个 · 失败 %3 个")
                       .arg(made.size())
                       .arg(batch.skipped.size() + size_t(batch.scan.unreadable.size()))
                       .arg(batch.failed.size()));
    const bool all_made = batch.failed.empty();
    int code = all_made ? OK : FAILED;
    if (args.queue && !ids.empty()) {
        const int ran = run_projects(ctx, ids, /*print_result=*/!ctx.json);
        code = all_made ? ran : FAILED;
    }
    if (ctx.json)
        print_json({{"created", made}, {"skipped", batch.skipped}, {"failed", batch.failed}});
    return code;
}

} // namespace cli
