#include "app/ocr/ocr.h"
#include "app/translate/srt.h"

#include <QDir>
#include <QSaveFile>
#include <cmath>
#include <nlohmann/json.hpp>

namespace ocr {
namespace {

QString srt_time(double seconds) {
    const long long ms = std::llround(std::max(0.0, seconds) * 1000);
    return QStringLiteral("%1:%2:%3,%4")
        .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

double rounded(double value, int decimals) {
    const double f = std::pow(10.0, decimals);
    return std::round(value * f) / f;
}

void write_whole(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw OcrError(QStringLiteral("无法写入文件：%1").arg(QDir::toNativeSeparators(path)));
}

QByteArray srt_of(const Result& result) {
    translate::srt::Document document;
    int number = 0;
    for (const Cue& cue : result.cues)
        document.cues.push_back({QString::number(++number),
                                 srt_time(cue.start) + QStringLiteral(" --> ") + srt_time(cue.end),
                                 cue.lines});
    return translate::srt::write(document).toUtf8();
}

QByteArray json_of(const Result& result) {
    auto cues = nlohmann::ordered_json::array();
    int number = 0;
    for (const Cue& cue : result.cues) {
        auto lines = nlohmann::ordered_json::array();
        for (const QString& line : cue.lines)
            lines.push_back(line.toStdString());
        cues.push_back({{"index", ++number},
                        {"start", rounded(cue.start, 3)},
                        {"end", rounded(cue.end, 3)},
                        {"lines", lines},
                        {"confidence", rounded(cue.confidence, 3)},
                        {"reader", cue.reader == Reader::local ? "local" : "second"}});
    }
    const nlohmann::ordered_json doc = {{"band",
                                         {{"top", rounded(result.band.top, 4)},
                                          {"bottom", rounded(result.band.bottom, 4)},
                                          {"found", result.band_found}}},
                                        {"duration", rounded(result.duration, 3)},
                                        {"complete", !result.stopped},
                                        {"cues", cues}};
    return QByteArray::fromStdString(doc.dump(2)) + '\n';
}

} // namespace

Written write_outputs(const Result& result, const QString& folder, const QString& stem) {
    const QDir dir(folder);
    Written written{dir.filePath(stem + QStringLiteral(".srt")),
                    dir.filePath(stem + QStringLiteral(".ocr.json"))};
    write_whole(written.srt, srt_of(result));
    write_whole(written.json, json_of(result));
    return written;
}

} // namespace ocr
