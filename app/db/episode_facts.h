#pragma once

#include <QtGlobal>
#include <set>
#include <vector>

// Facts about many projects' episodes at once, for lists that cannot read every project's rows.
namespace db {

// The projects among `ids` that have at least one failed episode.
std::set<qint64> with_failed_episodes(const std::vector<qint64>& ids);

} // namespace db
