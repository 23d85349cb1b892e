// The projects page's notices of ended runs and the way back from one, and its line about
// licences that need attention.
#include "app/db/licenses.h"
#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/rules/license_cover.h"
#include "app/rules/license_dates.h"
#include "native/kit/ui.h"
#include "native/pages/projects/projects_page.h"
#include "native/shell/app.h"

#include <QApplication>
#include <QLabel>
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
    // A search or a status filter that hides the project would keep it from being selected.
    if (!table_->has_iid(iid) && !search_->text().isEmpty())
        search_->clear();
    if (!table_->has_iid(iid))
        status_filter_->setCurrentIndex(0);
    // As the user's own click: on_select loads the detail.
    table_->select_iid(iid);
}

void ProjectsPage::update_license_line() {
    QString text;
    try {
        const int remind = rules::remind_days(db::get_settings());
        text = rules::reminder_with_series(db::list_licenses(), db::license_links(), db::list_projects(),
                                           rules::local_day(), remind);
    } catch (const std::exception&) {
        return; // the line keeps what it says
    }
    license_line_->setVisible(!text.isEmpty());
    if (text.isEmpty())
        return;
    license_line_->setText(QStringLiteral("%1 · <a href=\"licenses\" style=\"color:%2;\">查看</a>")
                               .arg(text.toHtmlEscaped(), QLatin1String(theme::ACCENT)));
    license_line_->setAccessibleName(text);
    license_line_->setAccessibleDescription(QStringLiteral("查看授权管理"));
}

} // namespace native
