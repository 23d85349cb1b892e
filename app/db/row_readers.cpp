/*
 * Turns the current row of a query into a record and builds the SET part of a partial update. The
 * readers go by column position, so a query must select the matching column list from
 * row_readers.h, in its order, and have stepped onto a row first. A null stays a null in the opt_
 * fields, while text() flattens it to an empty string.
 */
#include "app/db/row_readers.h"

#include "app/db/connection.h"

namespace db::internal {

Project read_project(SQLite::Statement& row) {
    Project p;
    p.id = row.getColumn(0).getInt64();
    p.name = text(row.getColumn(1));
    p.source_dir = text(row.getColumn(2));
    p.licensor = opt_text(row.getColumn(3));
    p.status = opt_text(row.getColumn(4));
    p.current_stage = opt_text(row.getColumn(5));
    p.progress = opt_real(row.getColumn(6));
    p.total_episodes = opt_int(row.getColumn(7));
    p.done_episodes = opt_int(row.getColumn(8));
    p.output_name = opt_text(row.getColumn(9));
    p.created_at = opt_text(row.getColumn(10));
    p.updated_at = opt_text(row.getColumn(11));
    return p;
}

Episode read_episode(SQLite::Statement& row) {
    Episode e;
    e.id = row.getColumn(0).getInt64();
    e.project_id = row.getColumn(1).getInt64();
    e.idx = row.getColumn(2).getInt64();
    e.src_name = text(row.getColumn(3));
    e.status = opt_text(row.getColumn(4));
    e.stage = opt_text(row.getColumn(5));
    e.duration = opt_real(row.getColumn(6));
    e.has_subtitle = opt_int(row.getColumn(7));
    e.created_at = opt_text(row.getColumn(8));
    // init_db() creates episodes without error and encoder and adds both by migration, so this
    // read needs a migrated store.
    e.error = opt_text(row.getColumn(9));
    e.encoder = opt_text(row.getColumn(10));
    return e;
}

Company read_company(SQLite::Statement& row) {
    Company c;
    c.id = row.getColumn(0).getInt64();
    c.name = text(row.getColumn(1));
    c.short_name = opt_text(row.getColumn(2));
    c.credit_code = opt_text(row.getColumn(3));
    c.legal_person = opt_text(row.getColumn(4));
    c.address = opt_text(row.getColumn(5));
    c.contact = opt_text(row.getColumn(6));
    c.phone = opt_text(row.getColumn(7));
    c.email = opt_text(row.getColumn(8));
    c.stamp_path = opt_text(row.getColumn(9));
    c.is_default = opt_int(row.getColumn(10));
    c.created_at = opt_text(row.getColumn(11));
    c.updated_at = opt_text(row.getColumn(12));
    return c;
}

License read_license(SQLite::Statement& row) {
    License l;
    l.id = row.getColumn(0).getInt64();
    l.name = text(row.getColumn(1));
    l.content = opt_text(row.getColumn(2));
    l.contract_no = opt_text(row.getColumn(3));
    l.start_date = opt_text(row.getColumn(4));
    l.end_date = opt_text(row.getColumn(5));
    l.file_path = opt_text(row.getColumn(6));
    l.created_at = opt_text(row.getColumn(7));
    return l;
}

QString set_clause(const Fields& fields, const QStringList& allowed, const char* table) {
    QStringList parts;
    // Placeholders follow the order of fields, so values must be bound in that order: name and
    // status give "SET name = ?, status = ?", and an id in a following WHERE is parameter 3.
    for (const auto& [column, value] : fields) {
        // A column name cannot be a bound parameter and enters the SQL as text, so only listed
        // names may pass.
        if (!allowed.contains(column))
            throw Error(QStringLiteral("数据表 %1 没有可写的列 %2").arg(QLatin1String(table), column));
        parts << column + QStringLiteral(" = ?");
    }
    return QStringLiteral("SET ") + parts.join(QStringLiteral(", "));
}

} // namespace db::internal
