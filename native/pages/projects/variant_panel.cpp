#include "native/pages/projects/variant_panel.h"

#include "app/db/profiles.h"
#include "app/life/project_details.h"
#include "app/life/transitions.h"
#include "app/life/variant_life.h"
#include "app/pipeline/work_queue.h"
#include "native/kit/dialog.h"
#include "native/kit/ui.h"
#include "native/pages/projects/profile_choice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace native {

using namespace theme;

namespace {

const QString ONLY_MASTER = QStringLiteral("交付配置：仅主交付");

// What of the row tells that its deliveries may have moved on.
QString row_mark(const db::Project& p) {
    return QStringLiteral("%1|%2|%3")
        .arg(p.id)
        .arg(p.updated_at.value_or(QString()), p.status.stored().value_or(QString()));
}

} // namespace

VariantPanel::VariantPanel(QWidget* parent) : QWidget(parent) {
    setObjectName("variant_panel");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    label_ = ui::text_label(this, {}, 9.5, normal, MUTED);
    label_->setObjectName("variants");
    label_->setWordWrap(true);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    button_ = ui::ghost_button(
        this, QStringLiteral("交付配置…"), [this] { choose(); }, 96, 26);
    button_->setObjectName("choose_profiles");
    row->addWidget(label_, 1);
    row->addWidget(button_, 0, Qt::AlignTop);
    clear();
}

QString VariantPanel::text() const {
    return label_->text();
}

void VariantPanel::clear() {
    project_.reset();
    seen_.clear();
    failed_ = false;
    label_->clear();
    label_->setAccessibleName({});
    button_->setEnabled(false);
}

void VariantPanel::show_project(const db::Project& project, bool force) {
    button_->setEnabled(life::details_editable(project, pipeline::in_run(project.id)));
    if (!force && project_ == project.id && seen_ == row_mark(project))
        return;
    QStringList lines;
    bool failed = false;
    try {
        for (const rules::VariantState& state : life::variant_states(project)) {
            lines << rules::variant_state_text(state);
            failed = failed || !state.failed.empty();
        }
    } catch (const std::exception&) {
        return; // the store could not be read: what is shown stays
    }
    project_ = project.id;
    seen_ = row_mark(project);
    failed_ = failed;
    const QString text =
        lines.isEmpty() ? ONLY_MASTER : QStringLiteral("交付配置：") + lines.join(QStringLiteral("；"));
    label_->setText(text);
    label_->setAccessibleName(text);
    label_->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(failed ? ERR : MUTED));
}

void VariantPanel::choose() {
    if (!project_)
        return;
    const qint64 id = *project_;
    ui::Dialog dialog(window(), QStringLiteral("交付配置"), 520, 300);
    dialog.setObjectName("profiles_dialog");
    ui::title_block(
        dialog.body, QStringLiteral("同时交付的平台"),
        QStringLiteral(
            "主交付按设置制作；勾选的交付配置在同一次解码中一并制作，各自放在输出目录下的同名子目录。"),
        14);
    auto* choice = new ProfileChoice(dialog.body, db::project_profiles(id));
    ui::place(dialog.body, choice);
    dialog.body_layout()->addStretch(1);
    bool saved = false;
    dialog.add_cancel_and(QStringLiteral("保存"), "save_profiles", 96, [&] {
        const auto edited = life::edit_details(id, {.profiles = choice->chosen()}, pipeline::in_run(id));
        if (const auto* refusal = std::get_if<rules::Refusal>(&edited)) {
            ui::alert(&dialog, refusal->title, refusal->message);
            return;
        }
        saved = true;
        dialog.accept();
    });
    dialog.wait();
    if (!saved)
        return;
    if (const auto project = life::live_project(id))
        show_project(*project, true);
    emit changed(id);
}

} // namespace native
