#pragma once

#include <QString>
#include <optional>

namespace models {

// A model provider's OpenAI-compatible interface: its base address (…/v1, trailing "/" allowed),
// the bearer key, and the proxy to reach it through (none: the process's; empty: a direct
// connection). The caller knows where these are configured; the client reads no settings.
struct Service {
    QString base;
    QString key;
    std::optional<QString> proxy;
};

} // namespace models
