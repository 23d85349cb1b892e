#pragma once

#include "app/db/setting_keys.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace db {

// Text values under text keys, kept in insertion order (the order of DEFAULT_SETTINGS first).
class Settings {
public:
    using Entry = std::pair<QString, QString>;

    Settings() = default;
    Settings(std::initializer_list<Entry> entries);

    // Sets a key, keeping its place when present, appending it otherwise.
    void set(const QString& key, const QString& value);
    bool contains(const QString& key) const { return index_.contains(key); }
    QString value(const QString& key, const QString& fallback = {}) const;
    QString operator[](const QString& key) const { return value(key); }
    // A switch: exactly "1" is on and exactly "0" off; anything else, a missing key included,
    // reads as `otherwise`.
    bool flag(const QString& key, bool otherwise = false) const;
    // A decimal number as people type it (full-width digits count); none when the value is not
    // one. Whole numbers the same way.
    std::optional<double> number(const QString& key) const;
    std::optional<qint64> integer(const QString& key) const;
    qsizetype size() const { return static_cast<qsizetype>(entries_.size()); }
    QStringList keys() const;

    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }

    bool operator==(const Settings& other) const { return entries_ == other.entries_; }

private:
    std::vector<Entry> entries_;
    QHash<QString, qsizetype> index_;
};

// The known keys with their defaults, in order. output_dir and license_dir lie in the data
// directory fixed by setup().
const Settings& default_settings();

// Keys whose values are kept protected at rest.
bool is_secret_key(const QString& key);

// Every default, overlaid by every stored row (stored keys without a default included).
// Protected secrets come back in clear; one that cannot be opened (lost or damaged key file)
// reads as empty and its key is added to *unreadable when given.
Settings get_settings(QStringList* unreadable = nullptr);

// Writes the known keys of `values` in one transaction; unknown keys are skipped silently.
// Secrets are written in their protected form.
void save_settings(const Settings& values);

} // namespace db
