#pragma once

#include "app/models/call.h"
#include "app/service/http_client.h"

#include <functional>
#include <optional>

// One call to a remote service with the shared policy: the stop check, the run's breaker, the
// in-flight limit, retries with back-off that honour Retry-After within bounds, the deadline
// of the whole call, the answer cap and secrets masked in every reason and log line. Every
// call to a remote model goes through here.
namespace models {

// The request of one attempt (made anew for each: a signature may need a fresh salt, a file
// being written starts over). Its time limits, size cap and stop check are set from the Call.
using MakeRequest = std::function<remote::http::Request()>;
// What the caller makes of a completed answer: nothing when it took it, else why not.
using Accept = std::function<std::optional<Failure>(const remote::http::Response&)>;

// Blocking; never throws. Nothing when an answer was accepted, else the failure that ended the
// call (that of its last attempt, or the breaker's, or the stop).
std::optional<Failure> exchange(const MakeRequest& make, const Call& call, const Accept& accept);

// Whether an answer has a success status (200–299).
bool succeeded(const remote::http::Response& response);

} // namespace models
