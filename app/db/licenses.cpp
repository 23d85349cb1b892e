#include "app/db/licenses.h"

#include "app/db/connection.h"
#include "app/db/table.h"
#include "app/timestamp.h"

namespace db {

namespace {

using internal::bind;
using internal::licenses_table;

// The order must be that of values_of; a swap would write values into the wrong columns without an
// error.
const QStringList EDITABLE = {"name",     "licensor", "contract_no", "start_date",
                              "end_date", "content",  "file_path"};

// One value for each entry of EDITABLE; update_license indexes both lists with the same counter.
QStringList values_of(const LicenseFields& f) {
    return {f.name, f.licensor, f.contract_no, f.start_date, f.end_date, f.content, f.file_path};
}

qint64 insert_license(SQLite::Database& conn, const LicenseFields& fields, const QString& now) {
    SQLite::Statement insert(conn, licenses_table().insert(EDITABLE + QStringList{"created_at"}));
    int index = 1;
    for (const QString& value : values_of(fields))
        bind(insert, index++, value);
    bind(insert, index, now);
    insert.exec();
    return static_cast<qint64>(conn.getLastInsertRowid());
}

bool replace_license(SQLite::Database& conn, qint64 id, const LicenseFields& fields) {
    std::vector<std::pair<QString, QVariant>> set;
    const QStringList values = values_of(fields);
    for (qsizetype i = 0; i < EDITABLE.size(); ++i)
        set.emplace_back(EDITABLE[i], values[i]);
    const QString sql =
        QStringLiteral("UPDATE licenses %1 WHERE id = ?").arg(internal::set_clause(set, licenses_table()));
    SQLite::Statement update(conn, sql.toStdString());
    int index = 1;
    for (const auto& field : set)
        bind(update, index++, field.second);
    bind(update, index, id);
    return update.exec() > 0;
}

// The order given is kept through the row order of the inserts (rowid), each project once.
void replace_links(SQLite::Database& conn, qint64 license_id, const std::vector<qint64>& projects) {
    SQLite::Statement remove(conn, "DELETE FROM license_projects WHERE license_id = ?");
    bind(remove, 1, license_id);
    remove.exec();
    SQLite::Statement insert(conn,
                             "INSERT OR IGNORE INTO license_projects(license_id, project_id) VALUES(?, ?)");
    for (const qint64 project : projects) {
        bind(insert, 1, license_id);
        bind(insert, 2, project);
        insert.exec();
        insert.reset();
    }
}

} // namespace

// This form names no licensor, so that column takes the table's default.
qint64 create_license(const QString& name, const QString& content, const QString& contract_no,
                      const QString& start_date, const QString& end_date, const QString& file_path) {
    const QString now = timestamp::now();
    return internal::write([&](SQLite::Database& conn) {
        SQLite::Statement insert(conn,
                                 licenses_table().insert({"name", "content", "contract_no", "start_date",
                                                          "end_date", "file_path", "created_at"}));
        int index = 1;
        // The order repeats the column list of the insert, with the creation time last.
        for (const QString& value : {name, content, contract_no, start_date, end_date, file_path, now})
            bind(insert, index++, value);
        insert.exec();
        return static_cast<qint64>(conn.getLastInsertRowid());
    });
}

qint64 create_license(const LicenseFields& fields) {
    return create_license(fields, {});
}

bool update_license(qint64 id, const LicenseFields& fields) {
    return update_license(id, fields, std::nullopt);
}

qint64 create_license(const LicenseFields& fields, const std::vector<qint64>& projects) {
    const QString now = timestamp::now();
    return internal::write([&](SQLite::Database& conn) {
        const qint64 id = insert_license(conn, fields, now);
        replace_links(conn, id, projects);
        return id;
    });
}

bool update_license(qint64 id, const LicenseFields& fields,
                    const std::optional<std::vector<qint64>>& projects) {
    return internal::write([&](SQLite::Database& conn) {
        if (!replace_license(conn, id, fields))
            return false;
        if (projects)
            replace_links(conn, id, *projects);
        return true;
    });
}

std::vector<qint64> license_project_ids(qint64 license_id) {
    return internal::read([&](SQLite::Database& conn) {
        SQLite::Statement query(
            conn, "SELECT project_id FROM license_projects WHERE license_id = ? ORDER BY rowid");
        bind(query, 1, license_id);
        std::vector<qint64> out;
        while (query.executeStep())
            out.push_back(query.getColumn(0).getInt64());
        return out;
    });
}

std::map<qint64, std::vector<qint64>> license_links() {
    return internal::read([](SQLite::Database& conn) {
        SQLite::Statement query(conn, "SELECT license_id, project_id FROM license_projects ORDER BY rowid");
        std::map<qint64, std::vector<qint64>> out;
        while (query.executeStep())
            out[query.getColumn(0).getInt64()].push_back(query.getColumn(1).getInt64());
        return out;
    });
}

std::vector<License> licenses_of_project(qint64 project_id) {
    return internal::read([&](SQLite::Database& conn) {
        SQLite::Statement query(conn, licenses_table().select("WHERE id IN (SELECT license_id FROM "
                                                              "license_projects WHERE project_id = ?) "
                                                              "ORDER BY id DESC"));
        bind(query, 1, project_id);
        std::vector<License> out;
        while (query.executeStep())
            out.push_back(licenses_table().read(query));
        return out;
    });
}

std::vector<License> list_licenses() {
    return internal::read([](SQLite::Database& conn) {
        SQLite::Statement query(conn, licenses_table().select("ORDER BY id DESC"));
        std::vector<License> out;
        while (query.executeStep())
            out.push_back(licenses_table().read(query));
        return out;
    });
}

// An unknown id gives an empty optional, not an error.
std::optional<License> get_license(qint64 id) {
    return internal::read([&](SQLite::Database& conn) -> std::optional<License> {
        SQLite::Statement query(conn, licenses_table().select("WHERE id = ?"));
        bind(query, 1, id);
        if (!query.executeStep())
            return std::nullopt;
        return licenses_table().read(query);
    });
}

void delete_license(qint64 id) {
    internal::write([&](SQLite::Database& conn) {
        SQLite::Statement remove(conn, "DELETE FROM licenses WHERE id = ?");
        bind(remove, 1, id);
        remove.exec();
        SQLite::Statement unlink(conn, "DELETE FROM license_projects WHERE license_id = ?");
        bind(unlink, 1, id);
        unlink.exec();
    });
}

// The list follows the member order of LicenseFields, which differs from that of License: licensor
// is second here and last there. A column without a value becomes an empty string, so callers need
// not test for null.
LicenseFields license_fields(const License& l) {
    return {l.name,
            l.licensor.value_or(QString()),
            l.contract_no.value_or(QString()),
            l.start_date.value_or(QString()),
            l.end_date.value_or(QString()),
            l.content.value_or(QString()),
            l.file_path.value_or(QString())};
}

} // namespace db
