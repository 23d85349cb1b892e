#include "app/life/stages.h"

#include <QStringList>

namespace life::stage {

QString retrying(qsizetype episodes) {
    return QStringLiteral("重试 %1 个失败分集").arg(episodes);
}

QString transcoding(qint64 idx, qint64 total, int pct) {
    return QStringLiteral("第 %1/%2 集 · 转码中 %3%").arg(idx).arg(total).arg(pct);
}

QString failed_episodes(const std::vector<qint64>& failed) {
    QStringList numbers;
    for (qint64 idx : failed)
        numbers << QString::number(idx);
    return QStringLiteral("完成，%1 集失败（第 %2 集），可重试")
        .arg(failed.size())
        .arg(numbers.join(QStringLiteral("、")));
}

QString broke_off(const QString& reason) {
    return QStringLiteral("处理出错：%1").arg(reason);
}

QString episode_transcoding(int pct) {
    return QStringLiteral("转码中 %1%").arg(pct);
}

} // namespace life::stage
