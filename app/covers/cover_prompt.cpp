#include "app/covers/cover_prompt.h"

#include "app/models/chat.h"
#include "app/translate/srt.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace covers {
namespace {

// Subtitle files larger than this are not a short drama's episode.
constexpr qint64 MOST_SRT_BYTES = 4 * 1024 * 1024;
constexpr int MOST_SUMMARY = 300;

QString without_controls(const QString& text, bool keep_breaks) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (keep_breaks && c == QLatin1Char('\n')) {
            out.append(c);
            continue;
        }
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            out.append(QLatin1Char(' '));
        else
            out.append(c);
    }
    return out;
}

// A cue's text without the markup a subtitle may carry ("<i>", "{\an8}").
QString plain_line(QString line) {
    static const QRegularExpression markup(QStringLiteral("<[^>]*>|\\{[^}]*\\}"));
    return line.remove(markup).simplified();
}

} // namespace

QString subtitle_excerpt(const QStringList& srt_files, int most) {
    QStringList lines;
    QSet<QString> seen;
    int length = 0;
    for (const QString& path : srt_files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.size() > MOST_SRT_BYTES)
            continue;
        const auto document = translate::srt::parse(QString::fromUtf8(file.readAll()));
        if (!document)
            continue;
        for (const auto& cue : document->cues) {
            const QString text = plain_line(cue.lines.join(QLatin1Char(' ')));
            if (text.isEmpty() || seen.contains(text))
                continue;
            if (length + text.size() > most)
                return lines.join(QLatin1Char('\n'));
            seen.insert(text);
            lines << text;
            length += int(text.size()) + 1;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QString prompt_for(const QString& title, const QString& summary) {
    QString prompt = QStringLiteral("短剧《%1》的竖版封面海报。").arg(title.simplified());
    if (!summary.trimmed().isEmpty())
        prompt += QStringLiteral("剧情：%1").arg(summary.simplified());
    if (!prompt.endsWith(QStringLiteral("。")))
        prompt += QStringLiteral("。");
    prompt += QStringLiteral("画面：电影感构图，主要人物是视觉中心，情绪鲜明，光影有质感，背景干净，"
                             "画面下方留出放标题的空间。画面中不要出现任何文字、字母、标志、网址或二维码。");
    return prompt;
}

std::variant<QString, models::Failure> summarise(const models::Service& service, const QString& model,
                                                 const QString& title, const QString& excerpt,
                                                 const models::Call& call) {
    models::ChatRequest request;
    request.model = model;
    request.system =
        QStringLiteral("你是短剧发行编辑。根据字幕摘录，用简体中文写一段不超过 100 字的剧情简介："
                       "写清主要人物、他们的关系和核心冲突，不剧透结局；不要标题、引号、列表或换行。");
    request.text = QStringLiteral("剧名：《%1》\n字幕摘录（前几集）：\n%2").arg(title, excerpt);
    request.temperature = 0.3;
    request.max_tokens = 400;
    auto answer = models::chat(service, request, call);
    if (auto* failure = std::get_if<models::Failure>(&answer))
        return *failure;
    QString summary = without_controls(std::get<QString>(answer), false).simplified();
    if (summary.isEmpty())
        return models::bad_answer(QStringLiteral("文本模型没有给出剧情简介"));
    if (summary.size() > MOST_SUMMARY)
        summary = summary.left(MOST_SUMMARY) + QStringLiteral("…");
    return summary;
}

QString clean_prompt(const QString& typed) {
    QString text =
        without_controls(QString(typed).replace(QStringLiteral("\r\n"), QStringLiteral("\n")), true)
            .trimmed();
    if (text.size() > MOST_PROMPT)
        text = text.left(MOST_PROMPT);
    return text;
}

} // namespace covers
