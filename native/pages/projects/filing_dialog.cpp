#include "native/pages/projects/filing_dialog.h"

#include "app/life/project_details.h"
#include "app/life/transitions.h"
#include "native/kit/ui.h"
#include "native/pages/projects/save_details.h"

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
    std::optional<db::Project> before;
    try {
        before = life::live_project(project_id_);
    } catch (const std::exception&) {
        // The save below meets the same store and says so.
    }
    const auto edited = projects::save_details(this, project_id_, {.filing_no = filing_->text()});
    if (!edited)
        return;
    saved_ = true;
    released_ = before && life::released(*before, *edited);
    accept();
}

} // namespace native
