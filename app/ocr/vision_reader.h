#pragma once

#include "app/db/settings.h"
#include "app/models/call.h"
#include "app/models/failure.h"
#include "app/models/service.h"
#include "app/ocr/ocr.h"

#include <QString>
#include <functional>

// The image-analysis model as the second reader of uncertain lines: the line's crop goes through
// the shared model client (chat with one image, temperature 0, a token cap) to the configured
// OpenAI-compatible provider, and the first line of its answer comes back as the reading.
namespace ocr {

// The vision model the settings name: `vision_model_id` with `model_api_base`, `model_api_key`
// and `proxy_url`.
struct VisionModel {
    bool wanted = false; // a vision model is named
    QString problem;     // it is named but cannot be asked (no address or key); empty otherwise
    models::Service service;
    QString model;
};
VisionModel vision_model(const db::Settings& settings);

struct VisionReader {
    models::Service service;
    QString model;
    // The run's: its stop check, breaker (CallBudget) and the in-flight limit of its lane.
    models::Call call;
    // Told of every failed read (the line keeps its local reading); on the engine's thread.
    std::function<void(const models::Failure&)> failed;
};

// The second reader over `reader`.
SecondReader vision_second_reader(VisionReader reader);

// The call a line read is made under: short waits, few retries, the vision lane's limit.
models::Call vision_call(models::CallBudget* budget, models::StopCheck stop);

// The line in a model's answer: its first line with text, without quotes, brackets or a label
// ("文字：") around it. Empty when the answer holds none.
QString answer_line(const QString& answer);

} // namespace ocr
