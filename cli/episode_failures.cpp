/*
 * Prints and tests for the reasons that status::reason_text gives for episodes, skipping those
 * whose reason is empty.
 */
#include "cli/episode_failures.h"

#include "app/db/status.h"
#include "app/platform/native_path.h"
#include "cli/output.h"

#include <algorithm>

namespace cli {

void print_episode_failures(const std::vector<db::Episode>& episodes) {
    for (const auto& e : episodes)
        if (const QString reason = status::reason_text(e); !reason.isEmpty())
            print_line(QStringLiteral("  第 %1 集 %2：%3")
                           .arg(e.idx)
                           .arg(printable_name(e.src_name), printable(reason)));
}

// Looks at the status alone, since an episode can have a reason without having failed. An empty
// list gives false.
bool any_failed(const std::vector<db::Episode>& episodes) {
    return std::any_of(episodes.begin(), episodes.end(),
                       [](const db::Episode& e) { return e.status == status::Episode::failed; });
}

// Uses the same test as print_episode_failures, so true means that function would print something.
bool any_reason(const std::vector<db::Episode>& episodes) {
    return std::any_of(episodes.begin(), episodes.end(),
                       [](const db::Episode& e) { return !status::reason_text(e).isEmpty(); });
}

} // namespace cli
