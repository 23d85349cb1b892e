#pragma once

#include <QString>
#include <vector>

// The stage texts of a project's life, as the store keeps them and every face shows them.
// Written only by the transitions (transitions.h).
namespace life::stage {

// A project's stage.
// Waiting in the queue for its turn (the stage a new project starts with).
inline const QString QUEUED = QStringLiteral("排队中，等待制作");
inline const QString NO_SOURCES = QStringLiteral("未找到视频文件，请检查源目录");
inline const QString NOTHING_TO_DO = QStringLiteral("没有需要处理的分集");
inline const QString STARTED = QStringLiteral("开始处理");
inline const QString PAUSED = QStringLiteral("已暂停");
inline const QString READY = QStringLiteral("转码完成，待发布");
inline const QString PUBLISHED = QStringLiteral("已交付发布");
// A series the inbox took without a filing number, waiting for it before it starts.
inline const QString WAITING_FOR_FILING = QStringLiteral("等待填写备案号，填写后开始处理");
// "重试 2 个失败分集"
QString retrying(qsizetype episodes);
// A delivered episode whose output is gone or damaged when the run ends.
inline const QString OUTPUT_MISSING = QStringLiteral("输出文件已不存在，需要重新转码");
// "输出文件已损坏（…），需要重新转码"
QString output_damaged(const QString& why);
// "第 5/10 集 · 字幕翻译"
QString translating(qint64 idx, qint64 total);
// "第 5/10 集 · 转码中 50%"
QString transcoding(qint64 idx, qint64 total, int pct);
// Several episodes at once, in order: "第 3、4/8 集 · 转码中 40%" (`pct`: their mean).
QString transcoding(const std::vector<qint64>& episodes, qint64 total, int pct);
// "完成，3 集失败（第 2、5、9 集），可重试"
QString failed_episodes(const std::vector<qint64>& failed);
// "处理出错：…"
QString broke_off(const QString& reason);
// "还有 2 集未处理（第 3、4 集），请开始处理"
QString unfinished(const std::vector<qint64>& episodes);

// A profile's failed episodes, by profile in order: "交付配置「TikTok」第 2、3 集失败".
using ProfileEpisodes = std::vector<std::pair<QString, std::vector<qint64>>>;
QString variant_failures(const ProfileEpisodes& failed);
// The end of a run with failed deliveries: failed_episodes for the master's, then the profiles':
// "完成，交付配置「TikTok」第 2 集失败，可重试" when only those failed.
QString failed_deliveries(const std::vector<qint64>& failed, const ProfileEpisodes& variants);

// An episode's stage.
inline const QString EPISODE_STARTED = QStringLiteral("转码中");
inline const QString SUBTITLES = QStringLiteral("字幕提取");
inline const QString COVER = QStringLiteral("提取封面");
inline const QString TRANSLATING = QStringLiteral("字幕翻译");
// Reading the burned-in subtitles from the picture.
inline const QString READING = QStringLiteral("字幕识别");
// The subtitle made ready to be burned into the picture.
inline const QString BURNING = QStringLiteral("准备压制字幕");
// "字幕识别未进行：OCR 模型文件缺失：…"
QString reading_skipped(const QString& why);
// "画面分析模型未能复核低置信度字幕，保留本地识别结果：…"
QString second_reader_failed(const QString& why);
// "字幕翻译失败：翻译密钥无效"
QString translation_failed(const QString& why);
// "转码中 40%"
QString episode_transcoding(int pct);

} // namespace life::stage
