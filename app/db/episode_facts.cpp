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
            SQLite::Statement query(conn, QStringLiteral("SELECT DISTINCT project_id FROM episodes "
                                                         "WHERE status = ? AND project_id IN (%1)")
                                              .arg(marks)
                                              .toStdString());
            internal::bind(query, 1, status::key(status::Episode::failed));
            for (std::size_t i = 0; i < n; ++i)
                internal::bind(query, int(i) + 2, ids[from + i]);
            while (query.executeStep())
                out.insert(query.getColumn(0).getInt64());
        }
        return out;
    });
}

} // namespace db
