#pragma once

#include "app/models/call.h"
#include "app/models/fallback.h"
#include "app/models/service.h"

#include <QString>
#include <QStringList>
#include <variant>

// Image generation on an OpenAI-compatible interface: POST {base}/images/generations, the image
// read from the answer (data[].url or data[].b64_json, or images[] as some providers answer),
// downloaded at once under the size cap and written to the destination only when whole.
namespace models {

struct ImageRequest {
    QString prompt;
    QString size = QStringLiteral("1024x1024");
    int n = 1;
};

// The model that made the image.
struct ImageMade {
    QString model;
};

// Moves on to the next model only when this one has no available channel: HTTP 503, the code
// model_not_found, or a message saying 无可用渠道 / no available channel. A refused key, no
// balance, a moderation refusal or a time-out ends the chain: another model would not help.
bool image_moves_on(const Failure& failure);
// Retried on the same model: 429 and 5xx other than 503 (that one moves on instead). A
// generation that timed out is not begun again.
bool image_retry(const Failure& failure);

// The policy of an image call: long single attempts, few retries, a cap fit for images, the
// image lane's in-flight limit.
Call image_call();

// Tries the models of `chain` in order; the image is written to `destination` (a file beside it
// under a temporary name, moved into place when whole; nothing is left on failure). The key is
// never sent to the address an image is downloaded from. Blocking; never throws.
std::variant<ImageMade, Failure> generate_image(const Service& service, const QStringList& chain,
                                                const ImageRequest& request, const QString& destination,
                                                const Call& call = image_call(),
                                                const MovesOn& moves_on = image_moves_on);

} // namespace models
