#include "app/db/store.h"

#include "app/db/connection.h"
#include "app/db/data_dir.h"
#include "app/db/settings.h"
#include "app/db/store_state.h"
#include "app/runtime.h"

#include <QDir>
#include <QFileInfo>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

namespace db {
namespace {

using internal::store_state;

const char* const SCHEMA[] = {
    "CREATE TABLE IF NOT EXISTS projects ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " name TEXT NOT NULL,"
    " source_dir TEXT NOT NULL,"
    " licensor TEXT DEFAULT '',"
    " status TEXT DEFAULT 'queue',"
    " current_stage TEXT DEFAULT '排队中，等待制作',"
    " progress REAL DEFAULT 0,"
    " total_episodes INTEGER DEFAULT 0,"
    " done_episodes INTEGER DEFAULT 0,"
    " output_name TEXT DEFAULT '',"
    " created_at TEXT,"
    " updated_at TEXT)",
    "CREATE TABLE IF NOT EXISTS settings ("
    " key TEXT PRIMARY KEY,"
    " value TEXT)",
    "CREATE TABLE IF NOT EXISTS licenses ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " name TEXT NOT NULL,"
    " content TEXT DEFAULT '',"
    " contract_no TEXT DEFAULT '',"
    " start_date TEXT DEFAULT '',"
    " end_date TEXT DEFAULT '',"
    " file_path TEXT DEFAULT '',"
    " created_at TEXT)",
    "CREATE TABLE IF NOT EXISTS episodes ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " project_id INTEGER NOT NULL,"
    " idx INTEGER NOT NULL,"
    " src_name TEXT NOT NULL,"
    " status TEXT DEFAULT 'pending',"
    " stage TEXT DEFAULT '',"
    " duration REAL DEFAULT 0,"
    " has_subtitle INTEGER DEFAULT 0,"
    " created_at TEXT)",
    "CREATE INDEX IF NOT EXISTS idx_episodes_pid ON episodes(project_id)",
    "CREATE TABLE IF NOT EXISTS companies ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " name TEXT NOT NULL,"
    " short_name TEXT DEFAULT '',"
    " credit_code TEXT DEFAULT '',"
    " legal_person TEXT DEFAULT '',"
    " address TEXT DEFAULT '',"
    " contact TEXT DEFAULT '',"
    " phone TEXT DEFAULT '',"
    " email TEXT DEFAULT '',"
    " stamp_path TEXT DEFAULT '',"
    " is_default INTEGER DEFAULT 0,"
    " created_at TEXT,"
    " updated_at TEXT)",
    // The watched inbox's memory of its sub-folders (added in version 8; an older store gains the
    // table empty, every other row kept): the contents' signature and since when it holds, and
    // what became of the folder, so that a folder is taken once across restarts.
    "CREATE TABLE IF NOT EXISTS inbox_folders ("
    " folder TEXT PRIMARY KEY,"
    " state TEXT NOT NULL DEFAULT 'settling',"
    " signature TEXT NOT NULL DEFAULT '',"
    " since TEXT DEFAULT '',"
    " project_id INTEGER DEFAULT 0,"
    " note TEXT DEFAULT '',"
    " change_reported INTEGER DEFAULT 0)",
    // Which series (projects) a licence covers (added in version 9; an older store gains the
    // table empty, every other row kept). No link: the licence covers its licensor's series.
    "CREATE TABLE IF NOT EXISTS license_projects ("
    " license_id INTEGER NOT NULL,"
    " project_id INTEGER NOT NULL,"
    " PRIMARY KEY (license_id, project_id))",
    "CREATE INDEX IF NOT EXISTS idx_license_projects_pid ON license_projects(project_id)",
    // Delivery profiles, which projects deliver under which, and each episode's delivery under
    // each (added in version 10; an older store gains the tables empty, every other row kept).
    "CREATE TABLE IF NOT EXISTS profiles ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " name TEXT NOT NULL UNIQUE,"
    " output_spec TEXT NOT NULL DEFAULT '1080x1920',"
    " fps_limit TEXT DEFAULT 'auto',"
    " bitrate TEXT DEFAULT 'auto',"
    " crf INTEGER,"
    " output_naming TEXT DEFAULT 'source',"
    " subtitle_formats TEXT DEFAULT 'srt',"
    " subtitle_languages TEXT DEFAULT '',"
    " burn_subtitles INTEGER DEFAULT 0,"
    " watermark INTEGER DEFAULT 1,"
    " filing_number INTEGER DEFAULT 1,"
    " created_at TEXT,"
    " updated_at TEXT)",
    "CREATE TABLE IF NOT EXISTS project_profiles ("
    " project_id INTEGER NOT NULL,"
    " profile TEXT NOT NULL,"
    " position INTEGER DEFAULT 0,"
    " PRIMARY KEY (project_id, profile))",
    "CREATE TABLE IF NOT EXISTS variant_episodes ("
    " project_id INTEGER NOT NULL,"
    " profile TEXT NOT NULL,"
    " idx INTEGER NOT NULL,"
    " status TEXT DEFAULT 'pending',"
    " stage TEXT DEFAULT '',"
    " error TEXT DEFAULT '',"
    " encoder TEXT DEFAULT '',"
    " out_name TEXT DEFAULT '',"
    " made_with TEXT DEFAULT '',"
    " qc_verdict TEXT DEFAULT '',"
    " qc_json TEXT DEFAULT '',"
    " sha256 TEXT DEFAULT '',"
    " srt_sha256 TEXT DEFAULT '',"
    " subtitles TEXT DEFAULT '',"
    " updated_at TEXT,"
    " PRIMARY KEY (project_id, profile, idx))",
};

// Each step brings a store from one schema version to the next, in order; a column is added only
// where it is missing, so a step that ran halfway (or a store made by a newer program) is fine.
struct AddedColumn {
    int version;
    const char* table;
    const char* column;
    const char* definition;
};
const AddedColumn MIGRATIONS[] = {
    {2, "episodes", "error", "TEXT DEFAULT ''"},
    {2, "episodes", "encoder", "TEXT DEFAULT ''"},
    // The licensor of a licence, as text like a project's (a company's name at the time).
    {3, "licenses", "licensor", "TEXT DEFAULT ''"},
    {4, "episodes", "subtitle_translated", "TEXT DEFAULT ''"},
    {5, "episodes", "qc_verdict", "TEXT DEFAULT ''"},
    {5, "episodes", "qc_json", "TEXT DEFAULT ''"},
    {5, "episodes", "sha256", "TEXT DEFAULT ''"},
    {5, "episodes", "srt_sha256", "TEXT DEFAULT ''"},
    {6, "projects", "filing_no", "TEXT DEFAULT ''"},
    {6, "episodes", "out_name", "TEXT DEFAULT ''"},
    {7, "projects", "start_at", "TEXT DEFAULT ''"},
    // Burned-in subtitles: the band a project reads them from ("70-90", empty: found), and where
    // an episode's subtitle came from ('track', 'picture'; empty: none, or not recorded) with the
    // number of its cues read with little certainty.
    {11, "projects", "ocr_band", "TEXT DEFAULT ''"},
    {11, "episodes", "subtitle_from", "TEXT DEFAULT ''"},
    {11, "episodes", "ocr_uncertain", "INTEGER DEFAULT 0"},
    // The cover's prompt, the operator's choice of cover and the generated cover (version 12).
    {12, "projects", "cover_prompt", "TEXT DEFAULT ''"},
    {12, "projects", "cover_choice", "TEXT DEFAULT ''"},
    {12, "projects", "cover_ai", "TEXT DEFAULT ''"},
    // The subtitle burned into an episode's picture and the mask over its source's own (version 13).
    {13, "episodes", "burned_lang", "TEXT DEFAULT ''"},
    {13, "episodes", "burn_mask", "TEXT DEFAULT ''"},
};

bool has_column(SQLite::Database& conn, const char* table, const char* column) {
    SQLite::Statement info(conn, std::string("PRAGMA table_info(") + table + ")");
    while (info.executeStep())
        if (info.getColumn(1).getString() == column)
            return true;
    return false;
}

// Every step is looked at, whatever the store's version says: a store made by a build whose
// version counted another set of columns still gets each one it lacks.
void migrate(SQLite::Database& conn) {
    for (const AddedColumn& step : MIGRATIONS)
        if (!has_column(conn, step.table, step.column))
            conn.exec(std::string("ALTER TABLE ") + step.table + " ADD COLUMN " + step.column + " " +
                      step.definition);
}

QString explain(int code) {
    switch (code & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return QStringLiteral("数据库文件已损坏或不是有效的数据库");
    case SQLITE_READONLY:
        return QStringLiteral("数据库文件只读，无法写入");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("数据库被其他进程占用，等待超时");
    case SQLITE_CANTOPEN:
        return QStringLiteral("无法打开数据库文件");
    case SQLITE_FULL:
        return QStringLiteral("磁盘空间不足，无法写入数据库");
    case SQLITE_IOERR:
        return QStringLiteral("读写数据库文件失败");
    case SQLITE_CONSTRAINT:
        return QStringLiteral("数据不符合数据表的约束");
    default:
        return QStringLiteral("数据库操作失败");
    }
}

} // namespace

void setup(const QString& override_dir) {
    const QString dir = QDir::cleanPath(override_dir.isEmpty() ? default_data_dir() : override_dir);
    if (!QDir().mkpath(dir) || !QFileInfo(dir).isDir())
        throw Error(QStringLiteral("无法创建数据目录：%1").arg(QDir::toNativeSeparators(dir)));
    auto& s = store_state();
    std::lock_guard guard(s.setup);
    s.data_dir = QFileInfo(dir).absoluteFilePath();
}

QString data_dir() {
    auto& s = store_state();
    std::lock_guard guard(s.setup);
    return s.data_dir;
}

QString db_path() {
    return QDir(data_dir()).filePath(QStringLiteral("client.db"));
}

void set_busy_timeout(std::chrono::milliseconds timeout) {
    auto& s = store_state();
    std::lock_guard guard(s.setup);
    s.busy = timeout;
}

std::chrono::milliseconds busy_timeout() {
    auto& s = store_state();
    std::lock_guard guard(s.setup);
    return s.busy;
}

void init_db() {
    const Settings defaults = default_settings();
    internal::write([&](SQLite::Database& conn) {
        for (const char* statement : SCHEMA)
            conn.exec(statement);
        SQLite::Statement insert(conn, "INSERT OR IGNORE INTO settings(key, value) VALUES(?, ?)");
        for (const auto& [key, value] : defaults) {
            internal::bind(insert, 1, key);
            internal::bind(insert, 2, value);
            insert.exec();
            insert.reset();
        }
        const int version = conn.execAndGet("PRAGMA user_version").getInt();
        migrate(conn);
        if (version < SCHEMA_VERSION)
            conn.exec("PRAGMA user_version = " + std::to_string(SCHEMA_VERSION));
    });
}

namespace internal {

StoreState& store_state() {
    return core::runtime().part<StoreState>();
}

std::mutex& store_lock() {
    return store_state().lock;
}

namespace {

// One idle connection kept open for the life of the process. It runs no operation; it only
// keeps the write-ahead log's shared index alive, so that each operation's own connection opens
// without rebuilding that index from the whole log (tens of milliseconds on a busy store).
// Only touched by open_connection, under the store lock.
void keep_open(const QString& path) {
    StoreState& s = store_state();
    if (s.kept && s.kept_path == path)
        return;
    s.kept.reset();
    s.kept_path = path;
    try {
        auto conn = std::make_unique<SQLite::Database>(path.toStdString(),
                                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                                       static_cast<int>(busy_timeout().count()));
        conn->exec("PRAGMA journal_mode=WAL");
        conn->exec("SELECT count(*) FROM sqlite_master");
        sqlite3_db_config(conn->getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        s.kept = std::move(conn);
    } catch (const std::exception&) {
        // Only a speed-up: the operation's own connection reports what is wrong.
    }
}

} // namespace

std::unique_ptr<SQLite::Database> open_connection() {
    const QString path = db_path();
    if (data_dir().isEmpty())
        throw Error(QStringLiteral("数据目录尚未设定"));
    auto conn = std::make_unique<SQLite::Database>(
        path.toStdString(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
        static_cast<int>(busy_timeout().count()));
    conn->exec("PRAGMA journal_mode=WAL");
    // Every operation opens and closes its own connection. Without these two, each close
    // would checkpoint and delete the log, and each commit would wait for a full disk flush;
    // in WAL mode NORMAL still survives a crash of the program without losing a commit.
    conn->exec("PRAGMA synchronous=NORMAL");
    sqlite3_db_config(conn->getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    keep_open(path);
    return conn;
}

void raise(const std::exception& e) {
    int code = SQLITE_ERROR;
    if (const auto* sqlite_error = dynamic_cast<const SQLite::Exception*>(&e))
        code = sqlite_error->getErrorCode();
    throw Error(QStringLiteral("%1：%2（%3）")
                    .arg(explain(code), QDir::toNativeSeparators(db_path()), QString::fromUtf8(e.what())));
}

void bind(SQLite::Statement& stmt, int index, const QVariant& value) {
    if (value.isNull()) {
        stmt.bind(index);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        stmt.bind(index, value.toBool() ? 1 : 0);
        return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
        stmt.bind(index, static_cast<int64_t>(value.toLongLong()));
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        stmt.bind(index, value.toDouble());
        return;
    default:
        stmt.bind(index, value.toString().toStdString());
    }
}

QString text(const SQLite::Column& column) {
    return column.isNull() ? QString() : QString::fromUtf8(column.getText());
}

std::optional<QString> opt_text(const SQLite::Column& column) {
    if (column.isNull())
        return std::nullopt;
    return QString::fromUtf8(column.getText());
}

std::optional<double> opt_real(const SQLite::Column& column) {
    if (column.isNull())
        return std::nullopt;
    return column.getDouble();
}

std::optional<qint64> opt_int(const SQLite::Column& column) {
    if (column.isNull())
        return std::nullopt;
    return column.getInt64();
}

} // namespace internal
} // namespace db
