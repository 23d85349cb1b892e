// The projects page's two tables: rows handed to their models by id, so that a sort order the
// operator chose, the selection and the scroll position survive every redraw.
#include "app/rules/episode_files.h"
#include "native/kit/ui.h"
#include "native/pages/projects/projects_page.h"

#include <QFileInfo>
#include <QLabel>
#include <QScrollBar>

namespace native {

void ProjectsPage::select_row(const QString& iid, bool keep_view) {
    drawing_ = true;
    table_->select_iid(iid, !keep_view);
    drawing_ = false;
}

void ProjectsPage::draw_projects(const std::vector<db::Project>& kept, const projects::ShownMap& shown,
                                 bool force) {
    bool same_rows = !force && sig_ && sig_->size() == kept.size();
    for (size_t i = 0; same_rows && i < kept.size(); ++i)
        same_rows = (*sig_)[i].id == kept[i].id;
    if (same_rows) {
        // Most ticks: the same rows in the same order, a few of them changed.
        drawing_ = true;
        for (size_t i = 0; i < kept.size(); ++i)
            if (!((*sig_)[i] == projects::row_key(kept[i], shown)))
                table_->rows()->update(
                    projects::project_model_row(kept[i], projects::shown_of(kept[i], shown)));
        drawing_ = false;
        return;
    }
    std::vector<ui::RowModel::Row> rows;
    rows.reserve(kept.size());
    for (const db::Project& p : kept)
        rows.push_back(projects::project_model_row(p, projects::shown_of(p, shown)));
    drawing_ = true;
    table_->set_rows(std::move(rows), force);
    drawing_ = false;
}

std::vector<ui::RowModel::Row> ProjectsPage::scanned_rows(qint64 project_id, const QString& folder) {
    if (scanned_for_ == project_id)
        return scanned_;
    scanned_.clear();
    QStringList files;
    try {
        files = rules::scan_episodes(folder);
    } catch (const std::exception&) {
        // A folder that cannot be listed now lists nothing; the run will say why.
    }
    for (qsizetype i = 0; i < files.size(); ++i)
        scanned_.push_back(projects::scanned_file_row(i + 1, QFileInfo(files[i]).fileName()));
    scanned_for_ = project_id;
    return scanned_;
}

void ProjectsPage::draw_episodes(qint64 project_id, const db::Project& project,
                                 const std::vector<db::Episode>& rows) {
    std::vector<ui::RowModel::Row> shown;
    shown.reserve(rows.size());
    for (const db::Episode& e : rows)
        shown.push_back(projects::episode_model_row(e));
    // Not processed yet: the files its run will take, in the order it will take them, without
    // making episode rows before the run does.
    const bool preview = rows.empty();
    if (preview)
        shown = scanned_rows(project_id, project.source_dir);
    else
        scanned_for_.reset();
    const int files = int(shown.size());
    scan_note_->setText(preview && files > 0
                            ? QStringLiteral("尚未处理：按处理顺序列出源目录中的 %1 个视频文件").arg(files)
                            : QString());
    scan_note_->setVisible(preview && files > 0);
    const bool same_project = episodes_of_ == project_id;
    episodes_->set_rows(std::move(shown));
    if (!same_project)
        episodes_->verticalScrollBar()->setValue(0);
}

} // namespace native
