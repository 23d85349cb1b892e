#pragma once

#include "app/db/settings.h"
#include "app/models/call.h"
#include "app/models/service.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

// A generated cover: the image models tried in order through the shared model client (the next
// only when one has no available channel), the answer checked to be an image of the size asked,
// kept as a JPEG; with the review on, the vision model compares it with the plot and only on a
// clear contradiction is one more image asked for.
namespace covers {

// Portrait, as the platforms list a series; the models that make covers offer it.
inline const QString GENERATED_SIZE = QStringLiteral("1024x1536");

struct GenerationSettings {
    models::Service service;
    QStringList chain;    // cover_model, then the backups when switching is on
    QString vision_model; // empty: no review
    bool review = false;
};
// From the settings: the provider (model_api_base, model_api_key, proxy_url), the chain and the
// review.
GenerationSettings generation_settings(const db::Settings& settings);

struct Review {
    QString model;
    bool contradiction = false;
    QString reason;  // the vision model's words
    QString failure; // why no judgement came (the image then stands)
};

struct Generated {
    QString model;  // the model whose image was kept
    int images = 1; // images asked for (two after a contradiction)
    std::optional<Review> review;
    QString retry_failure; // why the image asked for after a contradiction did not come
};

// How the calls are made (tests shorten the time limits); the budget is the action's breaker.
struct GenerationCalls {
    models::Call image;
    models::Call review;
    models::Call text; // the summary a prompt is drafted from
};
GenerationCalls generation_calls(models::CallBudget* budget, const models::StopCheck& stop);

// The cover for `prompt` written to `destination` (a JPEG, replaced whole), or why there is none
// in Chinese. Nothing half-written is left beside it, whatever the answer; the key is never
// written anywhere.
std::variant<Generated, QString> generate_cover(const GenerationSettings& settings, const QString& prompt,
                                                const QString& destination, const GenerationCalls& calls);

// What a vision model's answer says: {"contradiction": bool, "reason": "…"} anywhere in it; none
// when it says nothing readable.
std::optional<Review> read_review(const QString& answer);

} // namespace covers
