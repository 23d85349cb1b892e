/*
 * Stores the companies a user can pick, with at most one marked as default through
 * set_default_company. Input maps pass through company_params, which turns them into a list of
 * texts in COMPANY_FIELDS order, and create and update then bind that list by position. Reads go
 * through internal::read and changes through internal::write, so each function locks the store and
 * opens a connection of its own. None of these functions may be called from inside the body of
 * another, because the store lock is a plain mutex.
 */
#include "app/db/companies.h"

#include "app/db/connection.h"
#include "app/db/table.h"
#include "app/timestamp.h"

namespace db {

// Filled during static initialisation, so initialisers in other source files must not depend on
// it.
const QStringList COMPANY_FIELDS = internal::companies_table().writable_columns();

namespace {

using internal::bind;

// Gives exactly one value per entry of COMPANY_FIELDS, in that order; keys of the input that are
// not in the list are ignored.
QStringList company_params(const QVariantMap& input) {
    QStringList values;
    for (const QString& key : COMPANY_FIELDS) {
        const QVariant value = input.value(key);
        // The number test leaves strings out: a numeric 0 counts as blank, while the text "0" is
        // kept as a value.
        const bool blank =
            !value.isValid() || value.isNull() || (value.typeId() == QMetaType::Bool && !value.toBool()) ||
            (value.typeId() == QMetaType::QString && value.toString().isEmpty()) ||
            (value.canConvert<double>() && value.typeId() != QMetaType::QString && value.toDouble() == 0.0);
        values << (blank ? QString() : value.toString());
    }
    // Relies on name being the first writable column. The trim catches a name made only of spaces,
    // which the blank test above lets through. The throw comes before the callers take the lock or
    // begin a transaction.
    if (values.front().trimmed().isEmpty())
        throw ValidationError(QStringLiteral("公司名称不能为空"));
    return values;
}

// Pairs columns and values by index, so the list must come from company_params.
Fields editable_fields(const QStringList& values) {
    Fields fields;
    for (qsizetype i = 0; i < COMPANY_FIELDS.size(); ++i)
        fields.emplace_back(COMPANY_FIELDS[i], values[i]);
    return fields;
}

using internal::companies_table;

// A tail with a placeholder needs the id, which is bound as parameter 1. Only the first row is
// read, so the tail's order decides which company wins when several match.
std::optional<Company> first_company(const char* tail, std::optional<qint64> id = std::nullopt) {
    return internal::read([&](SQLite::Database& conn) -> std::optional<Company> {
        SQLite::Statement query(conn, companies_table().select(tail));
        if (id)
            bind(query, 1, *id);
        if (!query.executeStep())
            return std::nullopt;
        return companies_table().read(query);
    });
}

} // namespace

std::vector<Company> list_companies() {
    return internal::read([](SQLite::Database& conn) {
        SQLite::Statement query(conn, companies_table().select("ORDER BY is_default DESC, id ASC"));
        std::vector<Company> out;
        while (query.executeStep())
            out.push_back(companies_table().read(query));
        return out;
    });
}

std::optional<Company> get_company(qint64 id) {
    return first_company("WHERE id = ?", id);
}

std::optional<Company> default_company() {
    // The comparison is 1 for a marked company, so DESC puts it first; between equals the smaller
    // id wins.
    return first_company("ORDER BY is_default = 1 DESC, id ASC LIMIT 1");
}

qint64 create_company(const QVariantMap& input) {
    const QStringList values = company_params(input);
    const QString now = timestamp::now();
    return internal::write([&](SQLite::Database& conn) {
        SQLite::Statement insert(
            conn, companies_table().insert(COMPANY_FIELDS + QStringList{"created_at", "updated_at"}));
        int index = 1;
        // The parameters follow the column list: the company values first, then the same time for
        // created_at and updated_at.
        for (const QString& value : values)
            bind(insert, index++, value);
        bind(insert, index++, now);
        bind(insert, index, now);
        insert.exec();
        return static_cast<qint64>(conn.getLastInsertRowid());
    });
}

void update_company(qint64 id, const QVariantMap& input) {
    const QStringList values = company_params(input);
    const QString now = timestamp::now();
    internal::write([&](SQLite::Database& conn) {
        // A full replacement of the editable columns, and the time of the edit.
        const QString sql = QStringLiteral("UPDATE companies %1, updated_at = ? WHERE id = ?")
                                .arg(internal::set_clause(editable_fields(values), companies_table()));
        SQLite::Statement update(conn, sql.toStdString());
        // The values fill the SET placeholders in field order, then come the time and the id. An
        // id without a row changes nothing and raises no error.
        int index = 1;
        for (const QString& value : values)
            bind(update, index++, value);
        bind(update, index++, now);
        bind(update, index, id);
        update.exec();
    });
}

void set_default_company(qint64 id) {
    internal::write([&](SQLite::Database& conn) {
        // Clearing first keeps the mark on one row at most, and the shared transaction hides the
        // moment without a default. With an unknown id no company stays marked, and
        // default_company falls back to the smallest id.
        conn.exec("UPDATE companies SET is_default = 0");
        SQLite::Statement mark(conn, "UPDATE companies SET is_default = 1 WHERE id = ?");
        bind(mark, 1, id);
        mark.exec();
    });
}

void delete_company(qint64 id) {
    internal::write([&](SQLite::Database& conn) {
        SQLite::Statement remove(conn, "DELETE FROM companies WHERE id = ?");
        bind(remove, 1, id);
        remove.exec();
    });
}

} // namespace db
