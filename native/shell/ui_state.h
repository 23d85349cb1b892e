#pragma once

#include <QString>

// What the client remembers of its own layout (where the operator left the projects page's split),
// per data directory, beside the store and outside the settings table: these are not settings
// the user edits, and losing them costs nothing but a drag.
namespace native {

QString ui_state_file();
// The number kept under `key`, or `fallback` when none is (or it cannot be read).
int remembered_int(const QString& key, int fallback);
void remember_int(const QString& key, int value);

} // namespace native
