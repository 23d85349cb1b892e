#include "native/pages/projects/project_rows.h"

#include "app/db/status.h"
#include "app/display_text.h"
#include "app/qc/report_json.h"
#include "app/rules/start_time.h"
#include "app/timestamp.h"
#include "native/kit/format.h"
#include "native/kit/theme.h"

#include <cmath>

namespace native::projects {

using display::or_dash;

namespace {

// A start time is shown as the label of this moment, in this machine's local time.
QString shown_stage(const db::Project& p) {
    return rules::shown_stage(p, QDateTime::currentDateTime());
}

} // namespace

life::ShownStatus shown_of(const db::Project& p, const ShownMap& shown) {
    const auto found = shown.find(p.id);
    return found != shown.end() ? found->second : life::shown_status(p, {});
}

RowKey row_key(const db::Project& p, const ShownMap& shown) {
    return {p.id,
            p.status,
            std::llround(p.progress.value_or(0) * 10),
            shown_stage(p),
            p.updated_at.value_or(QString()),
            shown_of(p, shown)};
}

Signature signature(const std::vector<db::Project>& projects, const ShownMap& shown) {
    Signature sig;
    sig.reserve(projects.size());
    for (const db::Project& p : projects)
        sig.push_back(row_key(p, shown));
    return sig;
}

EpisodeKey episode_key(const db::Episode& e) {
    return {e.id,
            e.status,
            e.stage.value_or(QString()),
            e.error.value_or(QString()),
            e.qc_json.value_or(QString()),
            status::subtitle_text(e),
            e.ocr_uncertain.value_or(0)};
}

EpisodeSignature episode_signature(const std::vector<db::Episode>& episodes) {
    EpisodeSignature sig;
    sig.reserve(episodes.size());
    for (const db::Episode& e : episodes)
        sig.push_back(episode_key(e));
    return sig;
}

// The list is taken by value so that matches can be moved out of it; they keep their order. A
// missing licensor is searched as an empty string, which cannot contain a non-empty needle.
std::vector<db::Project> filter_projects(std::vector<db::Project> projects, const QString& search) {
    const QString needle = search.trimmed().toLower();
    if (needle.isEmpty())
        return projects;
    std::vector<db::Project> kept;
    for (db::Project& p : projects)
        if (p.name.toLower().contains(needle) || p.licensor.value_or(QString()).toLower().contains(needle))
            kept.push_back(std::move(p));
    return kept;
}

const std::vector<FilterChoice>& filter_choices() {
    static const std::vector<FilterChoice> choices = {
        {StatusFilter::all, QStringLiteral("全部")},
        {StatusFilter::running, QStringLiteral("处理中")},
        {StatusFilter::queued, QStringLiteral("排队中")},
        {StatusFilter::paused, QStringLiteral("已暂停")},
        {StatusFilter::failed, QStringLiteral("有失败")},
        {StatusFilter::ready, QStringLiteral("待发布")},
        {StatusFilter::published, QStringLiteral("已发布")},
        {StatusFilter::idle, QStringLiteral("待开始")},
    };
    return choices;
}

bool passes(StatusFilter filter, const life::ShownStatus& shown) {
    using life::Shown;
    switch (filter) {
    case StatusFilter::all:
        return true;
    case StatusFilter::running:
        return shown.kind == Shown::running;
    case StatusFilter::queued:
        return shown.kind == Shown::queued || shown.kind == Shown::scheduled;
    case StatusFilter::paused:
        return shown.kind == Shown::paused;
    case StatusFilter::failed:
        return shown.kind == Shown::failed;
    case StatusFilter::ready:
        return shown.kind == Shown::ready;
    case StatusFilter::published:
        return shown.kind == Shown::published;
    case StatusFilter::idle:
        return shown.kind == Shown::idle;
    }
    return true;
}

std::vector<db::Project> filter_by_status(std::vector<db::Project> projects, StatusFilter filter,
                                          const ShownMap& shown) {
    if (filter == StatusFilter::all)
        return projects;
    std::vector<db::Project> kept;
    for (db::Project& p : projects)
        if (passes(filter, shown_of(p, shown)))
            kept.push_back(std::move(p));
    return kept;
}

QString progress_text(std::optional<double> progress) {
    const double value = progress.value_or(0);
    // NaN and infinity would otherwise be printed as words in the cell.
    if (!std::isfinite(value))
        return QStringLiteral("0%");
    return QStringLiteral("%1%").arg(QString::number(std::rint(value), 'f', 0));
}

double progress_fraction(std::optional<double> progress) {
    const double value = progress.value_or(0) / 100.0;
    // 55 gives 0.55; negative and non-finite values empty the bar, and anything above 100 fills
    // it.
    if (!std::isfinite(value) || value <= 0)
        return 0;
    return std::min(value, 1.0);
}

QStringList project_row(const db::Project& p) {
    return project_row(p, life::shown_status(p, {}));
}

QStringList project_row(const db::Project& p, const life::ShownStatus& shown) {
    return {p.name,     or_dash(p.licensor),     progress_text(p.progress),
            shown.text, or_dash(shown_stage(p)), timestamp::short_form(p.updated_at)};
}

ui::RowModel::Row project_model_row(const db::Project& p, const life::ShownStatus& shown) {
    ui::RowModel::Row row;
    row.id = QString::number(p.id);
    row.cells = project_row(p, shown);
    row.tag = p.status.stored().value_or(QString());
    // The row keeps its status's colour; a status that says more than the stored one (a pause,
    // failures, a start time) colours its own cell.
    const theme::StatusColors said = theme::shown_style(shown.kind);
    if (said != theme::stored_style(p.status))
        row.colours = {QString(), QString(), QString(), said.fg};
    row.sort = {QVariant(),      QVariant(), p.progress.value_or(0),
                int(shown.kind), QVariant(), p.updated_at.value_or(QString())};
    return row;
}

QStringList episode_row(const db::Episode& e) {
    return {QString::number(e.idx),
            e.src_name,
            status::text(e.status),
            or_dash(e.stage),
            ui::fmt_duration(e.duration ? QVariant(*e.duration) : QVariant()),
            status::subtitle_text(e),
            check_mark(e).text};
}

ui::RowModel::Row episode_model_row(const db::Episode& e) {
    ui::RowModel::Row row;
    row.id = QString::number(e.id);
    row.cells = episode_row(e);
    row.tag = e.status.stored().value_or(QString());
    const CheckMark mark = check_mark(e);
    const QString reason = status::reason_text(e);
    const int check = int(row.cells.size()) - 1;
    for (int c = 0; c < check; ++c)
        row.tips << reason;
    row.tips << mark.tip;
    if (!mark.colour.isEmpty()) {
        row.colours = QStringList(check, QString());
        row.colours << mark.colour;
    }
    row.sort = {e.idx, QVariant(), QVariant(), QVariant(), e.duration.value_or(0)};
    return row;
}

ui::RowModel::Row scanned_file_row(qint64 idx, const QString& file_name) {
    ui::RowModel::Row row;
    row.id = QStringLiteral("file:") + QString::number(idx);
    row.cells = {QString::number(idx), file_name,     status::text(status::Episode::pending),
                 display::DASH,        display::DASH, display::DASH,
                 display::DASH};
    row.tag = status::key(status::Episode::pending);
    row.sort = {idx};
    return row;
}

CheckMark check_mark(const db::Episode& e) {
    const auto result = qc::stored_result(e.qc_json.value_or(QString()));
    if (!result)
        return {display::DASH, {}, {}};
    // Any verdict other than pass or review takes the error colour.
    const char* colour = result->verdict == qc::Verdict::pass     ? theme::OK
                         : result->verdict == qc::Verdict::review ? theme::WARN
                                                                  : theme::ERR;
    const QString verdict = qc::verdict_text(result->verdict);
    // The + binds tighter than the conditional, so heading and reasons together form the second
    // branch.
    const QString tip = result->reasons.isEmpty() ? QStringLiteral("质检通过：各项测量均在范围内")
                                                  : QStringLiteral("质检%1：\n").arg(verdict) +
                                                        result->reasons.join(QLatin1Char('\n'));
    return {QStringLiteral("● ") + verdict, QString::fromLatin1(colour), tip};
}

namespace {

// Counts code points, so a surrogate pair is not split. With a limit of 40, a text of 41 becomes
// 39 characters plus the ellipsis.
QString cut(const QString& text, int limit) {
    const QList<uint> chars = text.toUcs4();
    if (chars.size() <= limit)
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), std::max(1, limit - 1)) +
           QStringLiteral("…");
}

