#include "native/pages/projects/filing_dialog.h"

#include "app/life/project_details.h"
#include "app/life/transitions.h"
#include "app/pipeline/work_queue.h"
#include "native/kit/ui.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace native {

FilingDialog::FilingDialog(QWidget* parent, qint64 project_id, const QString& current)
    : ui::Dialog(parent, QStringLiteral("修改备案号"), 520, 280), project_id_(project_id) {
    setObjectName("filing_dialog");
    ui::title_block(body, QStringLiteral("备案号 / 许可证号"),
                    QStringLiteral("之后交付的每一集开头都会显示该编号；留空表示不显示。"));
    ui::hline(body);
    filing_ = ui::field(body, QStringLiteral("备案号"), current,
                        QStringLiteral("如：（2025）某微短剧备字第 001 号"));
    filing_->setObjectName("filing_no");
    body_layout()->addStretch(1);

    add_cancel_and(QStringLiteral("保存"), "save", 96, [this] { save(); });
    filing_->setFocus();
}

void FilingDialog::save() {
    std::variant<db::Project, rules::Refusal> edited;
    std::optional<db::Project> before;
    try {
        before = life::live_project(project_id_);
        edited =
            life::edit_details(project_id_, {.filing_no = filing_->text()}, pipeline::in_run(project_id_));
    } catch (const std::exception& error) {
        ui::alert(this, QStringLiteral("保存失败"),
                  QStringLiteral("写入项目失败：%1").arg(QString::fromUtf8(error.what())));
        return;
    }
    if (const auto* refusal = std::get_if<rules::Refusal>(&edited)) {
        ui::alert(this, refusal->title, refusal->message);
        return;
    }
    saved_ = true;
    released_ = before && life::released(*before, std::get<db::Project>(edited));
    accept();
}

} // namespace native
