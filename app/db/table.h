#pragma once

// Internal to the store: a table described once, column by column (name, member, writable),
// from which the select list, the row reader, the writable check and the JSON form all come.

#include "app/db/error.h"
#include "app/db/records.h"

#include <QString>
#include <QStringList>
#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <vector>

namespace db::internal {

// How one member type travels: from a result column, and into JSON (null for a null).
template <class T> struct Cell;

template <> struct Cell<qint64> {
    static qint64 read(const SQLite::Column& c) { return c.getInt64(); }
    static nlohmann::ordered_json json(qint64 v) { return v; }
};
template <> struct Cell<QString> {
    static QString read(const SQLite::Column& c) {
        return c.isNull() ? QString() : QString::fromUtf8(c.getText());
    }
    static nlohmann::ordered_json json(const QString& v) { return v.toStdString(); }
};
template <class T> struct Cell<std::optional<T>> {
    static std::optional<T> read(const SQLite::Column& c) {
        if (c.isNull())
            return std::nullopt;
        if constexpr (std::is_same_v<T, QString>)
            return QString::fromUtf8(c.getText());
        else if constexpr (std::is_same_v<T, double>)
            return c.getDouble();
        else
            return c.getInt64();
    }
    static nlohmann::ordered_json json(const std::optional<T>& v) {
        if (!v)
            return nullptr;
        if constexpr (std::is_same_v<T, QString>)
            return v->toStdString();
        else
            return *v;
    }
};
template <class Status> struct Cell<status::Stored<Status>> {
    static status::Stored<Status> read(const SQLite::Column& c) {
        return status::Stored<Status>::read(Cell<std::optional<QString>>::read(c));
    }
    static nlohmann::ordered_json json(const status::Stored<Status>& v) {
        return Cell<std::optional<QString>>::json(v.stored());
    }
};

template <class Row> struct Column {
    const char* name;
    bool writable;
    void (*read)(Row&, const SQLite::Column&);
    nlohmann::ordered_json (*json)(const Row&);
};

template <auto Member> struct MemberOf;
template <class R, class T, T R::*Member> struct MemberOf<Member> {
    using row = R;
    using type = T;
};

// The column `name` held in `Member`; `writable`: a partial update may set it.
template <auto Member> auto column(const char* name, bool writable = true) {
    using Row = typename MemberOf<Member>::row;
    using T = typename MemberOf<Member>::type;
    return Column<Row>{name, writable,
                       [](Row& row, const SQLite::Column& c) { row.*Member = Cell<T>::read(c); },
                       [](const Row& row) { return Cell<T>::json(row.*Member); }};
}

template <class Row> class Table {
public:
    Table(const char* name, std::vector<Column<Row>> columns) : name_(name), columns_(std::move(columns)) {
        for (const auto& c : columns_)
            select_list_ += (select_list_.empty() ? "" : ", ") + std::string(c.name);
    }

    const char* name() const { return name_; }
    // "SELECT id, name, … FROM table " followed by `tail`.
    std::string select(const char* tail) const {
        return "SELECT " + select_list_ + " FROM " + name_ + " " + tail;
    }
    // A row of a statement made by select().
    Row read(SQLite::Statement& statement) const {
        Row row;
        for (int i = 0; i < int(columns_.size()); ++i)
            columns_[size_t(i)].read(row, statement.getColumn(i));
        return row;
    }
    // Every column under its name, in column order.
    nlohmann::ordered_json json(const Row& row) const {
        nlohmann::ordered_json out = nlohmann::ordered_json::object();
        for (const auto& c : columns_)
            out[c.name] = c.json(row);
        return out;
    }
    // "INSERT INTO table(a, b) VALUES(?, ?)" for the given columns of this table.
    std::string insert(const QStringList& columns) const {
        QStringList marks;
        for (const QString& c : columns) {
            if (!has(c))
                throw Error(QStringLiteral("数据表 %1 没有列 %2").arg(QLatin1String(name_), c));
            marks << QStringLiteral("?");
        }
        return QStringLiteral("INSERT INTO %1(%2) VALUES(%3)")
            .arg(QLatin1String(name_), columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")))
            .toStdString();
    }
    // The columns a partial update may set, in column order.
    QStringList writable_columns() const {
        QStringList out;
        for (const auto& c : columns_)
            if (c.writable)
                out << QString::fromLatin1(c.name);
        return out;
    }
    bool has(const QString& column) const {
        for (const auto& c : columns_)
            if (column == QLatin1String(c.name))
                return true;
        return false;
    }
    bool writable(const QString& column) const {
        for (const auto& c : columns_)
            if (c.writable && column == QLatin1String(c.name))
                return true;
        return false;
    }

private:
    const char* name_;
    std::vector<Column<Row>> columns_;
    std::string select_list_;
};

const Table<Project>& projects_table();
const Table<Episode>& episodes_table();
const Table<Company>& companies_table();
const Table<License>& licenses_table();
const Table<Profile>& profiles_table();
const Table<VariantEpisode>& variant_episodes_table();

// "SET a = ?, b = ?" for a partial update, refusing any column the table cannot write.
template <class Row>
QString set_clause(const std::vector<std::pair<QString, QVariant>>& fields, const Table<Row>& table) {
    QStringList parts;
    for (const auto& field : fields) {
        if (!table.writable(field.first))
            throw Error(
                QStringLiteral("数据表 %1 没有可写的列 %2").arg(QLatin1String(table.name()), field.first));
        parts << field.first + QStringLiteral(" = ?");
    }
    return QStringLiteral("SET ") + parts.join(QStringLiteral(", "));
}

} // namespace db::internal
