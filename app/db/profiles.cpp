#include "app/db/profiles.h"

#include "app/db/connection.h"
#include "app/db/table.h"
#include "app/timestamp.h"

namespace db {
namespace {

using internal::bind;
using internal::profiles_table;
using internal::variant_episodes_table;

// The columns a profile is written with, in this order (profile_values gives the values).
const QStringList PROFILE_COLUMNS = {
    "name",          "output_spec",      "fps_limit",          "bitrate",        "crf",
    "output_naming", "subtitle_formats", "subtitle_languages", "burn_subtitles", "watermark",
    "filing_number"};

// An unset text is written as the empty text, as the table's defaults are.
QVariant optional_value(const std::optional<QString>& value) {
    return QVariant(value.value_or(QStringLiteral("")));
}

QVariant optional_value(const std::optional<qint64>& value) {
    return value ? QVariant(*value) : QVariant();
}

std::vector<QVariant> profile_values(const Profile& p) {
    return {p.name,
            p.output_spec,
            optional_value(p.fps_limit),
            optional_value(p.bitrate),
            optional_value(p.crf),
            optional_value(p.output_naming),
            optional_value(p.subtitle_formats),
            optional_value(p.subtitle_languages),
            optional_value(p.burn_subtitles),
            optional_value(p.watermark),
            optional_value(p.filing_number)};
}

std::vector<qint64> users(SQLite::Database& conn, const QString& name) {
    SQLite::Statement query(conn, "SELECT l.project_id FROM project_profiles l JOIN projects p ON p.id = "
                                  "l.project_id WHERE l.profile = ? AND p.status IS NOT 'deleted' "
                                  "ORDER BY l.project_id");
    bind(query, 1, name);
    std::vector<qint64> ids;
    while (query.executeStep())
        ids.push_back(query.getColumn(0).getInt64());
    return ids;
}

QString in_use(const QString& name, size_t projects, const QString& what) {
    return QStringLiteral("交付配置「%1」已被 %2 个项目选用，不能%3：请先在这些项目中取消它。")
        .arg(name)
        .arg(projects)
        .arg(what);
}

} // namespace

std::vector<Profile> list_profiles() {
    return internal::read([](SQLite::Database& conn) {
        SQLite::Statement query(conn, profiles_table().select("ORDER BY id ASC"));
        std::vector<Profile> out;
        while (query.executeStep())
            out.push_back(profiles_table().read(query));
        return out;
    });
}

std::optional<Profile> get_profile(const QString& name) {
    return internal::read([&](SQLite::Database& conn) -> std::optional<Profile> {
        SQLite::Statement query(conn, profiles_table().select("WHERE name = ?"));
        bind(query, 1, name);
        if (!query.executeStep())
            return std::nullopt;
        return profiles_table().read(query);
    });
}

qint64 add_profile(const Profile& profile) {
    const QString now = timestamp::now();
    return internal::write([&](SQLite::Database& conn) {
        SQLite::Statement insert(
            conn, profiles_table().insert(PROFILE_COLUMNS + QStringList{"created_at", "updated_at"}));
        int index = 1;
        for (const QVariant& value : profile_values(profile))
            bind(insert, index++, value);
        bind(insert, index++, now);
        bind(insert, index, now);
        insert.exec();
        return static_cast<qint64>(conn.getLastInsertRowid());
    });
}

bool update_profile(const QString& name, const Profile& profile) {
    Fields fields;
    const std::vector<QVariant> values = profile_values(profile);
    for (qsizetype i = 0; i < PROFILE_COLUMNS.size(); ++i)
        fields.emplace_back(PROFILE_COLUMNS[i], values[size_t(i)]);
    const std::string sql =
        (QStringLiteral("UPDATE profiles ") + internal::set_clause(fields, profiles_table()) +
         QStringLiteral(", updated_at = ? WHERE name = ?"))
            .toStdString();
    const QString now = timestamp::now();
    return internal::write([&](SQLite::Database& conn) {
        if (profile.name != name)
            if (const auto ids = users(conn, name); !ids.empty())
                throw ValidationError(in_use(name, ids.size(), QStringLiteral("改名")));
        SQLite::Statement update(conn, sql);
        int index = 1;
        for (const auto& field : fields)
            bind(update, index++, field.second);
        bind(update, index++, now);
        bind(update, index, name);
        return update.exec() > 0;
    });
}

bool delete_profile(const QString& name) {
    return internal::write([&](SQLite::Database& conn) {
        if (const auto ids = users(conn, name); !ids.empty())
            throw ValidationError(in_use(name, ids.size(), QStringLiteral("删除")));
        SQLite::Statement remove(conn, "DELETE FROM profiles WHERE name = ?");
        bind(remove, 1, name);
        return remove.exec() > 0;
    });
}

std::vector<qint64> profile_users(const QString& name) {
    return internal::read([&](SQLite::Database& conn) { return users(conn, name); });
}

QStringList project_profiles(qint64 project_id) {
    return internal::read([&](SQLite::Database& conn) {
        SQLite::Statement query(
            conn, "SELECT profile FROM project_profiles WHERE project_id = ? ORDER BY position, profile");
        bind(query, 1, project_id);
        QStringList names;
        while (query.executeStep())
            names << internal::text(query.getColumn(0));
        return names;
    });
}

void set_project_profiles(qint64 project_id, const QStringList& names) {
    internal::write([&](SQLite::Database& conn) {
        SQLite::Statement remove(conn, "DELETE FROM project_profiles WHERE project_id = ?");
        bind(remove, 1, project_id);
        remove.exec();
        SQLite::Statement insert(
            conn, "INSERT OR IGNORE INTO project_profiles(project_id, profile, position) VALUES(?, ?, ?)");
        for (qsizetype i = 0; i < names.size(); ++i) {
            bind(insert, 1, project_id);
            bind(insert, 2, names[i]);
            bind(insert, 3, qint64(i));
            insert.exec();
            insert.reset();
        }
    });
}

std::vector<VariantEpisode> list_variant_episodes(qint64 project_id, const QString& profile) {
    return internal::read([&](SQLite::Database& conn) {
        SQLite::Statement query(
            conn, variant_episodes_table().select(profile.isEmpty()
                                                      ? "WHERE project_id = ? ORDER BY profile, idx"
                                                      : "WHERE project_id = ? AND profile = ? ORDER BY idx"));
        bind(query, 1, project_id);
        if (!profile.isEmpty())
            bind(query, 2, profile);
        std::vector<VariantEpisode> out;
        while (query.executeStep())
            out.push_back(variant_episodes_table().read(query));
        return out;
    });
}

void update_variant_episode(qint64 project_id, const QString& profile, qint64 idx, const Fields& fields) {
    if (fields.empty())
        return;
    const std::string sql =
        (QStringLiteral("UPDATE variant_episodes ") + internal::set_clause(fields, variant_episodes_table()) +
         QStringLiteral(", updated_at = ? WHERE project_id = ? AND profile = ? AND idx = ?"))
            .toStdString();
    const QString now = timestamp::now();
    internal::write([&](SQLite::Database& conn) {
        SQLite::Statement make(conn, "INSERT OR IGNORE INTO variant_episodes(project_id, profile, idx, "
                                     "updated_at) VALUES(?, ?, ?, ?)");
        bind(make, 1, project_id);
        bind(make, 2, profile);
        bind(make, 3, idx);
        bind(make, 4, now);
        make.exec();
        SQLite::Statement update(conn, sql);
        int index = 1;
        for (const auto& field : fields)
            bind(update, index++, field.second);
        bind(update, index++, now);
        bind(update, index++, project_id);
        bind(update, index++, profile);
        bind(update, index, idx);
        update.exec();
    });
}

std::vector<VariantEpisode> failed_variant_episodes(qint64 project_id) {
    return internal::read([&](SQLite::Database& conn) {
        SQLite::Statement query(
            conn,
            variant_episodes_table().select(
                "WHERE project_id = ? AND status = ? AND profile IN (SELECT profile FROM "
                "project_profiles WHERE project_id = variant_episodes.project_id) ORDER BY profile, idx"));
        bind(query, 1, project_id);
        bind(query, 2, status::key(status::Episode::failed));
        std::vector<VariantEpisode> out;
        while (query.executeStep())
            out.push_back(variant_episodes_table().read(query));
        return out;
    });
}

} // namespace db
