/*
 * Gives tests a store in a temporary directory and ways to reach it from outside: raw SQL, a held
 * write lock and CLI runs in a child process. The raw helpers open their own SQLite connection to
 * the path the store reports, so SetUp has to point the store there first. The CLI gets its
 * directory as an argument.
 */
#include "tests/support/temp_store.h"
#include "tests/support/test_paths.h"

#include "app/db/store.h"

#include <QDir>
#include <QProcess>
#include <sqlite3.h>

namespace test {

void TempStore::SetUp() {
    ASSERT_TRUE(temp_.isValid());
    db::setup(temp_.path());
    db::init_db();
}

QString TempStore::path(const QString& name) const {
    return QDir(temp_.path()).filePath(name);
}

namespace {
sqlite3* open_raw() {
    sqlite3* handle = nullptr;
    sqlite3_open(db::db_path().toUtf8().constData(), &handle);
    sqlite3_busy_timeout(handle, 5000);
    return handle;
}
} // namespace

void raw_sql(const QString& sql) {
    sqlite3* handle = open_raw();
    char* error = nullptr;
    const int rc = sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, &error);
    // Copied before sqlite3_free releases the text; the assertion comes last because its failure
    // returns at once, which would leave the handle open.
    const QString message = error ? QString::fromUtf8(error) : QString();
    sqlite3_free(error);
    sqlite3_close(handle);
    ASSERT_EQ(rc, SQLITE_OK) << message.toStdString();
}

// A NULL value, an empty result and SQL that does not prepare all give the same null string.
QString raw_text(const QString& sql) {
    sqlite3* handle = open_raw();
    sqlite3_stmt* stmt = nullptr;
    QString result;
    if (sqlite3_prepare_v2(handle, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL)
        result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(handle);
    return result;
}

StoreWriteLock::StoreWriteLock() : handle_(open_raw()) {
    char* error = nullptr;
    // IMMEDIATE takes the write lock now; a plain BEGIN would put it off until the first write.
    const int rc = sqlite3_exec(handle_, "BEGIN IMMEDIATE", nullptr, nullptr, &error);
    sqlite3_free(error);
    EXPECT_EQ(rc, SQLITE_OK);
}

StoreWriteLock::~StoreWriteLock() {
    sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(handle_);
}

CliRun run_cli(const QString& data_dir, const QStringList& args, const QStringList& extra_env,
               int timeout_ms) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Splits at the first '=' only: "A=b=c" sets A to "b=c".
    for (const QString& pair : extra_env)
        env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    process.setProcessEnvironment(env);
    process.start(test::cli_program(), QStringList{"--data-dir", data_dir} + args);
    CliRun run;
    // A child that fails to start or overruns leaves code at -1 and both outputs empty.
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // A crash gives -1 too, but keeps what the child printed.
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace test
