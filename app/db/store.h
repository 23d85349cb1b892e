#pragma once

#include "app/db/error.h"

#include <QString>
#include <chrono>

// The ground every store operation stands on: the data directory, one connection per
// operation, the one process-wide store lock, and the schema.
namespace db {

// The schema version written to PRAGMA user_version; a later release migrates from it.
inline constexpr int SCHEMA_VERSION = 12;

// Fixes the data directory for this process and creates it with its parents. An empty
// override takes the rule of this build (default_data_dir). Throws Error when the folder
// cannot be created. Called once at start-up by each executable; tests call it again to move
// to a fresh directory.
void setup(const QString& override_dir = {});

QString data_dir();
QString db_path();

// Creates the missing tables and index, then the missing settings rows with their defaults.
void init_db();

// How long a statement waits for a lock held by another connection (30 s). Tests shorten it.
void set_busy_timeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds busy_timeout();

} // namespace db
