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

// "发布交付": the question and under it the obstacles one per line, serious ones in the danger
// colour, "确认发布" red when one is serious; true when confirmed. Answered and recorded through
// ui::script as a confirmation with the message of publish_question.
bool confirm_publish(QWidget* parent, const db::Project& project,
                     const std::vector<rules::Obstacle>& obstacles);

} // namespace native
