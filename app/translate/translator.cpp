#include "app/translate/translator.h"

#include "app/log/app_log.h"
#include "app/models/in_flight.h"
#include "app/platform/native_path.h"
#include "app/platform/whole_file.h"
#include "app/translate/cue_text.h"
#include "app/translate/languages.h"
#include "app/translate/srt.h"
#include "app/translate/translation_cache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <map>

namespace translate {
namespace {

// Subtitle files larger than this are not sent anywhere (a feature film has well under 1 MiB).
constexpr qint64 MAX_SUBTITLE_BYTES = 8 * 1024 * 1024;

// The shared client's terms for one batch of this configuration.
models::Call call_of(const Config& config, const StopCheck& stop, models::CallBudget* budget) {
    models::Call call;
    call.timeout = config.timeout;
    call.attempt_deadline = config.deadline;
    call.deadline = config.batch_deadline;
    call.retries = config.retries;
    call.backoff = config.backoff;
    call.longest_wait = LONGEST_WAIT;
    call.max_answer = config.max_answer;
    call.stop = stop;
    call.budget = budget;
    call.limit = &models::process_limit(models::Lane::translation);
    call.secrets = {config.key};
    call.label = QStringLiteral("翻译请求");
    call.service = QStringLiteral("翻译服务");
    return call;
}

// The key, and each half of an "APPID:密钥", masked in a text meant for people.
QString masked(const QString& text, const QString& key) {
    return models::masked(text, {key});
}

// One batch, with its retries.
std::variant<std::vector<QString>, QString> send_batch(const Provider& provider, const models::Call& call,
                                                       const std::vector<QString>& batch) {
    const Answer answer = provider.send(batch, call);
    if (const auto* texts = std::get_if<std::vector<QString>>(&answer)) {
        applog::debug(QStringLiteral("翻译 %1 条成功").arg(batch.size()));
        return *texts;
    }
    return std::get<Problem>(answer).reason;
}

} // namespace

std::variant<std::vector<QString>, QString> translate_texts(const Config& config,
                                                            const std::vector<QString>& texts,
                                                            const StopCheck& stop,
                                                            models::CallBudget* budget) {
    auto made = make_provider(config);
    if (auto* reason = std::get_if<QString>(&made))
        return *reason;
    const std::unique_ptr<Provider> checked =
        checking_cues(std::move(std::get<std::unique_ptr<Provider>>(made)));
    const Provider& provider = *checked;
    const QString language = language_of(config.target)->code;

    std::vector<QString> units;
    units.reserve(texts.size());
    for (const QString& text : texts)
        units.push_back(provider.unit_text(text).trimmed());

    // Each distinct text once: from the cache, or in a batch.
    std::optional<TranslationCache> cache;
    if (config.use_cache)
        cache.emplace();
    std::map<QString, QString> known;
    std::vector<QString> missing;
    for (const QString& unit : units) {
        if (unit.isEmpty() || known.contains(unit))
            continue;
        // A cached text that is not one cue's text (kept before such answers were refused) is
        // asked for again.
        auto cached = cache ? cache->find(provider.cache_name(), language, unit) : std::nullopt;
        if (cached && cue_text_problem(*cached).isEmpty())
            known[unit] = *cached;
        else if (std::find(missing.begin(), missing.end(), unit) == missing.end())
            missing.push_back(unit);
    }

    const models::Call call = call_of(config, stop, budget);
    std::vector<QString> batch;
    qsizetype batch_chars = 0;
    auto flush = [&]() -> QString {
        if (batch.empty())
            return {};
        auto sent = send_batch(provider, call, batch);
        if (auto* reason = std::get_if<QString>(&sent))
            return masked(*reason, config.key);
        const auto& translated = std::get<std::vector<QString>>(sent);
        std::vector<std::pair<QString, QString>> pairs;
        for (size_t i = 0; i < batch.size(); ++i) {
            known[batch[i]] = translated[i];
            pairs.emplace_back(batch[i], translated[i]);
        }
        if (cache)
            cache->store(provider.cache_name(), language, pairs);
        batch.clear();
        batch_chars = 0;
        return {};
    };
    for (const QString& unit : missing) {
        if (!batch.empty() &&
            (batch.size() >= provider.max_texts() || batch_chars + unit.size() > provider.max_chars()))
            if (const QString reason = flush(); !reason.isEmpty())
                return reason;
        batch.push_back(unit);
        batch_chars += unit.size();
    }
    if (const QString reason = flush(); !reason.isEmpty())
        return reason;

    std::vector<QString> out;
    out.reserve(units.size());
    for (const QString& unit : units)
        out.push_back(unit.isEmpty() ? QString() : known[unit]);
    return out;
}

// Only the last extension is dropped: ep.01.srt with the code en becomes ep.01.en.srt.
QString translated_path(const QString& srt_path, const QString& target) {
    const QFileInfo info(srt_path);
    const auto language = language_of(target);
    const QString code = language ? language->code : QStringLiteral("translated");
    return info.dir().filePath(info.completeBaseName() + QLatin1Char('.') + code + QStringLiteral(".srt"));
}

FileOutcome translate_subtitle_file(const QString& srt_path, const Config& config, const StopCheck& stop,
                                    models::CallBudget* budget) {
    const QString destination = translated_path(srt_path, config.target);
    auto fail = [&](const QString& reason) {
        // What an earlier run left would pass for this run's translation.
        if (reason != STOPPED && language_of(config.target))
            platform::remove_file(destination);
        return FileOutcome{{}, reason};
    };
    QFile file(srt_path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("无法读取字幕文件"));
    if (file.size() > MAX_SUBTITLE_BYTES)
        return fail(QStringLiteral("字幕文件过大"));
    const auto document = srt::parse(QString::fromUtf8(file.readAll()));
    if (!document)
        return fail(QStringLiteral("字幕文件格式无法识别"));

    std::vector<srt::Unit> units;
    std::vector<QString> texts;
    for (const srt::Cue& cue : document->cues) {
        units.push_back(srt::unit_of(cue));
        texts.push_back(units.back().text);
    }
    auto translated = translate_texts(config, texts, stop, budget);
    if (auto* reason = std::get_if<QString>(&translated))
        return fail(*reason);
    const auto& result = std::get<std::vector<QString>>(translated);
    srt::Document out = *document;
    for (size_t i = 0; i < out.cues.size(); ++i)
        out.cues[i].lines = srt::lines_of(units[i], result[i]);
    const QString text = srt::write(out);
    if (!same_cues(*document, text))
        return fail(QStringLiteral("译文字幕与原字幕的条目不一致"));
    if (const QString error = platform::save_whole_file(destination, text.toUtf8()); !error.isEmpty())
        return fail(QStringLiteral("无法写入译文字幕：%1").arg(error));
    return {QFileInfo(destination).fileName(), {}};
}

// The configuration is taken by value, so these changes do not reach the caller's. One text goes
// in, so a successful result has a first element.
CheckResult check_translation(Config config) {
    config.use_cache = false;
    config.retries = 0; // the operator is waiting for the answer
    auto result = translate_texts(config, {QStringLiteral("今天的拍摄顺利完成了。")});
    if (auto* reason = std::get_if<QString>(&result))
        return {false, *reason};
    return {true, std::get<std::vector<QString>>(result).front()};
}

} // namespace translate
