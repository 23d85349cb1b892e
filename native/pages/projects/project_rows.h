#pragma once

#include "app/db/records.h"
#include "app/life/shown_status.h"
#include "native/kit/row_model.h"

#include <QString>
#include <QStringList>
#include <map>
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
    life::ShownStatus shown; // what its status says (a pause, failures, a start time)
    bool operator==(const RowKey&) const = default;
};
using Signature = std::vector<RowKey>;

// What each listed project's status says, keyed by id.
using ShownMap = std::map<qint64, life::ShownStatus>;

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

// The shown status of `project` in `shown`, or as its row alone tells it when it is not there.
life::ShownStatus shown_of(const db::Project& project, const ShownMap& shown);
RowKey row_key(const db::Project& project, const ShownMap& shown = {});
Signature signature(const std::vector<db::Project>& projects, const ShownMap& shown = {});
EpisodeKey episode_key(const db::Episode& episode);
EpisodeSignature episode_signature(const std::vector<db::Episode>& episodes);

// The projects whose name or licensor contains `search` (trimmed, any letter case); all of them
// for an empty search.
std::vector<db::Project> filter_projects(std::vector<db::Project> projects, const QString& search);

// The status filter beside the search, in the order it offers its choices.
enum class StatusFilter { all, running, queued, paused, failed, ready, published, idle };
struct FilterChoice {
    StatusFilter filter;
    QString label;
};
// 全部, 处理中, 排队中 (waiting for a worker or for its start time), 已暂停, 有失败, 待发布, 已发布,
// then 待开始 (waiting for nobody).
const std::vector<FilterChoice>& filter_choices();
bool passes(StatusFilter filter, const life::ShownStatus& shown);
std::vector<db::Project> filter_by_status(std::vector<db::Project> projects, StatusFilter filter,
                                          const ShownMap& shown);

// "12%" from a progress percentage, exact halves to the even neighbour (12.5 → 12%,
// 99.5 → 100%); missing counts as 0.
QString progress_text(std::optional<double> progress);
// The progress bar's fill, 0 to 1.
double progress_fraction(std::optional<double> progress);

// The six cells of a project row, in column order; the status cell says what `shown` says (as
// the row alone tells it without).
QStringList project_row(const db::Project& project);
QStringList project_row(const db::Project& project, const life::ShownStatus& shown);
// The project table's row: the cells, the stored status as its tag, the status cell in the
// colour of what it says where that differs from the tag's, and what each column sorts by.
ui::RowModel::Row project_model_row(const db::Project& project, const life::ShownStatus& shown);
// The seven cells of an episode row, in column order: 集, 源文件, 状态, 阶段, 时长, 字幕 ("识别" for a
// subtitle read from the picture, "有" for one from the source's stream, "无"), 质检.
QStringList episode_row(const db::Episode& episode);
// The episode table's row: the cells, the status as its tag, why it failed on every cell but
// the check's, the check's mark in its colour with its reasons, and what each column sorts by.
ui::RowModel::Row episode_model_row(const db::Episode& episode);
// A row for a file of a project that has not been processed yet (its episode `idx` to be): the
// number, the file name and "待处理", nothing else yet.
ui::RowModel::Row scanned_file_row(qint64 idx, const QString& file_name);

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

// The stage label under the progress bar: the stage text, then how many of its episodes are
// done (life::episode_count: episodes delivered, not episode runs).
QString stage_text(const db::Project& project, const std::vector<db::Episode>& episodes);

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
