#include "native/pages/projects/profile_choice.h"

#include "app/rules/delivery_profiles.h"
#include "app/rules/profile_book.h"
#include "native/kit/ui.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace native {

using namespace theme;

ProfileChoice::ProfileChoice(QWidget* parent, const QStringList& chosen) : QWidget(parent) {
    setObjectName("profile_choice");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 10);
    column->setSpacing(4);
    QLabel* label = ui::text_label(this, QStringLiteral("同时交付（可选）"), 11.5, normal, TEXT);
    column->addWidget(label);
    list_ = new QListWidget(this);
    list_->setObjectName("profiles");
    list_->setFlow(QListView::LeftToRight);
    list_->setWrapping(true);
    list_->setResizeMode(QListView::Adjust);
    list_->setSpacing(4);
    list_->setFixedHeight(62);
    list_->setFont(font_px(11.5));
    list_->setStyleSheet(
        QStringLiteral("QListWidget{background:#fbfcfe;border:1px solid %1;border-radius:8px;"
                       "color:%2;padding:2px;}"
                       "QListWidget::item{padding:2px 6px;}"
                       "QListWidget::item:selected{background:%3;color:%2;}")
            .arg(LINE, TEXT, ACCENT_SOFT));
    std::vector<db::Profile> profiles;
    try {
        profiles = rules::all_profiles();
    } catch (const std::exception&) {
        profiles = rules::builtin_profiles(); // the operator's own cannot be read: the built-ins still can
    }
    for (const db::Profile& profile : profiles) {
        auto* item = new QListWidgetItem(profile.name, list_);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Unchecked);
        item->setToolTip(rules::profile_summary(profile));
    }
    column->addWidget(list_);
    ui::label_control(label, list_);
    set_chosen(chosen);
}

QStringList ProfileChoice::chosen() const {
    QStringList names;
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->checkState() == Qt::Checked)
            names << list_->item(i)->text();
    return names;
}

void ProfileChoice::set_chosen(const QStringList& names) {
    for (int i = 0; i < list_->count(); ++i)
        list_->item(i)->setCheckState(names.contains(list_->item(i)->text()) ? Qt::Checked : Qt::Unchecked);
}

bool ProfileChoice::set_checked(const QString& name, bool checked) {
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->text() == name) {
            list_->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
            return true;
        }
    return false;
}

} // namespace native
