#pragma once

#include "app/db/records.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// What the projects page shows, as plain functions of store rows: the table rows, the
// signatures that decide whether a table is redrawn, and which actions a project allows. Kept
// apart from the widgets so that tests check exactly what the page draws.
namespace native::projects {

// What the detail shows while no project is selected.
inline const QString DETAIL_TITLE = QStringLiteral("项目详情");
inline const QString NO_SELECTION_STAGE = QStringLiteral("选择项目后可执行操作");

// One listed project as the project table's redraw test sees it. Progress is kept in tenths so
// that two readings of the same stored value always compare equal.
struct RowKey {
    qint64 id = 0;
    status::Stored<status::Project> status;
    qint64 progress_tenths = 0;
    QString stage;
    QString updated_at;
    bool operator==(const RowKey&) const = default;
};
using Signature = std::vector<RowKey>;

// One episode as the episode table's redraw test sees it.
struct EpisodeKey {
    qint64 id = 0;
    status::Stored<status::Episode> status;
    QString stage;
    QString error;
    QString qc_json;  // the check's result arrives after the episode is done
    QString subtitle; // its 字幕 cell: a subtitle read from the picture arrives after the transcode
    qint64 uncertain = 0;
    bool operator==(const EpisodeKey&) const = default;
};
using EpisodeSignature = std::vector<EpisodeKey>;

RowKey row_key(const db::Project& project);
Signature signature(const std::vector<db::Project>& projects);
EpisodeKey episode_key(const db::Episode& episode);
EpisodeSignature episode_signature(const std::vector<db::Episode>& episodes);

// The projects whose name or licensor contains `search` (trimmed, any letter case); all of them
// for an empty search.
std::vector<db::Project> filter_projects(std::vector<db::Project> projects, const QString& search);

// "12%" from a progress percentage, exact halves to the even neighbour (12.5 → 12%,
// 99.5 → 100%); missing counts as 0.
QString progress_text(std::optional<double> progress);
// The progress bar's fill, 0 to 1.
double progress_fraction(std::optional<double> progress);

// The six cells of a project row, in column order.
QStringList project_row(const db::Project& project);
// The seven cells of an episode row, in column order: 集, 源文件, 状态, 阶段, 时长, 字幕 ("识别" for a
// subtitle read from the picture, "有" for one from the source's stream, "无"), 质检.
QStringList episode_row(const db::Episode& episode);

// The 质检 cell's mark: its text ("● 通过", "● 需复核", "● 不通过"; "—" while unchecked), its
// colour (empty while unchecked) and its tooltip (the reasons, one a line).
struct CheckMark {
    QString text;
    QString colour;
    QString tip;
};
CheckMark check_mark(const db::Episode& episode);

// The line under the episode table naming the failed episodes and why: "第 3 集：原因" for one,
// the first two of more and how many others failed ("；另有 3 集失败"); each reason cut to
// `reason_limit` characters. Empty when none failed.
QString failure_summary(const std::vector<db::Episode>& episodes, int reason_limit = 40);
// Every failed episode with its whole reason, one a line (the summary's tooltip).
QString failure_details(const std::vector<db::Episode>& episodes);

// A path cut to `limit` characters around an ellipsis; "—" for an empty path.
QString short_path(const QString& path, int limit = 46);

// The stage label under the progress bar: the stage text, then the episode count.
QString stage_text(const db::Project& project);

// Which of the six actions a project allows.
struct Actions {
    bool start = false;
    bool stop = false;
    bool retry = false;
    bool docs = false;
    bool publish = false;
    bool remove = false;
    bool operator==(const Actions&) const = default;
};

// `status` none: nothing selected. `processed`: at least one episode was worked on
// (done_episodes above 0). `failed`: the project has failed episodes. While `generating`,
// document generation stays off whatever the status.
Actions actions_for(const std::optional<status::Stored<status::Project>>& status, bool processed, bool failed,
                    bool generating);

} // namespace native::projects
