#pragma once

#include "app/db/settings.h"
#include "app/models/call.h"
#include "app/models/failure.h"
#include "app/service/http_client.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <variant>
#include <vector>

// The translation services subtitles can be sent to, each spoken in its own documented protocol.
// A provider turns a batch of texts into one call and reads the answer back into exactly as many
// translations; batching and the cache are the translator's, the transport (retries, back-off,
// Retry-After, the limit of requests in flight, the stop check, the answer cap, the deadline)
// the shared model client's (app/models/).
namespace translate {

struct Config {
    QString provider; // "openai", "deepl" or "baidu"
    QString key;      // openai: bearer key; deepl: auth key; baidu: "APPID:密钥"
    QString model;    // openai only
    // openai: the model API base (…/v1). deepl, baidu: empty for the provider's own address; an
    // address given here (scheme, host, port) replaces it, the documented path stays.
    QString address;
    QString target;               // subtitle_target_lang as typed
    std::optional<QString> proxy; // none: the saved proxy setting
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
    // One request, start to finish.
    std::chrono::milliseconds deadline = std::chrono::seconds(120);
    // One batch: every attempt and every wait between them.
    std::chrono::milliseconds batch_deadline = std::chrono::minutes(4);
    // The wait before the first retry, doubled for each further one.
    std::chrono::milliseconds backoff = std::chrono::seconds(1);
    std::size_t max_answer = 4u * 1024u * 1024u;
    bool use_cache = true;
    int retries = 3; // after the first attempt
};

// The translation settings: translate_provider, translate_key (the model key for openai when
// empty), model_api_base, model_name, subtitle_target_lang, proxy_url.
Config config_from(const db::Settings& settings);

// Why one batch did not give translations, worded for translation ("翻译密钥无效").
using Problem = models::Failure;
using Answer = std::variant<std::vector<QString>, Problem>;

class Provider {
public:
    virtual ~Provider() = default;
    // Names the provider (and model) in the cache: another model translates differently.
    virtual QString cache_name() const = 0;
    // Texts per request at most.
    virtual std::size_t max_texts() const { return 50; }
    // Characters per request at most (a single longer text still goes, alone).
    virtual qsizetype max_chars() const { return 5000; }
    // A cue's text as this provider can take it as one unit.
    virtual QString unit_text(const QString& text) const { return text; }
    // One batch through the shared client under `call`.
    virtual Answer send(const std::vector<QString>& texts, const models::Call& call) const = 0;
};

// The provider of a configuration, or why there is none to use (no provider chosen, no key, a
// language the provider does not offer, a key in the wrong form).
std::variant<std::unique_ptr<Provider>, QString> make_provider(const Config& config);

// Shared by the providers ----------------------------------------------------------------------

// A POST to `url` with the configuration's proxy (the call sets the limits).
remote::http::Request base_request(const Config& config, const QString& url);
// One request made by `make` and read by `read` through the shared client.
Answer exchange_texts(const models::Call& call, const std::function<remote::http::Request()>& make,
                      const std::function<Answer(const remote::http::Response&)>& read);
// The problem of an error status: 401/403 a wrong key (no retry), 429 and 5xx retried.
Problem status_problem(const remote::http::Response& response);
// A failure of the shared client in translation's words: a refused key, throttling, quota and
// error statuses as status_problem words them; a time limit or the size cap by the transport's
// own text.
Problem worded(models::Failure failure);
// A problem of the given kind with translation's own words for it.
Problem problem_of(models::FailureKind kind, const QString& reason,
                   std::optional<std::chrono::milliseconds> wait = std::nullopt);
// "翻译结果条数不符（应为 3 条，收到 2 条）"
Problem count_problem(std::size_t expected, std::size_t received);
// The texts of an answer's list: exactly `expected` items (else count_problem), each a string —
// the item itself, or its member `member` when one is named; `unreadable` otherwise.
Answer texts_of(const nlohmann::json& list, std::size_t expected, const char* member,
                const QString& unreadable);

std::unique_ptr<Provider> make_openai(const Config& config, const QString& language_name);
std::unique_ptr<Provider> make_deepl(const Config& config, const QString& target_lang);
std::unique_ptr<Provider> make_baidu(const Config& config, const QString& to);

} // namespace translate
