#include "native/pages/projects/publish_confirm.h"

#include "native/kit/dialogs.h"

namespace native {

QString publish_question(const QString& project_name, const std::vector<rules::Obstacle>& obstacles) {
    QString question = QStringLiteral("确认将「%1」标记为已交付发布？").arg(project_name);
    if (!obstacles.empty())
        question += QStringLiteral("\n\n注意：\n") + rules::obstacle_lines(obstacles).join('\n');
    return question;
}

bool confirm_publish(QWidget* parent, const db::Project& project,
                     const std::vector<rules::Obstacle>& obstacles) {
    return ui::confirm(parent, QStringLiteral("发布交付"), publish_question(project.name, obstacles),
                       QStringLiteral("确认发布"), rules::any_serious(obstacles));
}

} // namespace native
