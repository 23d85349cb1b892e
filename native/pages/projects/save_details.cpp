#include "native/pages/projects/save_details.h"

#include "app/pipeline/work_queue.h"
#include "native/kit/ui.h"

#include <variant>

namespace native::projects {

std::optional<db::Project> save_details(QWidget* parent, qint64 project_id,
                                        const life::ProjectDetails& details) {
    std::variant<db::Project, rules::Refusal> edited;
    try {
        edited = life::edit_details(project_id, details, pipeline::in_run(project_id));
    } catch (const std::exception& error) {
        ui::alert(parent, QStringLiteral("保存失败"),
                  QStringLiteral("写入项目失败：%1").arg(QString::fromUtf8(error.what())));
        return std::nullopt;
    }
    if (const auto* refusal = std::get_if<rules::Refusal>(&edited)) {
        ui::alert(parent, refusal->title, refusal->message);
        return std::nullopt;
    }
    return std::get<db::Project>(edited);
}

} // namespace native::projects
