#pragma once

#include "app/db/records.h"
#include "app/rules/publish_gate.h"

#include <QString>
#include <vector>

class QWidget;

namespace native {

// The publish confirmation's message: the question, and under it what stands against the
// delivery, one line each; the question alone when nothing does.
QString publish_question(const QString& project_name, const std::vector<rules::Obstacle>& obstacles);

// "发布交付" with that message and "确认发布", the button red when an obstacle is serious; true
// when confirmed.
bool confirm_publish(QWidget* parent, const db::Project& project,
                     const std::vector<rules::Obstacle>& obstacles);

} // namespace native
