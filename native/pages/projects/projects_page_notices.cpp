// The projects page's notices of ended runs and the way back from one.
#include "native/kit/ui.h"
#include "native/pages/projects/projects_page.h"
#include "native/shell/app.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>

namespace native {

void ProjectsPage::announce(const std::vector<db::Project>& listed) {
    const bool active = app().root && app().root->isActiveWindow();
    for (const projects::RunNotices::Notice& notice : notices_.update(listed, active)) {
        QPointer<ProjectsPage> self(this);
        const qint64 id = notice.project_id;
        const bool shown = ui::notify(projects::RunNotices::TITLE, notice.text, [self, id] {
            if (self)
                self->bring_forward(id);
        });
        if (shown)
            continue;
        // No tray to show it in: the message waits in the window, whose taskbar entry asks for
        // attention.
        app().toast->show(notice.text, ui::ToastKind::info);
        if (app().root)
            QApplication::alert(app().root);
    }
}

void ProjectsPage::bring_forward(qint64 id) {
    RootWindow* root = app().root;
    if (!root)
        return;
    // Maximised stays maximised; only a minimised window is restored.
    root->setWindowState(root->windowState() & ~Qt::WindowMinimized);
    root->show();
    root->raise();
    root->activateWindow();

    shell()->navigate(QStringLiteral("projects"));
    const QString iid = QString::number(id);
    // A search that hides the project would keep it from being selected.
    if (!table_->item_by_iid(iid) && !search_->text().isEmpty())
        search_->clear();
    // As the user's own click: on_select loads the detail.
    table_->select_iid(iid);
}

} // namespace native
