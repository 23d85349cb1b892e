/*
 * Computes SHA-256 digests with libsodium and converts lists of named digests to and from checksum
 * text. file_sha256 feeds a Sha256 object one block at a time, so its memory use does not grow
 * with the file. read_sums undoes the escaping that sums_text applies, and lowers the case of
 * digests so that they compare as plain text with those from hex().
 */
#include "app/qc/fingerprint.h"

#include <QFile>
#include <sodium.h>

namespace qc {

Sha256::Sha256() {
    // The header reserves raw bytes so that it need not include sodium.h; the build stops here if
    // libsodium's state would not fit.
    static_assert(sizeof(state_) >= sizeof(crypto_hash_sha256_state));
    // Picks the fastest implementation for this processor; safe to call more than once.
    if (sodium_init() < 0)
        return;
    crypto_hash_sha256_init(reinterpret_cast<crypto_hash_sha256_state*>(state_));
}

void Sha256::update(const char* data, qint64 size) {
    crypto_hash_sha256_update(reinterpret_cast<crypto_hash_sha256_state*>(state_),
                              reinterpret_cast<const unsigned char*>(data),
                              static_cast<unsigned long long>(size));
}

QString Sha256::hex() {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(reinterpret_cast<crypto_hash_sha256_state*>(state_), digest);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
}

std::optional<QString> file_sha256(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Sha256 hash;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(chunk.data(), chunk.size());
        // A read error part way gives no digest, since one over the bytes read so far would look
        // valid.
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        hash.update(chunk.constData(), n);
    }
    return hash.hex();
}

QByteArray sums_text(const Sums& sums) {
    QByteArray out;
    for (const auto& [name, digest] : sums) {
        QByteArray bytes = name.toUtf8();
        const bool escaped = bytes.contains('\\') || bytes.contains('\n') || bytes.contains('\r');
        if (escaped) {
            // Backslashes go first, or the ones added for line breaks would be doubled.
            bytes.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r");
            out += '\\';
        }
        out += digest.toLatin1() + "  " + bytes + '\n';
    }
    return out;
}

Sums read_sums(const QByteArray& text, int* malformed) {
    Sums sums;
    int bad = 0;
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        const bool escaped = line.startsWith('\\');
        if (escaped)
            line.remove(0, 1);
        // "<64 hex>  <name>" (text mode) or "<64 hex> *<name>" (binary mode)
        if (line.size() < 67 || line[64] != ' ' || (line[65] != ' ' && line[65] != '*')) {
            // The shortest valid line has 67 characters: 64 digits, two separators and one of the
            // name.
            ++bad;
            continue;
        }
        const QByteArray digest = line.left(64).toLower();
        bool hex = true;
        for (const char c : digest)
            hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
        if (!hex) {
            ++bad;
            continue;
        }
        QByteArray name = line.mid(66);
        if (escaped) {
            QByteArray plain;
            for (qsizetype i = 0; i < name.size(); ++i) {
                // Escapes are taken in pairs from the left, so two backslashes and an "n" become
                // one backslash and an "n", not a line break. A lone backslash at the end is kept.
                if (name[i] == '\\' && i + 1 < name.size()) {
                    const char next = name[++i];
                    plain += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
                } else {
                    plain += name[i];
                }
            }
            name = plain;
        }
        // A name listed twice keeps its last digest.
        sums[QString::fromUtf8(name)] = QString::fromLatin1(digest);
    }
    if (malformed)
        *malformed = bad;
    return sums;
}

} // namespace qc
