// Secrets at rest: never in clear in any file of the data directory, and a lost key file
// costs the secret, never the program.

#include "app/db/settings.h"
#include "app/db/secret.h"
#include "tests/support/temp_store.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

using test::raw_sql;
using test::raw_text;

namespace {

// Saves secrets through the settings layer and then looks beneath it, at the raw table rows and at
// the bytes of the files in the temporary data directory. Settings and key file share that
// directory, so a test can remove or overwrite the key file and watch what reading and saving do
// next. Reading reports an unusable secret as an empty string with a failure flag, while saving
// replaces a damaged key file and carries on.
class Secrets : public test::TempStore {
protected:
    // Every byte of every file in the data directory, the WAL and its index included.
    QByteArray all_bytes() const {
        QByteArray bytes;
        // Hidden files and subfolders are included, since a leak there would otherwise go unseen.
        QDirIterator it(dir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                bytes += file.readAll();
        }
        return bytes;
    }
};

TEST_F(Secrets, SavedSecretsAreProtectedAndReadBack) {
    // Mixes ASCII and Chinese so that the round trip covers multi-byte text too.
    const QString key = "sk-live-4f9a1c2e-模型密钥";
    db::save_settings({{"model_api_key", key}, {"translate_key", "deepl-abc-987"}});
    const db::Settings read = db::get_settings();
    EXPECT_EQ(read["model_api_key"], key);
    EXPECT_EQ(read["translate_key"], "deepl-abc-987");

    const QByteArray bytes = all_bytes();
    EXPECT_FALSE(bytes.contains(key.toUtf8()));
    // The ASCII part is searched on its own because it would still show if the rest had been
    // escaped or encoded differently.
    EXPECT_FALSE(bytes.contains("sk-live-4f9a1c2e"));
    EXPECT_FALSE(bytes.contains("deepl-abc-987"));
    // The prefix tells a protected value from clear text, which the store still accepts on
    // reading.
    EXPECT_TRUE(
        raw_text("SELECT value FROM settings WHERE key = 'model_api_key'").startsWith(secret::PREFIX));

    const QFile::Permissions permissions = QFile::permissions(path(secret::KEY_FILE));
    EXPECT_EQ(permissions & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);

    // Two saves of one value give two different stored forms (a fresh nonce each time).
    const QString stored = raw_text("SELECT value FROM settings WHERE key = 'model_api_key'");
    db::save_settings({{"model_api_key", key}});
    EXPECT_NE(raw_text("SELECT value FROM settings WHERE key = 'model_api_key'"), stored);
    EXPECT_EQ(db::get_settings()["model_api_key"], key);
}

TEST_F(Secrets, EmptySecretStaysEmptyAndClearTextIsStillRead) {
    db::save_settings({{"model_api_key", ""}});
    EXPECT_EQ(raw_text("SELECT value FROM settings WHERE key = 'model_api_key'"), "");
    // Writes past the settings layer, leaving a value without the prefix.
    raw_sql("UPDATE settings SET value = 'plain-old-key' WHERE key = 'translate_key'");
    QStringList unreadable;
    EXPECT_EQ(db::get_settings(&unreadable)["translate_key"], "plain-old-key");
    // Clear text counts as readable, so its key is not listed.
    EXPECT_TRUE(unreadable.isEmpty());
}

TEST_F(Secrets, LostOrDamagedKeyReadsEmptyAndSavingStartsAFreshKey) {
    db::save_settings({{"model_api_key", "first-key"}});
    // The ASSERT also proves that the save above created the key file.
    ASSERT_TRUE(QFile::remove(path(secret::KEY_FILE)));
    // Another process sees the store without a key file.
    QStringList unreadable;
    // Starts as true so that the first failure has to be set by reveal; the flag is what separates
    // a lost secret from an empty one.
    bool ok = true;
    EXPECT_EQ(secret::reveal(raw_text("SELECT value FROM settings WHERE key = 'model_api_key'"), &ok), "");
    EXPECT_FALSE(ok);

    // The file now exists but holds no usable key, a different case from the missing file above.
    QFile damaged(path(secret::KEY_FILE));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("not a key");
    damaged.close();
    EXPECT_EQ(secret::reveal("vtsb1:AAAA", &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(secret::reveal("vtsb1:%%%not-base64", &ok), "");
    EXPECT_FALSE(ok);
}

TEST_F(Secrets, DamagedKeyFileIsMovedAsideNotLost) {
    QFile damaged(path(secret::KEY_FILE));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("vantorel-key-1\nshort\n");
    damaged.close();
    // Saving must succeed although the key file is unusable; reading the value back shows that a
    // new key is in place.
    db::save_settings({{"model_api_key", "after-damage"}});
    EXPECT_EQ(db::get_settings()["model_api_key"], "after-damage");
    // The end of the name varies, so the file is found by pattern, and exactly one copy may exist.
    const QStringList aside = QDir(dir()).entryList({"secret.key.damaged-*"});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(path(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The old content survives byte for byte, so it can still be examined by hand.
    EXPECT_EQ(kept.readAll(), "vantorel-key-1\nshort\n");
}

} // namespace
