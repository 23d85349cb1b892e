// The projects page's licensor editor and preview frame.
#include "native/kit/ui.h"
#include "native/pages/projects/licensor_dialog.h"
#include "native/pages/projects/preview_dialog.h"
#include "native/pages/projects/projects_page.h"
#include "native/shell/app.h"

#include <QPointer>

namespace native {

void ProjectsPage::edit_licensor() {
    const std::optional<db::Project> project = current_project();
    if (!project)
        return;
    QPointer<ProjectsPage> self(this);
    QPointer<LicensorDialog> dialog =
        new LicensorDialog(this, project->id, project->licensor.value_or(QString()));
    dialog->wait();
    if (!dialog)
        return;
    const bool saved = dialog->saved();
    delete dialog.data();
    if (!self || !saved)
        return;
    refresh(true);
    app().toast->show(QStringLiteral("授权方已保存"), ui::ToastKind::ok);
}

void ProjectsPage::preview_project() {
    const std::optional<db::Project> project = current_project();
    if (!project)
        return;
    QPointer<PreviewDialog> dialog = new PreviewDialog(this, *project);
    dialog->wait();
    delete dialog.data();
}

} // namespace native
