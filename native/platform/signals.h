#pragma once

#include <functional>

class QObject;

namespace native::platform {

// Runs `fn` on the event thread when the process is asked to end by a signal (SIGTERM, SIGINT,
// SIGHUP: a logout, `kill`, Ctrl+C in a terminal), so that the client closes the way its close
// button does and leaves no FFmpeg child behind. Does nothing on Windows.
void on_termination(QObject* context, std::function<void()> fn);

} // namespace native::platform
