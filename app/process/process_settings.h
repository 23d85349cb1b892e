#pragma once

#include "app/db/settings.h"

#include <QString>

// What the saved settings change for the whole process, for the client and the CLI alike: the
// application log (its level and the keys it must never show) and the proxy every outgoing
// request goes through.
namespace process_settings {

// At start-up, once the store is open: starts the log of the data directory in use and applies
// the saved settings. A store that cannot be read still gets a log, at the default level, and
// direct connections.
void start(const QString& who);

// After a save: the new level, the new keys hidden, the new proxy.
void apply(const db::Settings& settings);

} // namespace process_settings
