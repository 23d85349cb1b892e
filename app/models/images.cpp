#include "app/models/images.h"

#include "app/models/answers.h"
#include "app/models/exchange.h"
#include "app/models/in_flight.h"
#include "app/models/part_file.h"

#include <QDir>
#include <QTemporaryFile>
#include <fstream>
#include <nlohmann/json.hpp>
#include <variant>

namespace models {
namespace {

using nlohmann::json;

// The answer, read from the file it was streamed to.
std::variant<ImageAnswer, Failure> read_answer(QTemporaryFile& file) {
    if (!file.flush())
        return bad_answer(QStringLiteral("无法读取生图回答：%1").arg(file.errorString()));
    std::ifstream in(file.filesystemFileName(), std::ios::binary);
    if (!in)
        return bad_answer(QStringLiteral("无法读取生图回答"));
    return read_image_answer(in);
}

// The image checked and moved into place.
std::optional<Failure> settle(PartFile& part) {
    if (!is_image(part.head()))
        return bad_answer(QStringLiteral("生图结果不是图片"));
    if (const QString error = part.commit(); !error.isEmpty())
        return bad_answer(QStringLiteral("无法保存图片：%1").arg(error));
    return std::nullopt;
}

std::optional<Failure> from_base64(std::string_view text, PartFile& part) {
    if (!part.restart())
        return bad_answer(QStringLiteral("无法保存图片：%1").arg(part.error()));
    if (!write_base64(text, part))
        return bad_answer(part.error().isEmpty() ? QStringLiteral("图片数据无法解码")
                                                 : QStringLiteral("无法保存图片：%1").arg(part.error()));
    return settle(part);
}

// Fetched at once (such addresses expire), without the key: it is for the provider only.
std::optional<Failure> download(const QString& url, const Service& service, const Call& call,
                                PartFile& part) {
    if (url.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
        const qsizetype comma = url.indexOf(QLatin1Char(','));
        if (comma < 0 || !url.left(comma).endsWith(QLatin1String(";base64"), Qt::CaseInsensitive))
            return bad_answer(QStringLiteral("图片数据无法解码"));
        return from_base64(url.mid(comma + 1).toStdString(), part);
    }
    auto failure = exchange(
        [&] {
            remote::http::Request request;
            request.url = url;
            request.proxy = service.proxy;
            part.restart();
            request.sink = [&part](std::string_view piece) { return part.write(piece); };
            return request;
        },
        call,
        [&](const remote::http::Response& response) -> std::optional<Failure> {
            if (!succeeded(response)) {
                Failure failed = bad_answer(QStringLiteral("图片下载失败（HTTP %1）").arg(response.status));
                failed.status = response.status;
                return failed;
            }
            return std::nullopt;
        });
    // A full disk ends the transfer too; it is no fault of the connection.
    if (!part.error().isEmpty())
        return bad_answer(QStringLiteral("无法保存图片：%1").arg(part.error()));
    if (failure)
        return failure;
    return settle(part);
}

std::optional<Failure> generate_with(const Service& service, const QString& model,
                                     const ImageRequest& request, const QString& destination,
                                     const Call& call) {
    QTemporaryFile answer_file(QDir::temp().filePath(QStringLiteral("vantorel-image-answer-XXXXXX.json")));
    if (!answer_file.open())
        return bad_answer(QStringLiteral("无法创建临时文件：%1").arg(answer_file.errorString()));
    const std::string body = json{
        {"model", model.toStdString()},
        {"prompt", request.prompt.toStdString()},
        {"size", request.size.toStdString()},
        {"n", request.n}}.dump(-1, ' ', false, json::error_handler_t::replace);
    const QString url = remote::http::without_trailing_slashes(service.base.trimmed()) +
                        QStringLiteral("/images/generations");
    const QByteArray bearer = "Bearer " + service.key.trimmed().toUtf8();
    std::optional<ImageAnswer> found;
    auto failure = exchange(
        [&] {
            answer_file.resize(0);
            answer_file.seek(0);
            remote::http::Request http;
            http.method = QStringLiteral("POST");
            http.url = url;
            http.proxy = service.proxy;
            http.headers = {{"Content-Type", "application/json"}, {"Authorization", bearer}};
            http.body = body;
            http.sink = [&answer_file](std::string_view piece) {
                return answer_file.write(piece.data(), qint64(piece.size())) == qint64(piece.size());
            };
            return http;
        },
        call,
        [&](const remote::http::Response& response) -> std::optional<Failure> {
            if (!succeeded(response))
                return status_failure(response);
            auto read = read_answer(answer_file);
            if (auto* failed = std::get_if<Failure>(&read))
                return *failed;
            found = std::move(std::get<ImageAnswer>(read));
            return std::nullopt;
        });
    answer_file.resize(0);
    if (failure)
        return failure;
    PartFile part(destination);
    if (!found->base64.empty())
        return from_base64(found->base64, part);
    return download(found->url, service, call, part);
}

} // namespace

bool image_moves_on(const Failure& failure) {
    return failure.kind == FailureKind::unavailable || failure.status == 503;
}

bool image_retry(const Failure& failure) {
    return failure.kind == FailureKind::rate_limited ||
           (failure.kind == FailureKind::server_error && failure.status != 503);
}

Call image_call() {
    Call call;
    call.timeout = std::chrono::seconds(30);
    call.attempt_deadline = std::chrono::minutes(3);
    call.deadline = std::chrono::minutes(6);
    call.retries = 2;
    call.max_answer = 48u * 1024u * 1024u;
    call.retry_if = image_retry;
    call.limit = &process_limit(Lane::images);
    call.label = QStringLiteral("生图请求");
    return call;
}

std::variant<ImageMade, Failure> generate_image(const Service& service, const QStringList& chain,
                                                const ImageRequest& request, const QString& destination,
                                                const Call& call, const MovesOn& moves_on) {
    Call masked_call = call;
    masked_call.secrets << service.key.trimmed();
    if (!masked_call.retry_if)
        masked_call.retry_if = image_retry;
    QString problem;
    if (service.base.trimmed().isEmpty())
        problem = QStringLiteral("缺少模型 API 地址");
    else if (service.key.trimmed().isEmpty())
        problem = QStringLiteral("缺少 API Key");
    else
        problem = key_problem(service.key.trimmed());
    if (!problem.isEmpty()) {
        Failure failure = bad_answer(problem);
        failure.kind = FailureKind::bad_request;
        return failure;
    }
    try {
        auto made = first_that_answers(chain, moves_on, [&](const QString& model) {
            return generate_with(service, model, request, destination, masked_call);
        });
        if (auto* failure = std::get_if<Failure>(&made))
            return *failure;
        return ImageMade{std::get<QString>(made)};
    } catch (const std::exception& e) {
        return bad_answer(masked(QString::fromUtf8(e.what()), masked_call.secrets));
    }
}

} // namespace models
