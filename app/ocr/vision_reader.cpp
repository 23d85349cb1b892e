#include "app/ocr/vision_reader.h"

#include "app/db/setting_keys.h"
#include "app/models/chat.h"
#include "app/models/in_flight.h"

#include <QRegularExpression>

namespace ocr {
namespace {

// A line is at most 60 characters (see accept_second_reading); a CJK character may take two
// tokens.
constexpr int MAX_TOKENS = 128;

const QString SYSTEM = QStringLiteral(
    "You read the subtitle text burned into a cropped video frame. Answer with exactly the text you see, "
    "in its own language and characters, on one line: no quotes, no explanation, no translation. "
    "If the image holds no text, answer with nothing.");
const QString ASK = QStringLiteral("图中这一行字幕的文字是什么？只回答文字本身。");

} // namespace

VisionModel vision_model(const db::Settings& settings) {
    VisionModel vision;
    vision.model = settings.value(db::key::vision_model_id).trimmed();
    vision.wanted = !vision.model.isEmpty();
    vision.service = {settings.value(db::key::model_api_base).trimmed(),
                      settings.value(db::key::model_api_key).trimmed(),
                      settings.value(db::key::proxy_url).trimmed()};
    if (vision.wanted && (vision.service.base.isEmpty() || vision.service.key.isEmpty()))
        vision.problem = QStringLiteral("未填写「模型 API 地址」或「API Key」");
    return vision;
}

models::Call vision_call(models::CallBudget* budget, models::StopCheck stop) {
    models::Call call;
    call.timeout = std::chrono::seconds(20);
    call.attempt_deadline = std::chrono::seconds(45);
    call.deadline = std::chrono::seconds(90);
    call.retries = 2;
    call.longest_wait = std::chrono::seconds(20);
    call.max_answer = 256u * 1024u;
    call.stop = std::move(stop);
    call.budget = budget;
    call.limit = &models::process_limit(models::Lane::vision);
    call.label = QStringLiteral("画面识别请求");
    call.service = QStringLiteral("画面分析模型");
    return call;
}

QString answer_line(const QString& answer) {
    static const QRegularExpression label(
        QStringLiteral(R"(^(?:字幕|文字|文本|内容|text|subtitle)\s*[:：]\s*)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QString quotes = QStringLiteral("\"'“”‘’「」『』《》`");
    for (QString line : answer.split(QLatin1Char('\n'))) {
        line = line.trimmed().remove(label).trimmed();
        while (line.size() >= 2 && quotes.contains(line.front()) && quotes.contains(line.back()))
            line = line.mid(1, line.size() - 2).trimmed();
        if (!line.isEmpty())
            return line;
    }
    return {};
}

SecondReader vision_second_reader(VisionReader reader) {
    return [reader = std::move(reader)](const QByteArray& png, const QString&) -> std::optional<QString> {
        models::ChatRequest request;
        request.model = reader.model;
        request.system = SYSTEM;
        request.text = ASK;
        request.images = {png};
        request.temperature = 0;
        request.max_tokens = MAX_TOKENS;
        const auto answer = models::chat(reader.service, request, reader.call);
        if (const auto* failure = std::get_if<models::Failure>(&answer)) {
            if (reader.failed)
                reader.failed(*failure);
            return std::nullopt;
        }
        const QString line = answer_line(std::get<QString>(answer));
        if (line.isEmpty())
            return std::nullopt;
        return line;
    };
}

} // namespace ocr
