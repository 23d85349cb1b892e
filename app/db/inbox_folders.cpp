#include "app/db/inbox_folders.h"

#include "app/db/connection.h"

namespace db {
namespace {

// No default label, so a compiler that checks enum switches can point out a state added later;
// settling leaves the switch for the final return.
QString state_key(InboxState state) {
    switch (state) {
    case InboxState::taken:
        return QStringLiteral("taken");
    case InboxState::skipped:
        return QStringLiteral("skipped");
    case InboxState::settling:
        break;
    }
    return QStringLiteral("settling");
}

// An unknown stored state reads as settling: the folder is looked at again, never lost.
InboxState read_state(const QString& key) {
    if (key == QLatin1String("taken"))
        return InboxState::taken;
    if (key == QLatin1String("skipped"))
        return InboxState::skipped;
    return InboxState::settling;
}

} // namespace

std::vector<InboxFolder> list_inbox_folders() {
    return internal::read([](SQLite::Database& conn) {
        std::vector<InboxFolder> out;
        SQLite::Statement query(conn,
                                "SELECT folder, state, signature, since, project_id, note, change_reported "
                                "FROM inbox_folders ORDER BY folder");
        // The column numbers follow the SELECT list above, so a column added in its middle shifts
        // those after it.
        while (query.executeStep()) {
            InboxFolder row;
            row.folder = internal::text(query.getColumn(0));
            row.state = read_state(internal::text(query.getColumn(1)));
            row.signature = internal::text(query.getColumn(2));
            row.since = internal::text(query.getColumn(3));
            row.project_id = query.getColumn(4).getInt64();
            row.note = internal::text(query.getColumn(5));
            row.change_reported = query.getColumn(6).getInt() != 0;
            out.push_back(std::move(row));
        }
        return out;
    });
}

namespace {

void upsert_inbox_folder(SQLite::Database& conn, const InboxFolder& row) {
    SQLite::Statement upsert(conn, "INSERT OR REPLACE INTO inbox_folders(folder, state, signature, since, "
                                   "project_id, note, change_reported) VALUES(?, ?, ?, ?, ?, ?, ?)");
    internal::bind(upsert, 1, row.folder);
    internal::bind(upsert, 2, state_key(row.state));
    internal::bind(upsert, 3, row.signature);
    internal::bind(upsert, 4, row.since);
    internal::bind(upsert, 5, row.project_id);
    internal::bind(upsert, 6, row.note);
    internal::bind(upsert, 7, row.change_reported ? 1 : 0);
    upsert.exec();
}

} // namespace

void save_inbox_folder(const InboxFolder& row) {
    internal::write([&](SQLite::Database& conn) { upsert_inbox_folder(conn, row); });
}

qint64 create_taken_project(const NewProjectRow& project, InboxFolder taken,
                            const std::function<void()>& between) {
    return internal::write([&](SQLite::Database& conn) {
        taken.state = InboxState::taken;
        taken.project_id = internal::insert_project(conn, project);
        if (between)
            between();
        upsert_inbox_folder(conn, taken);
        return taken.project_id;
    });
}

} // namespace db
