#include "native/pages/licenses/license_series_field.h"

#include "app/db/projects.h"
#include "native/kit/ui.h"

#include <QLabel>
#include <algorithm>

namespace native {

using namespace theme;

LicenseSeriesField::LicenseSeriesField(QWidget* parent, const std::vector<qint64>& covered)
    : QListWidget(parent) {
    setObjectName("series");
    std::vector<db::Project> projects;
    try {
        projects = db::list_projects(true);
    } catch (const std::exception&) {
        // Without the list only what the record names can be shown; the save reports the store.
    }
    std::sort(projects.begin(), projects.end(),
              [](const db::Project& a, const db::Project& b) { return a.id < b.id; });
    std::vector<qint64> shown;
    for (const db::Project& p : projects) {
        const bool named = std::find(covered.begin(), covered.end(), p.id) != covered.end();
        const bool deleted = p.status == status::Project::deleted;
        if (deleted && !named)
            continue;
        auto* item = new QListWidgetItem(QStringLiteral("#%1 %2%3")
                                             .arg(p.id)
                                             .arg(p.name, deleted ? QStringLiteral("（已删除）") : QString()),
                                         this);
        item->setData(Qt::UserRole, p.id);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(named ? Qt::Checked : Qt::Unchecked);
        shown.push_back(p.id);
    }
    for (const qint64 id : covered) // named, but the list could not be read
        if (std::find(shown.begin(), shown.end(), id) == shown.end()) {
            auto* item = new QListWidgetItem(QStringLiteral("#%1").arg(id), this);
            item->setData(Qt::UserRole, id);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Checked);
        }
    setFixedHeight(112);
    setFont(font_px(12));
    setStyleSheet(
        QStringLiteral("QListWidget{border:1px solid %1;border-radius:6px;background:%2;}").arg(LINE, CARD));
    QLabel* caption = ui::text_label(
        parent, QStringLiteral("覆盖剧目（不勾选：适用于该授权方未指定授权的剧目）"), 11, normal, MUTED);
    ui::label_control(caption, this);
    ui::place(parent, caption);
    ui::place(parent, this);
}

std::vector<qint64> LicenseSeriesField::ids() const {
    std::vector<qint64> out;
    for (int i = 0; i < count(); ++i)
        if (item(i)->checkState() == Qt::Checked)
            out.push_back(item(i)->data(Qt::UserRole).toLongLong());
    return out;
}

} // namespace native
