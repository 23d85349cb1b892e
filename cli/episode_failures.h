#pragma once

#include "app/db/records.h"

#include <vector>

namespace cli {

// One line per failed episode, with why it failed ("  第 3 集 ep03.mp4：源文件无法读取或已损坏"), on
// standard output; nothing when none failed.
void print_episode_failures(const std::vector<db::Episode>& episodes);
// Whether any of them failed.
bool any_failed(const std::vector<db::Episode>& episodes);

} // namespace cli
