#pragma once

// Internal to the store: how an operation gets its connection, its transaction and its lock.

#include "app/db/error.h"

#include <QString>
#include <QVariant>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <memory>
#include <mutex>
#include <optional>

namespace db {
struct NewProjectRow;
}

namespace db::internal {

// The store lock: one plain mutex for the whole process, never taken twice.
std::mutex& store_lock();

// Opens client.db: busy time-out, write-ahead log, and the settings that keep per-operation
// connections cheap.
std::unique_ptr<SQLite::Database> open_connection();

// Turns an SQLite failure into a store error that names the file.
[[noreturn]] void raise(const std::exception& e);

// Runs one read-only operation under the store lock on a fresh connection.
template <class Body> auto read(Body&& body) {
    std::lock_guard guard(store_lock());
    try {
        auto conn = open_connection();
        return body(*conn);
    } catch (const Error&) {
        throw;
    } catch (const std::exception& e) {
        raise(e);
    }
}

// Runs one writing operation under the store lock on a fresh connection, inside one
// transaction that commits when the body returns and rolls back when it throws. IMMEDIATE so
// that a second process waits on the busy time-out instead of failing on a lock upgrade.
template <class Body> auto write(Body&& body) {
    std::lock_guard guard(store_lock());
    try {
        auto conn = open_connection();
        // Rolls back in its destructor unless committed, and never throws from there.
        SQLite::Transaction transaction(*conn, SQLite::TransactionBehavior::IMMEDIATE);
        if constexpr (std::is_void_v<decltype(body(*conn))>) {
            body(*conn);
            transaction.commit();
        } else {
            auto result = body(*conn);
            transaction.commit();
            return result;
        }
    } catch (const Error&) {
        throw;
    } catch (const std::exception& e) {
        raise(e);
    }
}

// Inserts a project's row on `conn` (inside the caller's transaction); its id.
qint64 insert_project(SQLite::Database& conn, const db::NewProjectRow& row);

// Binds a value: a null QVariant (or a null QString) as NULL, integers, reals, text.
void bind(SQLite::Statement& stmt, int index, const QVariant& value);

QString text(const SQLite::Column& column);
std::optional<QString> opt_text(const SQLite::Column& column);
std::optional<double> opt_real(const SQLite::Column& column);
std::optional<qint64> opt_int(const SQLite::Column& column);

} // namespace db::internal
