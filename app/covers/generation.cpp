#include "app/covers/generation.h"

#include "app/covers/image_facts.h"
#include "app/covers/scratch.h"
#include "app/db/setting_keys.h"
#include "app/json_input.h"
#include "app/models/chat.h"
#include "app/models/fallback.h"
#include "app/models/images.h"
#include "app/models/in_flight.h"
#include "app/platform/native_path.h"

#include <QFile>
#include <QFileInfo>
#include <nlohmann/json.hpp>

namespace covers {
namespace {

// The image the vision model is shown: small, it only has to tell what the picture shows.
constexpr int REVIEW_SIZE = 768;
const QStringList IMAGE_CODECS{"png", "mjpeg", "webp", "gif"};

// Removes a file on every way out unless it was let go.
class Scratch {
public:
    explicit Scratch(QString path) : path_(std::move(path)) {}
    ~Scratch() {
        if (!path_.isEmpty())
            platform::remove_file(path_);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const QString& path() const { return path_; }

private:
    QString path_;
};

// Why the answer in `file` is not the cover asked for, or empty.
QString answer_problem(const QString& file) {
    const ImageSize found = image_size(file);
    if (!found.readable() || !IMAGE_CODECS.contains(found.codec))
        return QStringLiteral("生图结果不是可读取的图片");
    const QString size = QStringLiteral("%1x%2").arg(found.width).arg(found.height);
    if (size != GENERATED_SIZE)
        return QStringLiteral("生图结果尺寸为 %1，与要求的 %2 不符").arg(size, GENERATED_SIZE);
    return {};
}

struct Image {
    QString model;
    QString jpeg; // a scratch JPEG beside the destination
};

// One image through the chain, checked and kept as a JPEG scratch file.
std::variant<Image, QString> one_image(const GenerationSettings& settings, const QString& prompt,
                                       const QString& folder, const models::Call& call) {
    const Scratch answer(scratch_path(folder, QStringLiteral(".answer")));
    const auto made = models::generate_image(settings.service, settings.chain,
                                             {.prompt = prompt, .size = GENERATED_SIZE}, answer.path(), call);
    if (const auto* failure = std::get_if<models::Failure>(&made))
        return failure->reason;
    if (const QString problem = answer_problem(answer.path()); !problem.isEmpty())
        return problem;
    Image image{std::get<models::ImageMade>(made).model, scratch_path(folder, QStringLiteral(".jpg"))};
    if (!write_jpeg(answer.path(), image.jpeg))
        return QStringLiteral("生图结果无法转换为 JPEG");
    return image;
}

QByteArray review_bytes(const QString& jpeg, const QString& folder) {
    const Scratch small(scratch_path(folder, QStringLiteral(".jpg")));
    if (!write_jpeg(jpeg, small.path(), -1.0, REVIEW_SIZE))
        return {};
    QFile file(small.path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Review review_image(const GenerationSettings& settings, const QString& prompt, const QString& jpeg,
                    const QString& folder, const models::Call& call) {
    Review review;
    review.model = settings.vision_model;
    const QByteArray bytes = review_bytes(jpeg, folder);
    if (bytes.isEmpty()) {
        review.failure = QStringLiteral("无法读取生成的封面");
        return review;
    }
    models::ChatRequest request;
    request.model = settings.vision_model;
    request.system = QStringLiteral("你负责核对短剧封面与剧情是否一致。");
    request.text =
        QStringLiteral(
            "剧情与画面要求：%1\n"
            "只有当封面与剧情存在明确矛盾时（如人物性别、年代、场景与剧情明显不符）才判定为矛盾。"
            "只回答一行 JSON：{\"contradiction\": true 或 false, \"reason\": \"不超过 30 字的原因\"}")
            .arg(prompt);
    request.images = {bytes};
    request.temperature = 0;
    request.max_tokens = 200;
    const auto answer = models::chat(settings.service, request, call);
    if (const auto* failure = std::get_if<models::Failure>(&answer)) {
        review.failure = failure->reason;
        return review;
    }
    if (const auto read = read_review(std::get<QString>(answer))) {
        review.contradiction = read->contradiction;
        review.reason = read->reason;
    } else {
        review.failure = QStringLiteral("核对结果无法解读");
    }
    return review;
}

} // namespace

GenerationSettings generation_settings(const db::Settings& s) {
    GenerationSettings settings;
    settings.service = {s.value(db::key::model_api_base).trimmed(), s.value(db::key::model_api_key).trimmed(),
                        s.value(db::key::proxy_url).trimmed()};
    QStringList names{s.value(db::key::cover_model)};
    if (s.flag(db::key::cover_rotate_enabled, true))
        names << s.value(db::key::cover_backup_1) << s.value(db::key::cover_backup_2)
              << s.value(db::key::cover_backup_3);
    // Backups stand behind a chosen model; without one nothing is generated.
    settings.chain =
        s.value(db::key::cover_model).trimmed().isEmpty() ? QStringList() : models::chain_of(names);
    settings.vision_model = s.value(db::key::vision_model_id).trimmed();
    settings.review = s.flag(db::key::cover_review_enabled) && !settings.vision_model.isEmpty();
    return settings;
}

GenerationCalls generation_calls(models::CallBudget* budget, const models::StopCheck& stop) {
    GenerationCalls calls;
    calls.image = models::image_call();
    calls.image.budget = budget;
    calls.image.stop = stop;
    calls.review.budget = budget;
    calls.review.stop = stop;
    calls.review.limit = &models::process_limit(models::Lane::vision);
    calls.review.label = QStringLiteral("封面核对请求");
    calls.text.budget = budget;
    calls.text.stop = stop;
    calls.text.limit = &models::process_limit(models::Lane::translation);
    calls.text.label = QStringLiteral("剧情简介请求");
    return calls;
}

std::variant<Generated, QString> generate_cover(const GenerationSettings& settings, const QString& prompt,
                                                const QString& destination, const GenerationCalls& calls) {
    if (settings.chain.isEmpty())
        return QStringLiteral("未设置封面生图模型");
    if (prompt.trimmed().isEmpty())
        return QStringLiteral("生图提示词为空");
    const QString folder = QFileInfo(destination).absolutePath();
    auto first = one_image(settings, prompt, folder, calls.image);
    if (const auto* problem = std::get_if<QString>(&first))
        return *problem;
    Image kept = std::get<Image>(first);
    Scratch kept_file(kept.jpeg);
    Generated generated{kept.model, 1, std::nullopt, {}};
    if (settings.review) {
        generated.review = review_image(settings, prompt, kept.jpeg, folder, calls.review);
        if (generated.review->contradiction) {
            generated.images = 2;
            const QString again =
                prompt +
                QStringLiteral("\n上一张封面与剧情不符（%1），请避免。").arg(generated.review->reason);
            auto second = one_image(settings, again, folder, calls.image);
            // The second image replaces the first only when there is one; the first stands else.
            if (auto* image = std::get_if<Image>(&second)) {
                platform::remove_file(kept.jpeg);
                kept = *image;
                generated.model = kept.model;
            } else {
                generated.retry_failure = std::get<QString>(second);
            }
        }
    }
    const Scratch final_file(kept.jpeg);
    if (const QString error = put_in_place(kept.jpeg, destination); !error.isEmpty())
        return QStringLiteral("无法保存生成的封面：%1").arg(error);
    return generated;
}

std::optional<Review> read_review(const QString& answer) {
    const qsizetype open = answer.indexOf(QLatin1Char('{'));
    const qsizetype close = answer.lastIndexOf(QLatin1Char('}'));
    if (open < 0 || close <= open)
        return std::nullopt;
    const std::string text = answer.mid(open, close - open + 1).toStdString();
    const auto parsed = json_input::parse(text);
    const auto* value = std::get_if<nlohmann::json>(&parsed);
    if (!value || !value->is_object())
        return std::nullopt;
    const auto said = value->find("contradiction");
    if (said == value->end() || !said->is_boolean())
        return std::nullopt;
    Review review;
    review.contradiction = said->get<bool>();
    if (const auto reason = value->find("reason"); reason != value->end() && reason->is_string())
        review.reason = QString::fromStdString(reason->get<std::string>()).simplified().left(100);
    return review;
}

} // namespace covers
