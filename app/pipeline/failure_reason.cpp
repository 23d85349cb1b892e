#include "app/pipeline/failure_reason.h"

#include <QList>
#include <QRegularExpression>
#include <array>

namespace pipeline {

namespace {

struct Cause {
    std::array<const char*, 6> markers; // any of them, case-insensitive; null ends the list
    const char* sentence;
};

// In order of precedence: a full disk also makes writes "fail", an unwritable folder also makes
// the output "could not be opened".
const Cause CAUSES[] = {
    {{"No space left on device", "Disk quota exceeded"}, "磁盘空间不足，无法写入输出文件"},
    {{"Permission denied", "Read-only file system", "Operation not permitted", "Not a directory",
      "Is a directory"},
     "输出目录不可写，请检查权限或更换输出目录"},
    {{"matches no streams", "does not contain any stream", "no video stream", "Output file does not contain"},
     "源文件中没有可用的视频流"},
    {{"Invalid data found when processing input", "moov atom not found", "No such file or directory",
      "could not find codec parameters", "Error opening input", "End of file"},
     "源文件无法读取或已损坏"},
    {{"Error while opening encoder", "Unknown encoder", "Error initializing output stream",
      "No NVENC capable devices", "OpenEncodeSessionEx failed", "Device creation failed"},
     "编码器无法工作（显卡编码不可用或参数不受支持）"},
};

bool contains_any(const QString& line, const std::array<const char*, 6>& markers) {
    for (const char* marker : markers)
        if (marker && line.contains(QLatin1String(marker), Qt::CaseInsensitive))
            return true;
    return false;
}

bool names_a_cause(const QString& line) {
    for (const Cause& cause : CAUSES)
        if (contains_any(line, cause.markers))
            return true;
    return false;
}

// Lines that report progress, describe streams or merely close a failure are not the reason.
bool is_noise(const QString& line) {
    static const QRegularExpression noise(
        QStringLiteral("^(frame=|size=|video:|audio:|Input #|Output #|Stream #|Stream mapping|Press \\[q\\]|"
                       "Metadata:|Duration:|ffmpeg version|built with|configuration:|lib[a-z]+ +[0-9]|"
                       "Conversion failed!|Exiting normally|\\[out#|\\[q\\])"));
    return line.isEmpty() || noise.match(line).hasMatch();
}

bool looks_like_error(const QString& line) {
    static const QRegularExpression error(
        QStringLiteral("error|invalid|failed|cannot|could not|no such|denied|not found|unable|unsupported|"
                       "matches no|does not contain|too large|corrupt"),
        QRegularExpression::CaseInsensitiveOption);
    return error.match(line).hasMatch();
}

// "[libx264 @ 0x55d…] message" → "message": the component's address means nothing to anyone.
QString without_prefix(QString line) {
    static const QRegularExpression prefix(QStringLiteral("^(\\[[^\\]]*\\]\\s*)+"));
    return line.remove(prefix).trimmed();
}

QStringList log_lines(const QByteArray& log) {
    // Progress lines end in a carriage return; each piece is a line of its own.
    QString text = QString::fromUtf8(log);
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// What FFmpeg says when it cannot open an input ("path: Permission denied"), in words.
QString open_failure(const QString& message) {
    if (message.contains(QLatin1String("Permission denied"), Qt::CaseInsensitive))
        return QStringLiteral("没有读取权限");
    if (message.contains(QLatin1String("Is a directory"), Qt::CaseInsensitive))
        return QStringLiteral("它是一个文件夹");
    if (message.contains(QLatin1String("No such file"), Qt::CaseInsensitive))
        return QStringLiteral("文件不存在");
    return message;
}

// The sentence for a line in which FFmpeg names one of the inputs it could not open; empty when
// no line does.
QString input_failure(const QStringList& lines, const TranscodeInputs& inputs) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const QString line = without_prefix(*it);
        if (!inputs.watermark.isEmpty() && line.startsWith(inputs.watermark + QLatin1Char(':')))
            return QStringLiteral("水印图片无法读取：%1")
                .arg(open_failure(line.mid(inputs.watermark.size() + 1).trimmed()));
        if (!inputs.source.isEmpty() && line.startsWith(inputs.source + QLatin1Char(':'))) {
            const QString message = line.mid(inputs.source.size() + 1).trimmed();
            if (message.contains(QLatin1String("Is a directory"), Qt::CaseInsensitive))
                return QStringLiteral("源文件是一个文件夹，不是视频文件");
            if (message.contains(QLatin1String("Permission denied"), Qt::CaseInsensitive))
                return QStringLiteral("源文件无法读取：没有读取权限");
        }
    }
    return {};
}

} // namespace

QString failure_reason(const QByteArray& log, const TranscodeInputs& inputs) {
    if (const QString sentence = input_failure(log_lines(log), inputs); !sentence.isEmpty())
        return sentence;
    return failure_reason(log);
}

QString failure_reason(const QByteArray& log) {
    const QStringList lines = log_lines(log);

    // The closing error lines of the run: the cause often stands a line or two above the last
    // ("…: No space left on device" before "Error initializing output stream").
    constexpr int CLOSING_LINES = 6;
    QStringList errors;
    for (auto it = lines.rbegin(); it != lines.rend() && errors.size() < CLOSING_LINES; ++it) {
        const QString line = it->trimmed();
        if (!is_noise(without_prefix(line)) && (looks_like_error(line) || names_a_cause(line)))
            errors << line;
    }
    if (errors.isEmpty())
        return {};
    for (const Cause& cause : CAUSES)
        for (const QString& line : errors)
            if (contains_any(line, cause.markers))
                return QString::fromUtf8(cause.sentence);
    // FFmpeg states the cause first and follows it with generic lines ("Error while processing the
    // decoded data…"): the earliest of the closing lines says most.
    const QString own = without_prefix(errors.back());
    constexpr int LIMIT = 200;
    return own.size() > LIMIT ? own.left(LIMIT) + QStringLiteral("…") : own;
}

} // namespace pipeline
