#include "app/db/episode_facts.h"

#include "app/db/connection.h"
#include "app/db/status.h"

namespace db {

std::set<qint64> with_failed_episodes(const std::vector<qint64>& ids) {
    // In slices, so that no statement needs more parameters than SQLite allows.
    constexpr std::size_t SLICE = 400;
    return internal::read([&](SQLite::Database& conn) {
        std::set<qint64> out;
        for (std::size_t from = 0; from < ids.size(); from += SLICE) {
            const std::size_t n = std::min(SLICE, ids.size() - from);
            QString marks = QStringLiteral("?");
            for (std::size_t i = 1; i < n; ++i)
                marks += QStringLiteral(",?");
            // Per project through its episodes' index, stopping at the first failed one.
            SQLite::Statement query(conn,
                                    QStringLiteral("SELECT id FROM projects WHERE id IN (%1) AND EXISTS "
                                                   "(SELECT 1 FROM episodes WHERE project_id = projects.id "
                                                   "AND status = ?)")
                                        .arg(marks)
                                        .toStdString());
            for (std::size_t i = 0; i < n; ++i)
                internal::bind(query, int(i) + 1, ids[from + i]);
            internal::bind(query, int(n) + 1, status::key(status::Episode::failed));
            while (query.executeStep())
                out.insert(query.getColumn(0).getInt64());
        }
        return out;
    });
}

} // namespace db
