#include "app/db/projects.h"
#include "app/db/status.h"

#include "app/db/connection.h"
#include "app/db/table.h"
#include "app/timestamp.h"

#include <QCryptographicHash>

namespace db {
namespace {

using internal::bind;
using internal::episodes_table;
using internal::projects_table;

} // namespace

qint64 internal::insert_project(SQLite::Database& conn, const NewProjectRow& row) {
    const QString now = timestamp::now();
    SQLite::Statement insert(conn,
                             projects_table().insert({"name", "source_dir", "licensor", "total_episodes",
                                                      "created_at", "updated_at", "filing_no", "ocr_band"}));
    bind(insert, 1, row.name);
    bind(insert, 2, row.source_dir);
    bind(insert, 3, row.licensor);
    bind(insert, 4, row.total_episodes);
    bind(insert, 5, now);
    bind(insert, 6, now);
    bind(insert, 7, row.filing_no);
    bind(insert, 8, row.ocr_band);
    insert.exec();
    return static_cast<qint64>(conn.getLastInsertRowid());
}

qint64 create_project(const QString& name, const QString& source_dir, const QString& licensor,
                      qint64 total_episodes, const QString& filing_no, const QString& ocr_band) {
    return create_project(NewProjectRow{name, source_dir, licensor, total_episodes, filing_no, ocr_band});
}

qint64 create_project(const NewProjectRow& row) {
    return internal::write([&](SQLite::Database& conn) { return internal::insert_project(conn, row); });
}

std::vector<Project> list_projects(bool include_deleted) {
    return internal::read([&](SQLite::Database& conn) {
        // IS NOT also keeps rows whose status is null; with <> the comparison would be null and
        // those projects would vanish from the list.
        SQLite::Statement query(
            conn,
            projects_table().select(include_deleted ? "ORDER BY updated_at DESC"
                                                    : "WHERE status IS NOT ? ORDER BY updated_at DESC"));
        if (!include_deleted)
            bind(query, 1, status::key(status::Project::deleted));
        std::vector<Project> out;
        while (query.executeStep())
            out.push_back(projects_table().read(query));
        return out;
    });
}

// Feeds the rows to the hash in list order, so a changed order alters the digest even when the
// rows themselves are the same. With no rows the result is the digest of empty input, not an empty
// array.
QByteArray list_fingerprint() {
    return internal::read([&](SQLite::Database& conn) {
        // Progress is compared in tenths: 12.31 and 12.34 both become 123 and leave the digest
        // alone, while 12.36 becomes 124. The ifnull calls make a null hash like an empty text or
        // zero. The filter and order must match those of list_projects, or the digest would
        // describe another list.
        SQLite::Statement query(
            conn, "SELECT id, ifnull(status, ''), CAST(round(ifnull(progress, 0) * 10) AS INTEGER), "
                  "ifnull(current_stage, ''), ifnull(updated_at, '') FROM projects "
                  "WHERE status IS NOT ? ORDER BY updated_at DESC");
        bind(query, 1, status::key(status::Project::deleted));
        QCryptographicHash digest(QCryptographicHash::Sha1);
        while (query.executeStep()) {
            // Hashed as raw memory, which works because two 64-bit integers in an array have no
            // padding between them. The digest therefore depends on the machine's byte order and
            // suits comparison within a running program.
            const qint64 numbers[2] = {query.getColumn(0).getInt64(), query.getColumn(2).getInt64()};
            digest.addData(QByteArrayView(reinterpret_cast<const char*>(numbers), sizeof(numbers)));
            for (int column : {1, 3, 4}) {
                const SQLite::Column value = query.getColumn(column);
                // The pointer belongs to the statement and holds only until the next step, so the
                // text is hashed before the loop moves on.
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
        SQLite::Statement query(conn, projects_table().select("WHERE id = ?"));
        bind(query, 1, id);
        if (!query.executeStep())
            return std::nullopt;
        return projects_table().read(query);
    });
}

void count_finished_episode(qint64 id) {
    internal::write([&](SQLite::Database& conn) {
        SQLite::Statement update(
            conn, "UPDATE projects SET done_episodes = done_episodes + 1, updated_at = ? WHERE id = ?");
        bind(update, 1, timestamp::now());
        bind(update, 2, id);
        update.exec();
    });
}

// Writes the given columns plus a fresh updated_at in one statement. Nothing tells the caller when
// no row matched, whether the id is unknown or the project is deleted.
void update_project(qint64 id, const Fields& fields) {
    if (fields.empty())
        return;
    Fields stamped;
    bool sets_status = false;
    for (const auto& field : fields) {
        // A caller's own updated_at is dropped, so the column appears once in the SET clause and
        // carries the time of this write.
        if (field.first == QLatin1String("updated_at"))
            continue;
        // One status field guards the whole statement: on a deleted project the other columns in
        // the same call are not written either.
        sets_status = sets_status || field.first == QLatin1String("status");
        stamped.push_back(field);
    }
    stamped.emplace_back(QStringLiteral("updated_at"), timestamp::now());
    QString sql = QStringLiteral("UPDATE projects ") + internal::set_clause(stamped, projects_table()) +
                  QStringLiteral(" WHERE id = ?");
    // The deleted test sits in the same statement as the write, so a delete that lands
    // between a read and this update still wins.
    if (sets_status)
        sql += QStringLiteral(" AND status IS NOT ?");
    internal::write([&](SQLite::Database& conn) {
        SQLite::Statement update(conn, sql.toStdString());
        // Binding follows the text of the SQL. For status and current_stage that is 1 and 2, then
        // 3 for updated_at, 4 for the id and 5 for the deleted status.
        int index = 1;
        for (const auto& field : stamped)
            bind(update, index++, field.second);
        bind(update, index++, id);
        if (sets_status)
            bind(update, index, status::key(status::Project::deleted));
        update.exec();
    });
}

// A soft delete that leaves the episode rows in place. It passes the guard in update_project as
// well, so deleting twice keeps the time of the first delete.
void delete_project(qint64 id) {
    update_project(id, {{QStringLiteral("status"), status::key(status::Project::deleted)}});
}

namespace {

// Works on the caller's connection, so the rows commit or roll back with the rest of its
// transaction. An empty list inserts nothing.
void insert_episodes(SQLite::Database& conn, qint64 project_id, const QStringList& names, qint64 first_idx,
                     const QString& now) {
    SQLite::Statement insert(conn, episodes_table().insert({"project_id", "idx", "src_name", "created_at"}));
    qint64 idx = first_idx;
    for (const QString& name : names) {
        bind(insert, 1, project_id);
        bind(insert, 2, idx++);
        bind(insert, 3, name);
        bind(insert, 4, now);
        insert.exec();
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // next name needs this.
        insert.reset();
    }
}

} // namespace

// Discards what was recorded about the old episodes and numbers the new ones from 1. Delete and
// insert share one transaction, so a failed insert brings the old rows back. An empty list leaves
// the project without episodes.
void replace_episodes(qint64 project_id, const QStringList& names) {
    const QString now = timestamp::now();
    internal::write([&](SQLite::Database& conn) {
        SQLite::Statement remove(conn, "DELETE FROM episodes WHERE project_id = ?");
        bind(remove, 1, project_id);
        remove.exec();
        insert_episodes(conn, project_id, names, 1, now);
    });
}

// With first_idx 13, two names become episodes 13 and 14. Existing rows are not looked at, so the
// caller has to pass the first free number.
void append_episodes(qint64 project_id, const QStringList& names, qint64 first_idx) {
    const QString now = timestamp::now();
    internal::write(
        [&](SQLite::Database& conn) { insert_episodes(conn, project_id, names, first_idx, now); });
}

std::vector<Episode> list_episodes(qint64 project_id) {
    return internal::read([&](SQLite::Database& conn) {
        SQLite::Statement query(conn, episodes_table().select("WHERE project_id = ? ORDER BY idx ASC"));
        bind(query, 1, project_id);
        std::vector<Episode> out;
        while (query.executeStep())
            out.push_back(episodes_table().read(query));
        return out;
    });
}

// Unlike update_project it adds no time stamp and does not look at the project's status. The
// project's updated_at stays as it was.
void update_episode(qint64 project_id, qint64 idx, const Fields& fields) {
    if (fields.empty())
        return;
    const QString sql = QStringLiteral("UPDATE episodes ") + internal::set_clause(fields, episodes_table()) +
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

// Returns idx values, the numbers update_episode takes, and not row ids.
std::vector<qint64> failed_episode_indexes(qint64 project_id) {
    return internal::read([&](SQLite::Database& conn) {
        SQLite::Statement query(
            conn, "SELECT idx FROM episodes WHERE project_id = ? AND status = ? ORDER BY idx ASC");
        bind(query, 1, project_id);
        bind(query, 2, status::key(status::Episode::failed));
        std::vector<qint64> out;
        while (query.executeStep())
            out.push_back(query.getColumn(0).getInt64());
        return out;
    });
}

namespace {

// The episodes of a project left running become pending with an empty stage.
void reset_episodes(SQLite::Database& conn, qint64 project_id) {
    SQLite::Statement reset(conn,
                            "UPDATE episodes SET status = ?, stage = '' WHERE project_id = ? AND status = ?");
    bind(reset, 1, status::key(status::Episode::pending));
    bind(reset, 2, project_id);
    bind(reset, 3, status::key(status::Episode::run));
    reset.exec();
    // The same for its deliveries under its profiles.
    SQLite::Statement variants(
        conn, "UPDATE variant_episodes SET status = ?, stage = '' WHERE project_id = ? AND status = ?");
    bind(variants, 1, status::key(status::Episode::pending));
    bind(variants, 2, project_id);
    bind(variants, 3, status::key(status::Episode::run));
    variants.exec();
}

} // namespace

void reset_running_episodes(qint64 project_id) {
    internal::write([&](SQLite::Database& conn) { reset_episodes(conn, project_id); });
}

std::vector<qint64> requeue_interrupted_projects(const QString& stage) {
    const QString now = timestamp::now();
    return internal::write([&](SQLite::Database& conn) {
        std::vector<qint64> ids;
        SQLite::Statement query(conn, "SELECT id FROM projects WHERE status = ?");
        bind(query, 1, status::key(status::Project::run));
        // The ids are collected before the first update, because the updates change the very
        // status this query selects on.
        while (query.executeStep())
            ids.push_back(query.getColumn(0).getInt64());
        SQLite::Statement project(
            conn, "UPDATE projects SET status = ?, current_stage = ?, updated_at = ? WHERE id = ?");
        // The update is written out here because update_project would try to take the store lock
        // again and would commit each project separately. Sharing one transaction means a failure
        // leaves no project queued with its episodes still running.
        for (qint64 id : ids) {
            bind(project, 1, status::key(status::Project::queue));
            bind(project, 2, stage);
            bind(project, 3, now);
            bind(project, 4, id);
            project.exec();
            project.reset();
            reset_episodes(conn, id);
        }
        return ids;
    });
}

} // namespace db
