#pragma once

#include "app/db/records.h"
#include "app/db/settings.h"
#include "app/rules/refusal.h"

#include <optional>

namespace rules {

// Only a project waiting for publication ("ready") can be published; with the licence check on,
// a project without licensor is refused unless `force` skips that check.
std::optional<Refusal> check_publish(const db::Project& project, const db::Settings& settings,
                                     bool force = false);

// The licence check alone, as the projects page runs it before its confirmation.
std::optional<Refusal> check_publish_licence(const db::Project& project, const db::Settings& settings);

} // namespace rules
