// The projects page's context menus: a project row offers what the action buttons do (each
// entry enabled as its button is), an episode row its file, its folder and its log.
#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/pipeline/episode_log.h"
#include "app/rules/delivery_names.h"
#include "app/rules/output_folder.h"
#include "native/kit/ui.h"
#include "native/pages/projects/projects_page.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>

namespace native {

namespace {

// Column of the source file's name in the episode table.
constexpr int SOURCE_COLUMN = 1;

} // namespace

bool ProjectsPage::eventFilter(QObject* watched, QEvent* event) {
    const bool projects_list = watched == table_ || watched == table_->viewport();
    const bool episodes_list = watched == episodes_ || watched == episodes_->viewport();
    if (!projects_list && !episodes_list)
        return Page::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        // Shift+F10 opens the menu as the menu key does, which the desktop turns into the
        // context menu event below.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_F10 || key->modifiers() != Qt::ShiftModifier)
            return Page::eventFilter(watched, event);
        QContextMenuEvent keyboard(QContextMenuEvent::Keyboard, QPoint(), QCursor::pos());
        return eventFilter(projects_list ? static_cast<QObject*>(table_) : episodes_, &keyboard);
    }
    if (event->type() != QEvent::ContextMenu)
        return Page::eventFilter(watched, event);
    QPoint global;
    const int row = menu_row(watched, event, global);
    if (projects_list)
        project_menu(row, global);
    else
        episode_menu(row, global);
    return true;
}

int ProjectsPage::menu_row(QObject* watched, QEvent* event, QPoint& global) const {
    auto* menu_event = static_cast<QContextMenuEvent*>(event);
    const bool projects_list = watched == table_ || watched == table_->viewport();
    ui::TableView* view = projects_list ? table_ : episodes_;
    QWidget* viewport = view->viewport();
    global = menu_event->globalPos();
    if (menu_event->reason() == QContextMenuEvent::Mouse) {
        const QPoint at =
            watched == viewport ? menu_event->pos() : viewport->mapFrom(view, menu_event->pos());
        const QModelIndex index = view->indexAt(at);
        return index.isValid() ? index.row() : -1;
    }
    // The menu key and Shift+F10 mean the current row, wherever the pointer is.
    const QModelIndex current = view->currentIndex();
    if (!current.isValid())
        return -1;
    global = viewport->mapToGlobal(view->visualRect(current).center());
    return current.row();
}

QAction* ProjectsPage::mirror(QMenu& menu, QPushButton* button, const char* name) {
    QAction* action = menu.addAction(button->text());
    action->setObjectName(name);
    action->setEnabled(button->isEnabled());
    connect(action, &QAction::triggered, button, &QPushButton::click);
    return action;
}

void ProjectsPage::project_menu(int row, const QPoint& global) {
    if (row < 0)
        return;
    // The menu acts on the row it was opened on: that row becomes the selected project first,
    // so its buttons (and so its entries) say what it allows.
    const QString iid = table_->iid_at(row);
    if (table_->selected_iid() != iid)
        table_->select_iid(iid, false);
    QMenu menu(this);
    menu.setObjectName("project_menu");
    mirror(menu, start_button_, "menu_start");
    mirror(menu, stop_button_, "menu_stop");
    mirror(menu, retry_button_, "menu_retry");
    mirror(menu, schedule_button_, "menu_schedule");
    menu.addSeparator();
    mirror(menu, folder_button_, "menu_open_folder");
    mirror(menu, report_button_, "menu_open_report");
    mirror(menu, docs_button_, "menu_docs");
    menu.addSeparator();
    mirror(menu, publish_button_, "menu_publish");
    mirror(menu, delete_button_, "menu_delete");
    menu.exec(global);
}

void ProjectsPage::episode_menu(int row, const QPoint& global) {
    if (row < 0)
        return;
    const QString source_name = episodes_->cell(row, SOURCE_COLUMN);
    const QString file = episode_file(source_name);
    const QString log = episode_log(source_name);
    QMenu menu(this);
    menu.setObjectName("episode_menu");
    QAction* open_file = menu.addAction(QStringLiteral("打开文件"));
    open_file->setObjectName("open_file");
    open_file->setEnabled(QFileInfo(file).isFile());
    QAction* open_folder = menu.addAction(QStringLiteral("打开所在目录"));
    open_folder->setObjectName("open_folder");
    open_folder->setEnabled(QFileInfo(file).isFile());
    QAction* open_log = menu.addAction(QStringLiteral("打开日志"));
    open_log->setObjectName("open_log");
    open_log->setEnabled(!log.isEmpty() && QFileInfo(log).isFile());
    QAction* chosen = menu.exec(global);
    if (chosen == open_file)
        open_or_say(file);
    else if (chosen == open_folder)
        open_or_say(QFileInfo(file).absolutePath());
    else if (chosen == open_log)
        open_or_say(log);
}

QString ProjectsPage::episode_log(const QString& source_name) const {
    const QString folder = project_folder();
    if (folder.isEmpty() || source_name.isEmpty())
        return {};
    return pipeline::episode_log_for(folder, source_name);
}

QString ProjectsPage::episode_file(const QString& source_name) const {
    const std::optional<db::Project> project = current_project();
    if (!project || source_name.isEmpty())
        return {};
    const QString source = QDir(project->source_dir).filePath(source_name);
    const QString folder = project_folder();
    std::vector<db::Episode> rows;
    rules::Naming naming = rules::Naming::source;
    try {
        rows = db::list_episodes(project->id);
        naming = rules::naming_of(db::get_settings());
    } catch (const std::exception&) {
        return source;
    }
    for (const db::Episode& e : rows) {
        if (e.src_name != source_name || folder.isEmpty())
            continue;
        const QString delivered = QDir(folder).filePath(rules::episode_output_name(project->name, e, naming));
        if (e.status == status::Episode::done && QFileInfo(delivered).isFile())
            return delivered;
    }
    return source;
}

} // namespace native
