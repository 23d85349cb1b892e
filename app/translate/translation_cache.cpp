/*
 * Keeps finished translations in a SQLite table, one row per provider, language and source text.
 * The constructor opens the file and creates the table; find() reads one row and store() writes a
 * batch in one transaction. Errors are logged and go no further: a failed read looks like a miss,
 * and after a failed opening both methods return at once.
 */
#include "app/translate/translation_cache.h"

#include "app/db/store.h"
#include "app/log/app_log.h"

#include <QDir>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace translate {

TranslationCache::TranslationCache() {
    try {
        const QString path = QDir(db::data_dir()).filePath(QStringLiteral("translation_cache.db"));
        // The 5000 is the busy timeout in milliseconds: a statement that meets another
        // connection's lock waits that long before it fails.
        auto db = std::make_unique<SQLite::Database>(path.toStdString(),
                                                     SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000);
        db->exec("PRAGMA journal_mode=WAL");
        db->exec("CREATE TABLE IF NOT EXISTS translations ("
                 " provider TEXT NOT NULL, language TEXT NOT NULL, source TEXT NOT NULL,"
                 " target TEXT NOT NULL, PRIMARY KEY (provider, language, source))");
        // The member is set only once the table exists, so a non-null db_ means a usable cache.
        db_ = std::move(db);
    } catch (const std::exception& e) {
        applog::error(QStringLiteral("翻译缓存不可用：%1").arg(QString::fromUtf8(e.what())));
    }
}

// Defined here because the header only declares SQLite::Database, and unique_ptr needs the
// complete type to delete it.
TranslationCache::~TranslationCache() = default;

std::optional<QString> TranslationCache::find(const QString& provider, const QString& language,
                                              const QString& text) {
    if (!db_)
        return std::nullopt;
    try {
        SQLite::Statement query(
            *db_, "SELECT target FROM translations WHERE provider=? AND language=? AND source=?");
        query.bind(1, provider.toStdString());
        query.bind(2, language.toStdString());
        query.bind(3, text.toStdString());
        if (query.executeStep())
            return QString::fromStdString(query.getColumn(0).getString());
    } catch (const std::exception& e) {
        applog::error(QStringLiteral("读取翻译缓存失败：%1").arg(QString::fromUtf8(e.what())));
    }
    return std::nullopt;
}

void TranslationCache::store(const QString& provider, const QString& language,
                             const std::vector<std::pair<QString, QString>>& translations) {
    if (!db_ || translations.empty())
        return;
    try {
        // If anything below throws before commit(), the destructor rolls back, so a batch is
        // stored whole or not at all.
        SQLite::Transaction transaction(*db_);
        SQLite::Statement insert(*db_, "INSERT OR REPLACE INTO translations VALUES (?, ?, ?, ?)");
        for (const auto& [source, target] : translations) {
            insert.bind(1, provider.toStdString());
            insert.bind(2, language.toStdString());
            insert.bind(3, source.toStdString());
            insert.bind(4, target.toStdString());
            insert.exec();
            // SQLite refuses new bindings on a statement that has been stepped until it is reset.
            insert.reset();
        }
        transaction.commit();
    } catch (const std::exception& e) {
        applog::error(QStringLiteral("写入翻译缓存失败：%1").arg(QString::fromUtf8(e.what())));
    }
}

} // namespace translate
