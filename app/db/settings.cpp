#include "app/db/settings.h"

#include "app/db/connection.h"
#include "app/db/secret.h"
#include "app/db/store.h"
#include "app/db/store_state.h"
#include "app/numbers.h"
#include "app/service/service_address.h"

#include <QDir>

namespace db {

// Goes through set(), so a key listed twice keeps its first place and takes its last value.
Settings::Settings(std::initializer_list<Entry> entries) {
    for (const auto& [key, value] : entries)
        set(key, value);
}

// entries_ holds the order and index_ the position of each key in it. Setting a, b and then a
// again leaves a at 0 and b at 1, with a's value replaced. Entries are never removed, so the
// stored positions stay right.
void Settings::set(const QString& key, const QString& value) {
    const auto found = index_.constFind(key);
    if (found != index_.constEnd()) {
        entries_[static_cast<size_t>(*found)].second = value;
        return;
    }
    // Must run before the append: the size at this point is the position the new entry will get.
    index_.insert(key, static_cast<qsizetype>(entries_.size()));
    entries_.emplace_back(key, value);
}

QString Settings::value(const QString& key, const QString& fallback) const {
    const auto found = index_.constFind(key);
    return found == index_.constEnd() ? fallback : entries_[static_cast<size_t>(*found)].second;
}

bool Settings::flag(const QString& key, bool otherwise) const {
    // A missing key gives an empty text, which matches neither digit and so ends at the fallback.
    // A value such as "true" ends there too.
    const QString text = value(key);
    if (text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("0"))
        return false;
    return otherwise;
}

std::optional<double> Settings::number(const QString& key) const {
    return numbers::parse_decimal(value(key));
}

std::optional<qint64> Settings::integer(const QString& key) const {
    return numbers::parse_integer(value(key));
}

QStringList Settings::keys() const {
    QStringList out;
    out.reserve(size());
    for (const auto& entry : entries_)
        out << entry.first;
    return out;
}

namespace {

// Every setting's value before the operator changes it; the folders are inside `dir`.
Settings defaults_in(const QDir& dir) {
    return Settings{
        {key::concurrency, "2"},
        {key::perf_mode, "balanced"},
        {key::cpu_budget, "auto"},
        {key::hw_accel, "auto"},
        {key::output_spec, "1080x1920"},
        {key::output_dir, QDir::toNativeSeparators(dir.filePath("output"))},
        {key::ffmpeg_path, ""},
        {key::subtitle_mode, "extract"},
        {key::subtitle_target_lang, "en"},
        {key::cover_enabled, "1"},
        {key::watermark_enabled, "0"},
        {key::watermark_path, ""},
        {key::watermark_pos, "tr"},
        {key::trim_head, "0"},
        {key::trim_tail, "0"},
        {key::license_check_before_publish, "1"},
        {key::license_remind_days, "30"},
        {key::license_dir, QDir::toNativeSeparators(dir.filePath("licenses"))},
        {key::export_manifest, "1"},
        {key::keep_logs, "1"},
        {key::server_url, remote::DEFAULT_SERVER},
        {key::start_page, "projects"},
        {key::auto_check_update, "1"},
        {key::model_provider, "custom"},
        {key::model_api_base, ""},
        {key::model_api_key, ""},
        {key::model_name, ""},
        {key::vision_model_id, ""},
        {key::cover_model, ""},
        {key::cover_backup_1, ""},
        {key::cover_backup_2, ""},
        {key::cover_backup_3, ""},
        {key::cover_rotate_enabled, "1"},
        {key::cover_review_enabled, "0"},
        {key::translate_provider, "none"},
        {key::translate_key, ""},
        {key::ocr_enabled, "0"},
        {key::subtitle_font_size, "18"},
        {key::bitrate, "auto"},
        {key::fps_limit, "auto"},
        {key::default_company_id, "0"},
        {key::rights_notice_extra, ""},
        {key::doc_logo_path, ""},
        {key::doc_signer, ""},
        {key::doc_contact, ""},
        {key::doc_footer, ""},
        {key::doc_include_cover, "1"},
        {key::doc_open_after_generate, "1"},
        {key::log_level, "info"},
        {key::proxy_url, ""},
        {key::qc_enabled, "1"},
        {key::qc_loudness_target, "-16"},
        {key::loudness_normalize, "0"},
        {key::filing_overlay_seconds, "5"},
        {key::output_naming, "source"},
        {key::inbox_dir, ""},
        {key::inbox_settle_seconds, "60"},
        {key::inbox_default_licensor, ""},
        {key::inbox_hold_without_filing, "1"},
        // Posters with the series title, made from the chosen cover.
        {key::poster_enabled, "1"},
        // Subtitles burned into the picture: which one, the room it keeps clear of the platforms'
        // interface (percent of the height under the baseline, of the width at most), how the
        // text burned into the source is hidden, and WebVTT beside each translated SRT.
        {key::subtitle_burn, "none"},
        {key::subtitle_safe_bottom, "22"},
        {key::subtitle_safe_width, "78"},
        {key::subtitle_mask, "blur"},
        {key::subtitle_vtt, "0"},
    };
}

} // namespace

const Settings& default_settings() {
    // Built once per data directory (tests move between them); otherwise built once.
    auto& s = internal::store_state();
    const QString folder = data_dir();
    std::lock_guard guard(s.defaults_lock);
    for (const auto& [built_for, table] : s.defaults)
        if (built_for == folder)
            return *table;
    s.defaults.emplace_back(folder, std::make_unique<Settings>(defaults_in(QDir(folder))));
    return *s.defaults.back().second;
}

bool is_secret_key(const QString& key) {
    return key == key::model_api_key || key == key::translate_key;
}

Settings get_settings(QStringList* unreadable) {
    auto rows = internal::read([](SQLite::Database& conn) {
        std::vector<std::pair<QString, QString>> out;
        SQLite::Statement query(conn, "SELECT key, value FROM settings");
        while (query.executeStep())
            out.emplace_back(internal::text(query.getColumn(0)), internal::text(query.getColumn(1)));
        return out;
    });
    // A copy, since the shared defaults must not pick up stored values.
    Settings result = default_settings();
    for (auto& [key, value] : rows) {
        // A secret stored without protection is taken as it stands; it gets its protected form at
        // the next save that includes it.
        if (is_secret_key(key) && secret::is_protected(value)) {
            bool ok = false;
            value = secret::reveal(value, &ok);
            if (!ok && unreadable)
                unreadable->append(key);
        }
        // A stored null arrives as an empty text and still replaces the default: a null bitrate
        // reads as empty, not as "auto". Keys without a default are appended after the known ones.
        result.set(key, value);
    }
    return result;
}

void save_settings(const Settings& values) {
    const Settings& defaults = default_settings();
    // Protect outside the store lock: it may read or create the key file.
    std::vector<std::pair<QString, QString>> rows;
    for (const auto& [key, value] : values) {
        // Only keys present in values are written, so a partial Settings leaves the other stored
        // rows untouched.
        if (!defaults.contains(key))
            continue;
        rows.emplace_back(key, is_secret_key(key) ? secret::protect(value) : value);
    }
    // secure_delete belongs to a connection and each operation opens its own, so it is set on
    // every save, ahead of the first upsert.
    internal::write([&](SQLite::Database& conn) {
        // Overwritten secrets must not linger in free pages of the file.
        conn.exec("PRAGMA secure_delete=ON");
        SQLite::Statement upsert(conn, "INSERT INTO settings(key, value) VALUES(?, ?) "
                                       "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
        for (const auto& [key, value] : rows) {
            internal::bind(upsert, 1, key);
            internal::bind(upsert, 2, value);
            upsert.exec();
            // SQLite refuses new bindings on a statement that has run until it is reset, so the
            // next round depends on this.
            upsert.reset();
        }
    });
}

} // namespace db
