#pragma once

#include "app/db/records.h"
#include "app/db/settings.h"
#include "app/rules/license_dates.h"
#include "app/rules/publish_gate.h"

#include <QDate>
#include <vector>

// What the publish gate sees of a series now: its episodes with their delivered files and the
// delivery check's verdicts, the same under each of its profiles, its licences, the company
// register.
namespace pipeline {

rules::PublishFacts publish_facts(const db::Project& project, const db::Settings& settings,
                                  const QDate& today = rules::local_day());

// rules::publish_obstacles on the facts of now. Throws db::Error when the store cannot be read.
std::vector<rules::Obstacle> publish_obstacles(const db::Project& project, const db::Settings& settings,
                                               const QDate& today = rules::local_day());

} // namespace pipeline
