#pragma once

#include "tests/support/qt_printers.h"

#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

struct sqlite3;

namespace test {

// A fresh data directory with an initialised store, moved into for the length of a test.
class TempStore : public ::testing::Test {
protected:
    void SetUp() override;
    QString dir() const { return temp_.path(); }
    QString path(const QString& name) const;

    QTemporaryDir temp_;
};

// Runs SQL straight on the test's client.db, outside the store (to arrange odd rows).
void raw_sql(const QString& sql);
QString raw_text(const QString& sql);

// Holds the store's write lock from outside the store for as long as it lives, as another
// process in the middle of a write does: every write of the store waits meanwhile.
class StoreWriteLock {
public:
    StoreWriteLock();
    ~StoreWriteLock();
    StoreWriteLock(const StoreWriteLock&) = delete;
    StoreWriteLock& operator=(const StoreWriteLock&) = delete;

private:
    sqlite3* handle_ = nullptr;
};

// Runs the CLI with the given data directory; returns exit code, stdout and stderr.
struct CliRun {
    int code = -1;
    QString out;
    QString err;
};
CliRun run_cli(const QString& data_dir, const QStringList& args, const QStringList& extra_env = {},
               int timeout_ms = 120000);

} // namespace test