// The pointers refer into `episodes`, so they hold only while that vector lives unchanged.
std::vector<const db::Episode*> failed_of(const std::vector<db::Episode>& episodes) {
    std::vector<const db::Episode*> failed;
    for (const db::Episode& e : episodes)
        if (e.status == status::Episode::failed)
            failed.push_back(&e);
    return failed;
}

// A limit of 0 keeps the whole reason.
QString failure_line(const db::Episode& e, int limit) {
    const QString reason = status::failure_text(e);
    // The reason goes in last, so a "%1" inside it is not taken for a placeholder.
    return QStringLiteral("第 %1 集：%2").arg(e.idx).arg(limit > 0 ? cut(reason, limit) : reason);
}

} // namespace

QString failure_summary(const std::vector<db::Episode>& episodes, int reason_limit) {
    const std::vector<const db::Episode*> failed = failed_of(episodes);
    QStringList parts;
    for (size_t i = 0; i < failed.size() && i < 2; ++i)
        parts << failure_line(*failed[i], reason_limit);
    // Five failures give two lines and a count of 3.
    if (failed.size() > 2)
        parts << QStringLiteral("另有 %1 集失败").arg(failed.size() - 2);
    return parts.join(QStringLiteral("；"));
}

QString failure_details(const std::vector<db::Episode>& episodes) {
    QStringList lines;
    for (const db::Episode* e : failed_of(episodes))
        lines << failure_line(*e, 0);
    return lines.join(QLatin1Char('\n'));
}

