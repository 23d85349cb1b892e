#include "app/covers/scratch.h"

#include "app/platform/native_path.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

namespace covers {

QString scratch_path(const QString& folder, const QString& suffix) {
    const QString attempt =
        QString::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, QLatin1Char('0'));
    return QDir(folder).filePath(QStringLiteral(".vantorel-%1.part%2").arg(attempt, suffix));
}

QString put_in_place(const QString& from, const QString& to) {
    if (QFileInfo(from).size() <= 0) {
        platform::remove_file(from);
        return QStringLiteral("图片没有写出");
    }
    QString error;
    if (platform::replace_file(from, to, &error))
        return {};
    platform::remove_file(from);
    return error.isEmpty() ? QStringLiteral("无法移动到目标位置") : error;
}

} // namespace covers
