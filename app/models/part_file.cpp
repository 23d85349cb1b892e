#include "app/models/part_file.h"

#include "app/platform/native_path.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

namespace models {
namespace {

constexpr qsizetype HEAD_BYTES = 16;

// Hidden, in the destination's folder (the move never crosses file systems), and named as the
// pipeline names its partial files, so that an output folder's left-overs are cleared.
QString part_path(const QString& destination) {
    const QString attempt =
        QString::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, '0');
    return QFileInfo(destination).dir().filePath(QStringLiteral(".vantorel-%1.part").arg(attempt));
}

bool is_space(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

} // namespace

PartFile::PartFile(QString destination) : destination_(std::move(destination)) {}

PartFile::~PartFile() {
    discard();
}

void PartFile::discard() {
    if (file_) {
        file_->close();
        file_.reset();
        platform::remove_file(part_);
    }
}

bool PartFile::restart() {
    discard();
    head_.clear();
    size_ = 0;
    error_.clear();
    part_ = part_path(destination_);
    auto file = std::make_unique<QFile>(part_);
    // Unbuffered, so that a short write shows in write()'s count.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        error_ = file->errorString();
        return false;
    }
    file_ = std::move(file);
    return true;
}

bool PartFile::write(std::string_view bytes) {
    if (!file_) {
        if (error_.isEmpty())
            error_ = QStringLiteral("文件未打开");
        return false;
    }
    if (head_.size() < HEAD_BYTES)
        head_.append(bytes.data(), std::min<qsizetype>(HEAD_BYTES - head_.size(), qsizetype(bytes.size())));
    if (file_->write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
        error_ = file_->error() != QFileDevice::NoError ? file_->errorString()
                                                        : QStringLiteral("写入不完整（磁盘空间不足？）");
        return false;
    }
    size_ += qint64(bytes.size());
    return true;
}

QString PartFile::commit() {
    if (!file_)
        return error_.isEmpty() ? QStringLiteral("文件未打开") : error_;
    file_->close();
    const bool closed = file_->error() == QFileDevice::NoError;
    QString error = closed ? QString() : file_->errorString();
    if (closed && platform::replace_file(part_, destination_, &error)) {
        file_.reset();
        return {};
    }
    discard();
    return error.isEmpty() ? QStringLiteral("无法移动到目标位置") : error;
}

bool write_base64(std::string_view text, PartFile& out) {
    // Decoded in pieces of whole four-character groups.
    constexpr std::size_t PIECE = 64 * 1024;
    QByteArray group;
    group.reserve(PIECE + 4);
    auto flush = [&](bool last) {
        const qsizetype whole = last ? group.size() : group.size() / 4 * 4;
        if (whole == 0)
            return true;
        const auto decoded =
            QByteArray::fromBase64Encoding(group.left(whole), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return false;
        group.remove(0, whole);
        return out.write(std::string_view(decoded.decoded.constData(), std::size_t(decoded.decoded.size())));
    };
    for (const char c : text) {
        if (is_space(c))
            continue;
        group.append(c);
        if (std::size_t(group.size()) >= PIECE && !flush(false))
            return false;
    }
    return flush(true) && out.size() > 0;
}

bool is_image(const QByteArray& head) {
    return head.startsWith("\x89PNG\r\n\x1a\n") || head.startsWith("\xff\xd8\xff") ||
           head.startsWith("GIF8") || (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP");
}

} // namespace models
