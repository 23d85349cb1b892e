#pragma once

#include <QString>
#include <chrono>

// The settings page's connection tests, blocking (run them off the event thread). Each turns
// every outcome into a message ready to show. (The model interface check is the model client's:
// models::test_models.)
namespace remote {

struct CheckOutcome {
    bool ok = false;
    QString message;
};

// GET address + "/api/version/latest?platform=windows"; any JSON answer passes.
CheckOutcome test_server(const QString& address,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace remote
