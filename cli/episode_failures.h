#pragma once

#include <QtGlobal>

namespace cli {

// One line per failed episode of the project, with why it failed ("  第 3 集 ep03.mp4：源文件无法
// 读取或已损坏"), on standard output; nothing when none failed.
void print_episode_failures(qint64 project_id);

} // namespace cli
