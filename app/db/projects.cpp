#include "app/db/projects.h"
#include "app/db/status.h"

#include "app/db/connection.h"
#include "app/db/row_readers.h"
#include "app/timestamp.h"

#include <QCryptographicHash>

namespace db {
namespace {

using internal::bind;

const QStringList PROJECT_WRITABLE = {"name",          "source_dir", "licensor",       "status",
                                      "current_stage", "progress",   "total_episodes", "done_episodes",
                                      "output_name",   "created_at", "updated_at"};
const QStringList EPISODE_WRITABLE = {"project_id", "idx",          "src_name",   "status", "stage",
                                      "duration",   "has_subtitle", "created_at", "error",  "encoder"};

std::string select_projects(const char* tail) {
    return std::string("SELECT ") + internal::PROJECT_COLUMNS + " FROM projects " + tail;
}

} // namespace

qint64 create_project(const QString& name, const QString& source_dir, const QString& licensor,
                      qint64 total_episodes) {
    const QString now = timestamp::now();
    return internal::write([&](SQLite::Database& conn) {
        SQLite::Statement insert(conn, "INSERT INTO projects(name, source_dir, licensor, total_episodes, "
                                       "created_at, updated_at) VALUES(?, ?, ?, ?, ?, ?)");
        bind(insert, 1, name);
        bind(insert, 2, source_dir);
        bind(insert, 3, licensor);
        bind(insert, 4, total_episodes);
        bind(insert, 5, now);
        bind(insert, 6, now);
        insert.exec();
        return static_cast<qint64>(conn.getLastInsertRowid());
    });
}

std::vector<Project> list_projects(bool include_deleted) {
    return internal::read([&](SQLite::Database& conn) {
        SQLite::Statement query(
            conn,
            select_projects(include_deleted ? "ORDER BY updated_at DESC"
                                            : "WHERE status IS NOT 'deleted' ORDER BY updated_at DESC"));
        std::vector<Project> out;
        while (query.executeStep())
            out.push_back(internal::read_project(query));
        return out;
    });
}

QByteArray list_fingerprint() {
    return internal::read([&](SQLite::Database& conn) {
        SQLite::Statement query(
            conn, "SELECT id, ifnull(status, ''), CAST(round(ifnull(progress, 0) * 10) AS INTEGER), "
                  "ifnull(current_stage, ''), ifnull(updated_at, '') FROM projects "
                  "WHERE status IS NOT 'deleted' ORDER BY updated_at DESC");
        QCryptographicHash digest(QCryptographicHash::Sha1);
        while (query.executeStep()) {
            const qint64 numbers[2] = {query.getColumn(0).getInt64(), query.getColumn(2).getInt64()};
            digest.addData(QByteArrayView(reinterpret_cast<const char*>(numbers), sizeof(numbers)));
            for (int column : {1, 3, 4}) {
                const SQLite::Column value = query.getColumn(column);
                const auto* text = static_cast<const char*>(value.getBlob());
                // Each text with its length, so that no two different rows hash the same bytes.
                const qint64 size = value.getBytes();
                digest.addData(QByteArrayView(reinterpret_cast<const char*>(&size), sizeof(size)));
                digest.addData(QByteArrayView(text, size));
            }
        }
        return digest.result();
    });
}

std::optional<Project> get_project(qint64 id) {
    return internal::read([&](SQLite::Database& conn) -> std::optional<Project> {
        SQLite::Statement query(conn, select_projects("WHERE id = ?"));
        bind(query, 1, id);
        if (!query.executeStep())
            return std::nullopt;
        return internal::read_project(query);
    });
}

void update_project(qint64 id, const Fields& fields) {
    if (fields.empty())
        return;
    Fields stamped;
    bool sets_status = false;
    for (const auto& field : fields) {
        if (field.first == QLatin1String("updated_at"))
            continue;
        sets_status = sets_status || field.first == QLatin1String("status");
        stamped.push_back(field);
    }
    stamped.emplace_back(QStringLiteral("updated_at"), timestamp::now());
    QString sql = QStringLiteral("UPDATE projects ") +
                  internal::set_clause(stamped, PROJECT_WRITABLE, "projects") +
                  QStringLiteral(" WHERE id = ?");
    // The deleted test sits in the same statement as the write, so a delete that lands
    // between a read and this update still wins.
    if (sets_status)
        sql += QStringLiteral(" AND status IS NOT 'deleted'");
    internal::write([&](SQLite::Database& conn) {
        SQLite::Statement update(conn, sql.toStdString());
        int index = 1;
        for (const auto& field : stamped)
            bind(update, index++, field.second);
        bind(update, index, id);
        update.exec();
    });
}

void delete_project(qint64 id) {
    update_project(id, {{QStringLiteral("status"), status::key(status::Project::deleted)}});
}

void replace_episodes(qint64 project_id, const QStringList& names) {
    const QString now = timestamp::now();
    internal::write([&](SQLite::Database& conn) {
        SQLite::Statement remove(conn, "DELETE FROM episodes WHERE project_id = ?");
        bind(remove, 1, project_id);
        remove.exec();
        SQLite::Statement insert(
            conn, "INSERT INTO episodes(project_id, idx, src_name, created_at) VALUES(?, ?, ?, ?)");
        qint64 idx = 1;
        for (const QString& name : names) {
            bind(insert, 1, project_id);
            bind(insert, 2, idx++);
            bind(insert, 3, name);
            bind(insert, 4, now);
            insert.exec();
            insert.reset();
        }
    });
}

std::vector<Episode> list_episodes(qint64 project_id) {
    return internal::read([&](SQLite::Database& conn) {
        SQLite::Statement query(conn, std::string("SELECT ") + internal::EPISODE_COLUMNS +
                                          " FROM episodes WHERE project_id = ? ORDER BY idx ASC");
        bind(query, 1, project_id);
        std::vector<Episode> out;
        while (query.executeStep())
            out.push_back(internal::read_episode(query));
        return out;
    });
}

void update_episode(qint64 project_id, qint64 idx, const Fields& fields) {
    if (fields.empty())
        return;
    const QString sql = QStringLiteral("UPDATE episodes ") +
                        internal::set_clause(fields, EPISODE_WRITABLE, "episodes") +
                        QStringLiteral(" WHERE project_id = ? AND idx = ?");
    internal::write([&](SQLite::Database& conn) {
        SQLite::Statement update(conn, sql.toStdString());
        int index = 1;
        for (const auto& field : fields)
            bind(update, index++, field.second);
        bind(update, index++, project_id);
        bind(update, index, idx);
        update.exec();
    });
}

std::vector<qint64> failed_episode_indexes(qint64 project_id) {
    return internal::read([&](SQLite::Database& conn) {
        SQLite::Statement query(
            conn, "SELECT idx FROM episodes WHERE project_id = ? AND status = 'failed' ORDER BY idx ASC");
        bind(query, 1, project_id);
        std::vector<qint64> out;
        while (query.executeStep())
            out.push_back(query.getColumn(0).getInt64());
        return out;
    });
}

namespace {
const char RESET_EPISODES[] =
    "UPDATE episodes SET status = 'pending', stage = '' WHERE project_id = ? AND status = 'run'";
} // namespace

void reset_running_episodes(qint64 project_id) {
    internal::write([&](SQLite::Database& conn) {
        SQLite::Statement reset(conn, RESET_EPISODES);
        bind(reset, 1, project_id);
        reset.exec();
    });
}

std::vector<qint64> recover_interrupted_projects() {
    const QString now = timestamp::now();
    return internal::write([&](SQLite::Database& conn) {
        std::vector<qint64> ids;
        SQLite::Statement query(conn, "SELECT id FROM projects WHERE status = 'run'");
        while (query.executeStep())
            ids.push_back(query.getColumn(0).getInt64());
        SQLite::Statement project(conn, "UPDATE projects SET status = 'queue', current_stage = '已暂停', "
                                        "updated_at = ? WHERE id = ?");
        SQLite::Statement episodes(conn, RESET_EPISODES);
        for (qint64 id : ids) {
            bind(project, 1, now);
            bind(project, 2, id);
            project.exec();
            project.reset();
            bind(episodes, 1, id);
            episodes.exec();
            episodes.reset();
        }
        return ids;
    });
}

} // namespace db
