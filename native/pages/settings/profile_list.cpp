#include "native/pages/settings/profile_list.h"

#include "app/rules/delivery_profiles.h"
#include "app/rules/profile_book.h"
#include "native/kit/ui.h"
#include "native/pages/settings/profile_dialog.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace native {

using namespace theme;

namespace {

const QString BUILTIN_TAG = QStringLiteral("builtin");

std::optional<db::Profile> profile_named(const QString& name) {
    try {
        return rules::find_profile(rules::all_profiles(), name);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

ProfileList::ProfileList(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* holder = new QWidget(this);
    ui::stack_layout(holder);
    std::tie(table_, std::ignore) = ui::make_tree(holder,
                                                  {{"name", "名称", ui::Align::left},
                                                   {"kind", "类型", ui::Align::center},
                                                   {"summary", "规格", ui::Align::left}},
                                                  {110, 56, 300}, 5, {}, QStringLiteral("交付配置"));
    table_->setObjectName("profile_list");
    table_->tag_configure(BUILTIN_TAG, QColor(MUTED));
    connect(table_, &QTreeWidget::itemSelectionChanged, this, [this] { sync_buttons(); });
    connect(table_, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (edit_->isEnabled())
            edit();
    });
    column->addWidget(holder);
    // The row's label names the list; focus given to the list goes to its table.
    setFocusProxy(table_);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    add_ = ui::ghost_button(
        this, QStringLiteral("添加"), [this] { add(); }, 64, 30);
    add_->setObjectName("add_profile");
    copy_ = ui::ghost_button(
        this, QStringLiteral("复制"), [this] { copy(); }, 64, 30);
    copy_->setObjectName("copy_profile");
    edit_ = ui::ghost_button(
        this, QStringLiteral("编辑"), [this] { edit(); }, 64, 30);
    edit_->setObjectName("edit_profile");
    delete_ = ui::danger_button(
        this, QStringLiteral("删除"), [this] { remove(); }, 64, 30);
    delete_->setObjectName("delete_profile");
    for (QPushButton* b : {add_, copy_, edit_, delete_})
        buttons->addWidget(b);
    buttons->addStretch(1);
    column->addLayout(buttons);
    reload();
}

void ProfileList::reload() {
    const QString kept = table_->selected_iid();
    table_->clear_rows();
    std::vector<db::Profile> profiles;
    try {
        profiles = rules::all_profiles();
    } catch (const std::exception&) {
        profiles = rules::builtin_profiles();
    }
    for (const db::Profile& p : profiles) {
        const bool builtin = rules::is_builtin_profile(p.name);
        table_->insert(
            p.name,
            {p.name, builtin ? QStringLiteral("内置") : QStringLiteral("自定义"), rules::profile_summary(p)},
            builtin ? BUILTIN_TAG : QString());
    }
    if (!kept.isEmpty())
        table_->select_iid(kept);
    sync_buttons();
}

void ProfileList::sync_buttons() {
    const QString name = table_->selected_iid();
    const bool own = !name.isEmpty() && !rules::is_builtin_profile(name);
    copy_->setEnabled(!name.isEmpty());
    edit_->setEnabled(own);
    delete_->setEnabled(own);
}

void ProfileList::open_dialog(const db::Profile& start, const std::optional<QString>& editing) {
    ProfileDialog dialog(window(), start, editing);
    dialog.wait();
    if (dialog.saved()) {
        reload();
        table_->select_iid(dialog.saved()->name);
    }
}

void ProfileList::add() {
    open_dialog(rules::new_profile(), std::nullopt);
}

void ProfileList::copy() {
    const auto from = profile_named(table_->selected_iid());
    if (!from)
        return;
    db::Profile start = rules::new_profile(from);
    start.name = from->name + QStringLiteral(" 副本");
    open_dialog(start, std::nullopt);
}

void ProfileList::edit() {
    const auto current = profile_named(table_->selected_iid());
    if (!current)
        return;
    open_dialog(*current, current->name);
}

void ProfileList::remove() {
    const QString name = table_->selected_iid();
    if (name.isEmpty() ||
        !ui::confirm(window(), QStringLiteral("删除交付配置"),
                     QStringLiteral("确定删除交付配置「%1」吗？\n已交付的文件不会被删除。").arg(name),
                     QStringLiteral("删除"), true))
        return;
    std::optional<rules::Refusal> refusal;
    try {
        refusal = rules::remove_profile(name);
    } catch (const std::exception& e) {
        refusal = rules::Refusal{QStringLiteral("删除失败"), QString::fromUtf8(e.what())};
    }
    if (refusal)
        ui::alert(window(), refusal->title, refusal->message);
    reload();
}

} // namespace native
