#include "app/life/stages.h"

#include <QStringList>

namespace life::stage {
namespace {

// "2、5、9"
QString numbers(const std::vector<qint64>& episodes) {
    QStringList out;
    for (qint64 idx : episodes)
        out << QString::number(idx);
    return out.join(QStringLiteral("、"));
}

} // namespace

QString retrying(qsizetype episodes) {
    return QStringLiteral("重试 %1 个失败分集").arg(episodes);
}

QString output_damaged(const QString& why) {
    return QStringLiteral("输出文件已损坏（%1），需要重新转码").arg(why);
}

// The percentage comes as a whole number, and the %3 of the last marker is followed by a literal
// percent sign: 5, 10, 50 ends in "50%".
QString transcoding(qint64 idx, qint64 total, int pct) {
    return QStringLiteral("第 %1/%2 集 · 转码中 %3%").arg(idx).arg(total).arg(pct);
}

QString transcoding(const std::vector<qint64>& episodes, qint64 total, int pct) {
    QStringList numbers;
    for (const qint64 idx : episodes)
        numbers << QString::number(idx);
    return QStringLiteral("第 %1/%2 集 · 转码中 %3%")
        .arg(numbers.join(QStringLiteral("、")))
        .arg(total)
        .arg(pct);
}

QString translating(qint64 idx, qint64 total) {
    return QStringLiteral("第 %1/%2 集 · %3").arg(idx).arg(total).arg(TRANSLATING);
}

QString reading_skipped(const QString& why) {
    return QStringLiteral("字幕识别未进行：%1").arg(why);
}

QString second_reader_failed(const QString& why) {
    return QStringLiteral("画面分析模型未能复核低置信度字幕，保留本地识别结果：%1").arg(why);
}

QString translation_failed(const QString& why) {
    return QStringLiteral("字幕翻译失败：%1").arg(why);
}

// The count is taken from the list itself, so the number and the named episodes cannot disagree.
QString failed_episodes(const std::vector<qint64>& failed) {
    return QStringLiteral("完成，%1 集失败（第 %2 集），可重试").arg(failed.size()).arg(numbers(failed));
}

QString variant_failures(const ProfileEpisodes& failed) {
    QStringList parts;
    for (const auto& [profile, episodes] : failed)
        parts << QStringLiteral("「%1」第 %2 集失败").arg(profile, numbers(episodes));
    return parts.isEmpty() ? QString() : QStringLiteral("交付配置") + parts.join(QStringLiteral("；"));
}

QString failed_deliveries(const std::vector<qint64>& failed, const ProfileEpisodes& variants) {
    if (variants.empty())
        return failed_episodes(failed);
    if (failed.empty())
        return QStringLiteral("完成，%1，可重试").arg(variant_failures(variants));
    return failed_episodes(failed) + QStringLiteral("；") + variant_failures(variants);
}

QString unfinished(const std::vector<qint64>& episodes) {
    return QStringLiteral("还有 %1 集未处理（第 %2 集），请开始处理")
        .arg(episodes.size())
        .arg(numbers(episodes));
}

QString broke_off(const QString& reason) {
    return QStringLiteral("处理出错：%1").arg(reason);
}

QString episode_transcoding(int pct) {
    return QStringLiteral("转码中 %1%").arg(pct);
}

} // namespace life::stage