QString short_path(const QString& path, int limit) {
    if (path.isEmpty())
        return display::DASH;
    // Counted in characters, not UTF-16 units, so no cut falls inside a character.
    const QList<uint> chars = path.toUcs4();
    if (chars.size() <= limit)
        return path;
    // The default limit of 46 gives k = 21, so a longer path shows 21 + 1 + 21 = 43 characters.
    // The floor of 0 matters for tiny limits: 2 would give -1, which fromUcs4 reads as "up to the
    // terminator".
    const int k = std::max(0, limit / 2 - 2);
    const auto part = [&](qsizetype from) {
        return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData() + from), k);
    };
    return part(0) + QStringLiteral("…") + part(chars.size() - k);
}

QString stage_text(const db::Project& p, const std::vector<db::Episode>& episodes) {
    return or_dash(shown_stage(p)) + QLatin1Char('\n') +
           life::episode_count_text(life::episode_count(p, episodes));
}

Actions actions_for(const std::optional<status::Stored<status::Project>>& status, bool processed, bool failed,
                    bool generating) {
    Actions a;
    // With nothing selected every action stays off.
    if (!status)
        return a;
    const bool running = *status == status::Project::run;
    a.start = !running;
    a.stop = running;
    a.retry = !running && failed;
    // Unlike start and retry, this does not depend on the run status: a running project with
    // finished episodes may still generate documents.
    a.docs = processed && !generating;
    a.publish = *status == status::Project::ready;
    a.remove = true;
    return a;
}

} // namespace native::projects
