#include "native/pages/projects/project_rows.h"

#include "app/db/status.h"
#include "app/display_text.h"
#include "app/qc/report_json.h"
#include "app/timestamp.h"
#include "native/kit/format.h"
#include "native/kit/theme.h"

#include <cmath>

namespace native::projects {

using display::or_dash;

RowKey row_key(const db::Project& p) {
    return {p.id, p.status, std::llround(p.progress.value_or(0) * 10), p.current_stage.value_or(QString()),
            p.updated_at.value_or(QString())};
}

Signature signature(const std::vector<db::Project>& projects) {
    Signature sig;
    sig.reserve(projects.size());
    for (const db::Project& p : projects)
        sig.push_back(row_key(p));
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

QString progress_text(std::optional<double> progress) {
    const double value = progress.value_or(0);
    if (!std::isfinite(value))
        return QStringLiteral("0%");
    return QStringLiteral("%1%").arg(QString::number(std::rint(value), 'f', 0));
}

double progress_fraction(std::optional<double> progress) {
    const double value = progress.value_or(0) / 100.0;
    if (!std::isfinite(value) || value <= 0)
        return 0;
    return std::min(value, 1.0);
}

QStringList project_row(const db::Project& p) {
    return {p.name,
            or_dash(p.licensor),
            progress_text(p.progress),
            status::text(p.status),
            or_dash(p.current_stage),
            timestamp::short_form(p.updated_at)};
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

CheckMark check_mark(const db::Episode& e) {
    const auto result = qc::stored_result(e.qc_json.value_or(QString()));
    if (!result)
        return {display::DASH, {}, {}};
    const char* colour = result->verdict == qc::Verdict::pass     ? theme::OK
                         : result->verdict == qc::Verdict::review ? theme::WARN
                                                                  : theme::ERR;
    const QString verdict = qc::verdict_text(result->verdict);
    const QString tip = result->reasons.isEmpty() ? QStringLiteral("质检通过：各项测量均在范围内")
                                                  : QStringLiteral("质检%1：\n").arg(verdict) +
                                                        result->reasons.join(QLatin1Char('\n'));
    return {QStringLiteral("● ") + verdict, QString::fromLatin1(colour), tip};
}

namespace {

QString cut(const QString& text, int limit) {
    const QList<uint> chars = text.toUcs4();
    if (chars.size() <= limit)
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), std::max(1, limit - 1)) +
           QStringLiteral("…");
}

std::vector<const db::Episode*> failed_of(const std::vector<db::Episode>& episodes) {
    std::vector<const db::Episode*> failed;
    for (const db::Episode& e : episodes)
        if (e.status == status::Episode::failed)
            failed.push_back(&e);
    return failed;
}

QString failure_line(const db::Episode& e, int limit) {
    const QString reason = status::failure_text(e);
    return QStringLiteral("第 %1 集：%2").arg(e.idx).arg(limit > 0 ? cut(reason, limit) : reason);
}

} // namespace

QString failure_summary(const std::vector<db::Episode>& episodes, int reason_limit) {
    const std::vector<const db::Episode*> failed = failed_of(episodes);
    QStringList parts;
    for (size_t i = 0; i < failed.size() && i < 2; ++i)
        parts << failure_line(*failed[i], reason_limit);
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
    const int k = std::max(0, limit / 2 - 2);
    const auto part = [&](qsizetype from) {
        return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData() + from), k);
    };
    return part(0) + QStringLiteral("…") + part(chars.size() - k);
}

QString stage_text(const db::Project& p) {
    return QStringLiteral("%1\n已完成 %2/%3 集")
        .arg(or_dash(p.current_stage))
        .arg(p.done_episodes.value_or(0))
        .arg(p.total_episodes.value_or(0));
}

Actions actions_for(const std::optional<status::Stored<status::Project>>& status, bool processed, bool failed,
                    bool generating) {
    Actions a;
    if (!status)
        return a;
    const bool running = *status == status::Project::run;
    a.start = !running;
    a.stop = running;
    a.retry = !running && failed;
    a.docs = processed && !generating;
    a.publish = *status == status::Project::ready;
    a.remove = true;
    return a;
}

} // namespace native::projects
