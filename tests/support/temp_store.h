#pragma once

#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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

// Runs the CLI with the given data directory; returns exit code, stdout and stderr.
struct CliRun {
    int code = -1;
    QString out;
    QString err;
};
CliRun run_cli(const QString& data_dir, const QStringList& args, const QStringList& extra_env = {},
               int timeout_ms = 120000);

} // namespace test
