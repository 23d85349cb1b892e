#pragma once

#include "app/models/call.h"
#include "app/models/service.h"
#include "app/service/connection_checks.h"

#include <QStringList>
#include <chrono>
#include <variant>

// The models a provider lists: GET {base}/models with the bearer key.
namespace models {

// The ids of the objects in the answer's `data` array, in order (no `data`: none; elements that
// are not objects, or have no id, are skipped; an id that is not text is written as JSON), or
// why there are none. An empty answer lists nothing. Blocking; never throws.
std::variant<QStringList, Failure> list_models(const Service& service, const Call& call);

// The settings page's model interface check: which of `wanted` (empty ids ignored) the
// provider does not list, as a message ready to show. One attempt, no retry: the operator is
// waiting. The key goes to that address only and never into a message.
remote::CheckOutcome test_models(const QString& base, const QString& key, const QStringList& wanted,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(12));

} // namespace models
