#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <optional>

// SHA-256 fingerprints of delivered files and the SHA256SUMS file that lists them, in the form
// `sha256sum -c` reads.
namespace qc {

// A running SHA-256, fed as the bytes pass by.
class Sha256 {
public:
    Sha256();
    void update(const char* data, qint64 size);
    // The lower-case hex digest; the object is spent afterwards.
    QString hex();

private:
    alignas(64) unsigned char state_[128];
};

// The file's digest, read in chunks; none when it cannot be read whole.
std::optional<QString> file_sha256(const QString& path);

// File name (in the folder of SHA256SUMS) → digest.
using Sums = std::map<QString, QString>;

inline constexpr char SUMS_FILE_NAME[] = "SHA256SUMS";

// The text of a SHA256SUMS file: "<digest>  <name>" per line, in name order; a name holding a
// backslash or a line break is escaped the way sha256sum escapes it.
QByteArray sums_text(const Sums& sums);
// The entries of a SHA256SUMS text; malformed lines are skipped (and counted in `malformed`).
Sums read_sums(const QByteArray& text, int* malformed = nullptr);

} // namespace qc
