/*
 * Stores licence records and converts them to and from the set of fields an edit works on.
 * EDITABLE names the columns and values_of supplies their values; the two are matched by position
 * alone, so they must change together. Since update_license overwrites the editable columns as a
 * group, a partial edit starts from license_fields, changes what it needs and saves the whole set.
 */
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
    const QString now = timestamp::now();
    return internal::write([&](SQLite::Database& conn) {
        SQLite::Statement insert(conn, licenses_table().insert(EDITABLE + QStringList{"created_at"}));
        int index = 1;
        for (const QString& value : values_of(fields))
            bind(insert, index++, value);
        // created_at is the column appended after EDITABLE, so it takes the index the loop stopped
        // at: 8 after seven values.
        bind(insert, index, now);
        insert.exec();
        return static_cast<qint64>(conn.getLastInsertRowid());
    });
}

bool update_license(qint64 id, const LicenseFields& fields) {
    return internal::write([&](SQLite::Database& conn) {
        std::vector<std::pair<QString, QVariant>> set;
        const QStringList values = values_of(fields);
        // created_at is not among these pairs, so an edit keeps the original creation time.
        for (qsizetype i = 0; i < EDITABLE.size(); ++i)
            set.emplace_back(EDITABLE[i], values[i]);
        const QString sql = QStringLiteral("UPDATE licenses %1 WHERE id = ?")
                                .arg(internal::set_clause(set, licenses_table()));
        SQLite::Statement update(conn, sql.toStdString());
        int index = 1;
        for (const auto& field : set)
            bind(update, index++, field.second);
        // The WHERE placeholder comes after those of the SET clause, so the id is bound last.
        bind(update, index, id);
        // exec gives the number of rows the statement matched. Saving unchanged values still
        // counts the row as 1 and returns true; 0 means that no row has this id.
        return update.exec() > 0;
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
