#include "app/ocr/model_files.h"

#include "app/build_info/source_root.h"
#include "app/ocr/ocr.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <map>
#include <mutex>
#include <sodium.h>

namespace ocr {
namespace {

const char* const SUMS = "SHA256SUMS";

// libsodium's SHA-256 is about twice as fast as Qt's own here, and every reading process hashes
// some 75 MB of models once.
QString sha256_of(QFile& file) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (qint64 got; (got = file.read(chunk.data(), chunk.size())) > 0;)
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(chunk.constData()),
                                  quint64(got));
    QByteArray digest(crypto_hash_sha256_BYTES, Qt::Uninitialized);
    crypto_hash_sha256_final(&state, reinterpret_cast<unsigned char*>(digest.data()));
    return QString::fromLatin1(digest.toHex());
}

// "digest  name" per line, as sha256sum writes it.
std::map<QString, QString> read_sums(const QString& folder) {
    QFile file(QDir(folder).filePath(QString::fromLatin1(SUMS)));
    if (!file.open(QIODevice::ReadOnly))
        throw OcrError(
            QStringLiteral("OCR 模型校验清单缺失：%1").arg(QDir::toNativeSeparators(file.fileName())));
    std::map<QString, QString> sums;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const qsizetype cut = line.indexOf(QLatin1Char(' '));
        if (cut != 64)
            continue;
        QString name = line.mid(cut).trimmed();
        if (name.startsWith(QLatin1Char('*'))) // binary-mode mark
            name.remove(0, 1);
        sums[name] = line.left(64);
    }
    return sums;
}

void check_file(const QString& folder, const QString& name, const std::map<QString, QString>& sums) {
    const QString path = QDir::toNativeSeparators(QDir(folder).filePath(name));
    QFile file(QDir(folder).filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        throw OcrError(QStringLiteral("OCR 模型文件缺失：%1").arg(path));
    const auto want = sums.find(name);
    if (want == sums.end())
        throw OcrError(QStringLiteral("OCR 模型文件不在校验清单中：%1").arg(path));
    if (sha256_of(file) != want->second)
        throw OcrError(QStringLiteral("OCR 模型文件已损坏（校验不符）：%1").arg(path));
}

} // namespace

QString ModelFiles::rec_path(int width) const {
    return QDir(folder).filePath(QStringLiteral("rec_%1.onnx").arg(width));
}
QString ModelFiles::det_path() const {
    return QDir(folder).filePath(QStringLiteral("det.onnx"));
}
QString ModelFiles::keys_path() const {
    return QDir(folder).filePath(QStringLiteral("keys.txt"));
}

QStringList model_folders() {
    QStringList folders;
    const QString from_env = qEnvironmentVariable(MODELS_ENV);
    if (!from_env.isEmpty())
        return {from_env};
#ifdef VANTOREL_PACKAGED
    const QString exe_dir = QCoreApplication::applicationDirPath();
#ifdef Q_OS_WIN
    folders << QDir(exe_dir).filePath(QStringLiteral("ocr"));
#else
    folders << QDir(exe_dir).filePath(QStringLiteral("../share/vantorel/ocr"));
#endif
#endif
    folders << QDir(build_info::source_root()).filePath(QStringLiteral(".cache/ocr-models"));
    return folders;
}

ModelFiles verify_model_folder(const QString& folder) {
    const auto sums = read_sums(folder);
    ModelFiles files{folder, REC_WIDTHS};
    QStringList names = {QStringLiteral("keys.txt"), QStringLiteral("det.onnx")};
    for (int width : files.rec_widths)
        names << QStringLiteral("rec_%1.onnx").arg(width);
    for (const QString& name : names)
        check_file(folder, name, sums);
    return files;
}

const ModelFiles& verified_models(const QString& folder_override) {
    static std::mutex lock;
    static std::map<QString, ModelFiles> verified;
    QString folder = folder_override;
    if (folder.isEmpty()) {
        const QStringList candidates = model_folders();
        folder = candidates.front();
        for (const QString& candidate : candidates)
            if (QFileInfo(candidate).isDir()) {
                folder = candidate;
                break;
            }
    }
    folder = QFileInfo(folder).absoluteFilePath();
    std::lock_guard guard(lock);
    const auto found = verified.find(folder);
    if (found != verified.end())
        return found->second;
    if (!QFileInfo(folder).isDir())
        throw OcrError(QStringLiteral("未找到 OCR 模型目录：%1（请先运行 packaging/ocr/setup-models.sh）")
                           .arg(QDir::toNativeSeparators(folder)));
    return verified.emplace(folder, verify_model_folder(folder)).first->second;
}

} // namespace ocr
