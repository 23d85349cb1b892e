#include "app/db/settings.h"

#include "app/db/connection.h"
#include "app/db/store.h"
#include "app/secret.h"
#include "app/service/service_address.h"

#include <QDir>

namespace db {

Settings::Settings(std::initializer_list<Entry> entries) {
    for (const auto& [key, value] : entries)
        set(key, value);
}

void Settings::set(const QString& key, const QString& value) {
    const auto found = index_.constFind(key);
    if (found != index_.constEnd()) {
        entries_[static_cast<size_t>(*found)].second = value;
        return;
    }
    index_.insert(key, static_cast<qsizetype>(entries_.size()));
    entries_.emplace_back(key, value);
}

QString Settings::value(const QString& key, const QString& fallback) const {
    const auto found = index_.constFind(key);
    return found == index_.constEnd() ? fallback : entries_[static_cast<size_t>(*found)].second;
}

QStringList Settings::keys() const {
    QStringList out;
    out.reserve(size());
    for (const auto& entry : entries_)
        out << entry.first;
    return out;
}

const Settings& default_settings() {
    // Rebuilt when the data directory moves (tests); otherwise built once.
    static std::mutex mutex;
    static QString built_for;
    static Settings* table = nullptr;
    const QString folder = data_dir();
    std::lock_guard guard(mutex);
    if (table && built_for == folder)
        return *table;
    const QDir dir(folder);
    // Leaked: a reference handed out earlier must stay valid.
    table = new Settings{
        {"concurrency", "2"},
        {"perf_mode", "balanced"},
        {"cpu_budget", "auto"},
        {"hw_accel", "auto"},
        {"output_spec", "1080x1920"},
        {"output_dir", QDir::toNativeSeparators(dir.filePath("output"))},
        {"ffmpeg_path", ""},
        {"subtitle_mode", "extract"},
        {"subtitle_target_lang", "en"},
        {"cover_enabled", "1"},
        {"watermark_enabled", "0"},
        {"watermark_path", ""},
        {"watermark_pos", "tr"},
        {"trim_head", "0"},
        {"trim_tail", "0"},
        {"license_check_before_publish", "1"},
        {"license_remind_days", "30"},
        {"license_dir", QDir::toNativeSeparators(dir.filePath("licenses"))},
        {"export_manifest", "1"},
        {"keep_logs", "1"},
        {"server_url", remote::DEFAULT_SERVER},
        {"start_page", "projects"},
        {"auto_check_update", "1"},
        {"model_provider", "custom"},
        {"model_api_base", ""},
        {"model_api_key", ""},
        {"model_name", ""},
        {"vision_model_id", ""},
        {"cover_model", ""},
        {"cover_backup_1", ""},
        {"cover_backup_2", ""},
        {"cover_backup_3", ""},
        {"cover_rotate_enabled", "1"},
        {"cover_review_enabled", "0"},
        {"translate_provider", "none"},
        {"translate_key", ""},
        {"ocr_enabled", "0"},
        {"subtitle_font_size", "18"},
        {"bitrate", "auto"},
        {"fps_limit", "auto"},
        {"default_company_id", "0"},
        {"rights_notice_extra", ""},
        {"doc_logo_path", ""},
        {"doc_signer", ""},
        {"doc_contact", ""},
        {"doc_footer", ""},
        {"doc_include_cover", "1"},
        {"doc_open_after_generate", "1"},
        {"log_level", "info"},
        {"proxy_url", ""},
    };
    built_for = folder;
    return *table;
}

bool is_secret_key(const QString& key) {
    return key == QLatin1String("model_api_key") || key == QLatin1String("translate_key");
}

Settings get_settings(QStringList* unreadable) {
    auto rows = internal::read([](SQLite::Database& conn) {
        std::vector<std::pair<QString, QString>> out;
        SQLite::Statement query(conn, "SELECT key, value FROM settings");
        while (query.executeStep())
            out.emplace_back(internal::text(query.getColumn(0)), internal::text(query.getColumn(1)));
        return out;
    });
    Settings result = default_settings();
    for (auto& [key, value] : rows) {
        if (is_secret_key(key) && secret::is_protected(value)) {
            bool ok = false;
            value = secret::reveal(value, &ok);
            if (!ok && unreadable)
                unreadable->append(key);
        }
        result.set(key, value);
    }
    return result;
}

void save_settings(const Settings& values) {
    const Settings& defaults = default_settings();
    // Protect outside the store lock: it may read or create the key file.
    std::vector<std::pair<QString, QString>> rows;
    for (const auto& [key, value] : values) {
        if (!defaults.contains(key))
            continue;
        rows.emplace_back(key, is_secret_key(key) ? secret::protect(value) : value);
    }
    internal::write([&](SQLite::Database& conn) {
        // Overwritten secrets must not linger in free pages of the file.
        conn.exec("PRAGMA secure_delete=ON");
        SQLite::Statement upsert(conn, "INSERT INTO settings(key, value) VALUES(?, ?) "
                                       "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
        for (const auto& [key, value] : rows) {
            internal::bind(upsert, 1, key);
            internal::bind(upsert, 2, value);
            upsert.exec();
            upsert.reset();
        }
    });
}

} // namespace db
