#pragma once

#include "app/db/records.h"

#include <QSet>
#include <QString>
#include <optional>
#include <vector>

namespace native::projects {

// Decides, from successive readings of the project list, when the end of a processing run is
// worth a desktop notice: a project seen running that is now 待发布, back in the queue after a
// run with failed episodes, or stopped by a processing error, while the main window is not the
// active window. A pause is the operator's own doing and a project that went away has nothing
// to report. Each run ends once, so it is announced at most once; a new run of the same project
// is seen running again and may be announced again.
class RunNotices {
public:
    struct Notice {
        qint64 project_id = 0;
        QString text;
        bool operator==(const Notice&) const = default;
    };

    // The title of every notice: the product's name.
    static const QString TITLE;

    // One reading of every listed project; `active`: the main window is the active window then.
    // Returns the notices to show now, in list order.
    std::vector<Notice> update(const std::vector<db::Project>& projects, bool active);

    // A run is under way as far as the readings tell: the list is worth reading even while
    // nobody looks at it.
    bool watching() const { return !running_.isEmpty(); }

    // What the notice of a run that ended with `project` as it is now says; none when that end
    // is not announced (a pause, still running, never ran).
    static std::optional<QString> outcome(const db::Project& project);

private:
    QSet<qint64> running_;
};

} // namespace native::projects
