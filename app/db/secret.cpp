#include "app/db/secret.h"

#include "app/db/store.h"
#include "app/db/store_state.h"
#include "app/platform/key_protection.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <mutex>
#include <sodium.h>

namespace secret {
namespace {

constexpr char KEY_HEADER[] = "vantorel-key-1\n";

std::mutex& key_mutex() {
    return db::internal::store_state().key_file;
}

void init_sodium() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0)
            throw db::Error(QStringLiteral("无法初始化加密库"));
    });
}

QString key_path() {
    return QDir(db::data_dir()).filePath(QLatin1String(KEY_FILE));
}

enum class KeyRead { Ok, Missing, Damaged };

KeyRead read_key(const QString& path, QByteArray* key) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return KeyRead::Missing;
    // Opening a pipe or a device would wait for a writer that never comes.
    if (!info.isFile())
        throw db::Error(QStringLiteral("密钥文件不是普通文件：%1").arg(QDir::toNativeSeparators(path)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return KeyRead::Damaged;
    const QByteArray content = file.read(4096); // a key file is a few dozen bytes
    if (!content.startsWith(KEY_HEADER))
        return KeyRead::Damaged;
    const auto decoded = QByteArray::fromBase64Encoding(
        content.mid(qsizetype(sizeof(KEY_HEADER) - 1)).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return KeyRead::Damaged;
    const auto raw = platform::unseal_key(*decoded);
    if (!raw || raw->size() != qsizetype(crypto_secretbox_KEYBYTES))
        return KeyRead::Damaged;
    *key = *raw;
    return KeyRead::Ok;
}

QByteArray create_key(const QString& path) {
    QByteArray raw(qsizetype(crypto_secretbox_KEYBYTES), '\0');
    randombytes_buf(raw.data(), size_t(raw.size()));
    const QByteArray sealed = platform::seal_key(raw);
    if (sealed.isEmpty())
        throw db::Error(QStringLiteral("无法保护密钥文件：%1").arg(QDir::toNativeSeparators(path)));
    if (platform::create_private_file(path, QByteArray(KEY_HEADER) + sealed.toBase64() + '\n'))
        return raw;
    // Another process created it first: use theirs.
    QByteArray theirs;
    if (read_key(path, &theirs) == KeyRead::Ok)
        return theirs;
    throw db::Error(QStringLiteral("无法创建密钥文件：%1").arg(QDir::toNativeSeparators(path)));
}

// The key for protecting; created when missing, replaced (the old file kept) when damaged.
// Read afresh every time (it is a few bytes), so a key file lost meanwhile is noticed.
QByteArray key_for_writing() {
    const QString path = key_path();
    std::lock_guard guard(key_mutex());
    QByteArray key;
    switch (read_key(path, &key)) {
    case KeyRead::Ok:
        break;
    case KeyRead::Damaged: {
        const QString aside =
            path + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString("yyyyMMddHHmmss");
        if (!QFile::rename(path, aside))
            throw db::Error(
                QStringLiteral("密钥文件已损坏且无法移开：%1").arg(QDir::toNativeSeparators(path)));
        key = create_key(path);
        break;
    }
    case KeyRead::Missing:
        key = create_key(path);
        break;
    }
    return key;
}

// The key for opening; none when the file is missing or damaged.
std::optional<QByteArray> key_for_reading() {
    QByteArray key;
    if (read_key(key_path(), &key) != KeyRead::Ok)
        return std::nullopt;
    return key;
}

} // namespace

bool is_protected(const QString& stored) {
    return stored.startsWith(QLatin1String(PREFIX));
}

QString protect(const QString& clear) {
    if (clear.isEmpty())
        return clear;
    init_sodium();
    const QByteArray key = key_for_writing();
    const QByteArray message = clear.toUtf8();
    QByteArray box(qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + message.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(box.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(message.constData()),
                          static_cast<unsigned long long>(message.size()), nonce,
                          reinterpret_cast<const unsigned char*>(key.constData()));
    return QLatin1String(PREFIX) + QString::fromLatin1(box.toBase64());
}

QString reveal(const QString& stored, bool* ok) {
    if (ok)
        *ok = true;
    if (!is_protected(stored))
        return stored;
    auto fail = [ok] {
        if (ok)
            *ok = false;
        return QString();
    };
    init_sodium();
    const auto key = key_for_reading();
    if (!key)
        return fail();
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(qsizetype(sizeof(PREFIX) - 1)).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    const auto minimum = qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
    if (!decoded || decoded.decoded.size() < minimum)
        return fail();
    const QByteArray* box = &decoded.decoded;
    const auto* nonce = reinterpret_cast<const unsigned char*>(box->constData());
    QByteArray message(box->size() - minimum, '\0');
    if (crypto_secretbox_open_easy(
            reinterpret_cast<unsigned char*>(message.data()), nonce + crypto_secretbox_NONCEBYTES,
            static_cast<unsigned long long>(box->size() - qsizetype(crypto_secretbox_NONCEBYTES)), nonce,
            reinterpret_cast<const unsigned char*>(key->constData())) != 0)
        return fail();
    return QString::fromUtf8(message);
}

} // namespace secret
