#include "native/pages/projects/preview_dialog.h"

#include "app/db/settings.h"
#include "native/kit/ui.h"
#include "native/pages/projects/preview_pane.h"

#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace native {

PreviewDialog::PreviewDialog(QWidget* parent, const db::Project& project)
    : ui::Dialog(parent, QStringLiteral("预览帧"), 720, 700) {
    setObjectName("preview_dialog");
    ui::title_block(
        body, QStringLiteral("预览「%1」").arg(project.name),
        QStringLiteral("第一集的一帧，按当前的输出分辨率、水印与备案号设置画出，与转码结果一致。"));
    ui::hline(body);
    pane_ = new PreviewPane(
        body,
        [project]() -> std::variant<pipeline::PreviewInput, QString> {
            try {
                return pipeline::preview_input(project, db::get_settings(), {});
            } catch (const std::exception& e) {
                return QString::fromUtf8(e.what());
            }
        },
        480);
    ui::place(body, pane_);
    body_layout()->addStretch(1);
    QPushButton* close = ui::ghost_button(
        footer, QStringLiteral("关闭"), [this] { accept(); }, 84);
    close->setObjectName("close");
    add_button(close);
    QTimer::singleShot(0, pane_, [pane = pane_] { pane->render(); });
}

} // namespace native
