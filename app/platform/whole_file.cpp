#include "app/platform/whole_file.h"

#include <QSaveFile>

namespace platform {

QString save_whole_file(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // Unbuffered, so that a short write shows in write()'s count instead of vanishing in a
    // flush whose failure the commit ignores.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.error() != QFileDevice::NoError
                                  ? file.errorString()
                                  : QStringLiteral("写入不完整（磁盘空间不足？）");
        file.cancelWriting();
        file.commit();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

} // namespace platform
