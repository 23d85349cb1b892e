#pragma once

#include "app/db/records.h"

#include <vector>

namespace cli {

// One line per episode with a reason: why it failed ("  第 3 集 ep03.mp4：源文件无法读取或已损坏"),
// or what went wrong beside its delivery ("字幕翻译失败：…"), on standard output.
void print_episode_failures(const std::vector<db::Episode>& episodes);
// Whether any of them failed.
bool any_failed(const std::vector<db::Episode>& episodes);
// Whether any of them has a reason to show.
bool any_reason(const std::vector<db::Episode>& episodes);

} // namespace cli
