#pragma once

#include "app/db/records.h"
#include "app/life/project_details.h"

#include <optional>

class QWidget;

namespace native::projects {

// Saves `details` on the project by its life's rule (a running project is told so); a refusal or
// a store that fails is said in an alert over `parent`, and then there is no project to give.
std::optional<db::Project> save_details(QWidget* parent, qint64 project_id,
                                        const life::ProjectDetails& details);

} // namespace native::projects
