#pragma once

// Internal to the store: what it keeps for the life of the process (see core::Runtime).

#include "app/db/settings.h"

#include <QString>
#include <SQLiteCpp/Database.h>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace db::internal {

struct StoreState {
    // Guards data_dir and busy.
    std::mutex setup;
    QString data_dir;
    std::chrono::milliseconds busy{30000};

    // The store lock: one plain mutex for the whole process, never taken twice.
    std::mutex lock;
    // One idle connection kept open for the life of the process (see open_connection); only
    // touched under the store lock.
    QString kept_path;
    std::unique_ptr<SQLite::Database> kept;

    // The table of defaults per data directory it was built for: a reference handed out stays
    // valid when a test moves to another directory.
    std::mutex defaults_lock;
    std::vector<std::pair<QString, std::unique_ptr<Settings>>> defaults;

    // Serialises the creation of the key file within the process; other processes are handled
    // by the file system.
    std::mutex key_file;
};

StoreState& store_state();

} // namespace db::internal
