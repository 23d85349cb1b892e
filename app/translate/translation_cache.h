#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace SQLite {
class Database;
}

// Translations already paid for, in {data directory}/translation_cache.db, keyed by provider,
// target language and source text: a retry or a re-run asks the service only for what is new.
// A cache that cannot be opened or written only costs requests; it never fails a translation.
namespace translate {

class TranslationCache {
public:
    // The cache of the data directory in use (db::data_dir()).
    TranslationCache();
    ~TranslationCache();
    TranslationCache(const TranslationCache&) = delete;
    TranslationCache& operator=(const TranslationCache&) = delete;

    std::optional<QString> find(const QString& provider, const QString& language, const QString& text);
    void store(const QString& provider, const QString& language,
               const std::vector<std::pair<QString, QString>>& translations);

private:
    std::unique_ptr<SQLite::Database> db_;
};

} // namespace translate
