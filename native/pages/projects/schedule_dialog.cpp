/*
 * Sets the start time of one queued project. Typing switches the save button through the field's
 * changed signal; saving parses the text, reads the project again, stores the time, queues the
 * project and only then closes with accept. A refusal, a project no longer in the queue or an
 * exception shows an alert and leaves the dialog open with the text still in it.
 */
#include "native/pages/projects/schedule_dialog.h"

#include "app/db/projects.h"
#include "app/db/status.h"
#include "app/life/transitions.h"
#include "app/pipeline/work_queue.h"
#include "app/rules/start_time.h"
#include "native/kit/ui.h"
#include "native/pages/projects/start_time_field.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace native {

ScheduleDialog::ScheduleDialog(QWidget* parent, qint64 project_id, const QString& project_name)
    : ui::Dialog(parent, QStringLiteral("定时开始"), 520, 320), project_id_(project_id) {
    setObjectName("schedule_dialog");
    ui::title_block(body, QStringLiteral("定时开始「%1」").arg(project_name),
                    QStringLiteral("到时自动开始处理；手动开始或暂停会取消定时。"));
    ui::hline(body);
    start_at_ = new StartTimeField(body, QStringLiteral("开始时间"));
    start_at_->entry()->setPlaceholderText(QStringLiteral("如：22:00 或 2026-12-18 22:00"));
    body_layout()->addStretch(1);

    QPushButton* save_button = add_cancel_and(QStringLiteral("保存"), "save", 96, [this] { save(); });
    // Nothing to save until a time that can be read is typed.
    const auto sync = [this, save_button] {
        // The empty test is needed as well, because acceptable() is also true for an empty field.
        save_button->setEnabled(!start_at_->entry()->text().trimmed().isEmpty() && start_at_->acceptable());
    };
    connect(start_at_, &StartTimeField::changed, this, sync);
    sync();
    start_at_->entry()->setFocus();
}

void ScheduleDialog::save() {
    // One reading of the clock serves both the parsing and the label, so the two cannot fall on
    // different sides of midnight.
    const QDateTime now = QDateTime::currentDateTime();
    const auto parsed = start_at_->value(now);
    if (const auto* refusal = std::get_if<rules::Refusal>(&parsed)) {
        ui::alert(this, refusal->title, refusal->message);
        return;
    }
    const std::optional<QDateTime> when = std::get<std::optional<QDateTime>>(parsed);
    // The field reads an empty text as no time, which is nothing to store here.
    if (!when)
        return;
    try {
        // Read again: it may have started while the dialog was open, and a running project's
        // stage is the worker's.
        const std::optional<db::Project> project = db::get_project(project_id_);
        if (!project || project->status != status::Project::queue) {
            ui::alert(this, QStringLiteral("无法定时"), QStringLiteral("该项目已开始处理或已不在队列中。"));
            return;
        }
        const QString label = rules::start_at_label(*when, now);
        life::scheduled(project_id_, rules::stored_start_at(*when), label);
        // Queued (again) so the pool waits for the new time, also after a pause.
        pipeline::enqueue_project(project_id_);
        // Set only after both calls have returned, so an exception from either leaves the label
        // empty.
        saved_label_ = label;
    } catch (const std::exception& error) {
        ui::alert(this, QStringLiteral("保存失败"),
                  QStringLiteral("写入项目失败：%1").arg(QString::fromUtf8(error.what())));
        return;
    }
    accept();
}

} // namespace native
