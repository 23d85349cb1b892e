#include "cli/episode_failures.h"

#include "app/db/projects.h"
#include "app/db/status.h"
#include "app/platform/native_path.h"
#include "cli/output.h"

namespace cli {

void print_episode_failures(qint64 project_id) {
    for (const auto& e : db::list_episodes(project_id)) {
        if (!status::is(e.status, status::Episode::failed))
            continue;
        QString reason = e.error.value_or(QString());
        if (reason.isEmpty())
            reason = e.stage.value_or(QString());
        print_line(QStringLiteral("  第 %1 集 %2：%3")
                       .arg(e.idx)
                       .arg(platform::displayable(e.src_name), or_dash(reason)));
    }
}

} // namespace cli
