#pragma once

#include <QString>
#include <QStringList>
#include <chrono>

// The settings page's two connection tests, blocking (run them off the event thread). Each turns
// every outcome into a message ready to show.
namespace remote {

struct CheckOutcome {
    bool ok = false;
    QString message;
};

// GET base + "/models" with the bearer key; reports which of `wanted` (empty ids ignored) the
// provider does not list. The key goes to that address only and never into a message.
CheckOutcome test_models(const QString& base, const QString& key, const QStringList& wanted,
                         std::chrono::milliseconds timeout = std::chrono::seconds(12));

// GET address + "/api/version/latest?platform=windows"; any JSON answer passes.
CheckOutcome test_server(const QString& address,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace remote
