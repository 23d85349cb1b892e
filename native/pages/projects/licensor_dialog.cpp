#include "native/pages/projects/licensor_dialog.h"

#include "app/life/project_details.h"
#include "app/pipeline/work_queue.h"
#include "native/kit/ui.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace native {

namespace {

QString kept_text(const QString& licensor) {
    return QStringLiteral("%1（不在公司列表中）").arg(licensor);
}

} // namespace

LicensorDialog::LicensorDialog(QWidget* parent, qint64 project_id, const QString& current)
    : ui::Dialog(parent, QStringLiteral("修改授权方"), 520, 300), project_id_(project_id) {
    setObjectName("licensor_dialog");
    ui::title_block(body, QStringLiteral("授权方"),
                    QStringLiteral("权利方（原作品）：发布前据此核对授权记录，交付资料中写为权利方。"));
    ui::hline(body);
    QStringList shown = licensors_.shown();
    QString selected = LicensorChoices::NONE;
    const QString stored = current.trimmed();
    if (!stored.isEmpty()) {
        selected = stored;
        if (licensors_.licensor(stored).isEmpty()) {
            kept_ = stored;
            selected = kept_text(stored);
            shown << selected;
        }
    }
    licensor_ = ui::combo(body, QStringLiteral("授权方"), shown, selected, {0, 10}, 460);
    licensor_->setObjectName("licensor");
    body_layout()->addStretch(1);
    add_cancel_and(QStringLiteral("保存"), "save", 96, [this] { save(); });
}

void LicensorDialog::save() {
    const QString shown = licensor_->currentText();
    const QString value = !kept_.isEmpty() && shown == kept_text(kept_) ? kept_ : licensors_.licensor(shown);
    std::variant<db::Project, rules::Refusal> edited;
    try {
        edited = life::edit_details(project_id_, {.licensor = value}, pipeline::in_run(project_id_));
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
    accept();
}

} // namespace native
