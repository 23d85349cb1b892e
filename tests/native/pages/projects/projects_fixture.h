#pragma once

// What the projects page tests share: a real client (App, main view, projects page) on a fresh
// store with a quiet update check, an output folder of its own, tiny real clips, direct SQL for
// rows the store's API would stamp, and a stand-in for the desktop's "open" command.

#include "tests/native/shell/shell_fixture.h"

#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/db/store.h"
#include "app/pipeline/work_queue.h"
#include "native/kit/ui.h"
#include "native/pages/projects/project_dialog.h"
#include "native/pages/projects/projects_page.h"
#include "native/shell/app.h"
#include "tests/support/http_server.h"
#include "tests/support/media.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>

namespace projects_test {

// Runs SQL on the current store's file, outside the store (to arrange rows its API stamps).
inline bool sql(const QString& statement) {
    sqlite3* handle = nullptr;
    if (sqlite3_open(db::db_path().toUtf8().constData(), &handle) != SQLITE_OK)
        return false;
    sqlite3_busy_timeout(handle, 10000);
    char* error = nullptr;
    const int rc = sqlite3_exec(handle, statement.toUtf8().constData(), nullptr, nullptr, &error);
    if (error)
        qWarning("sql: %s", error);
    sqlite3_free(error);
    sqlite3_close(handle);
    return rc == SQLITE_OK;
}

// The desktop's opener replaced by a script that writes each path it is given to a log.
class Opener {
public:
    Opener() {
        const QString script = bin.filePath("xdg-open");
        QFile file(script);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$VANTOREL_OPEN_LOG\"\n");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("VANTOREL_OPEN_LOG", log().toUtf8());
        qputenv("PATH", (bin.path() + ":" + qgetenv("PATH")).toUtf8());
    }
    QString log() const { return bin.filePath("opened.log"); }
    QStringList opened() const {
        QFile file(log());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    void clear() const { QFile::remove(log()); }

    QTemporaryDir bin;
};

// A real client on a fresh store. Processing is small and quick: 128×224 output, two workers.
class Client {
public:
    explicit Client(db::Settings extra = {}) {
        db::Settings settings{{"auto_check_update", "0"},
                              {"output_spec", "128x224"},
                              {"hw_accel", "none"},
                              {"concurrency", "2"}};
        for (const auto& [key, value] : extra)
            settings.set(key, value);
        store = std::make_unique<shell_test::Store>(settings);
        if (!extra.contains("output_dir"))
            db::save_settings({{"output_dir", output_root()}});
        app = std::make_unique<native::App>();
        QObject::connect(
            app->toast, &ui::Toast::shown, app.get(),
            [this](const QString& text, const QString& kind) { toasts << qMakePair(text, kind); });
        revealed = QTest::qWaitFor([this] { return app->root && app->root->isVisible(); }, 10000);
    }
    ~Client() {
        // No worker may write into the next test's store.
        pipeline::stop_all();
        pipeline::wait_idle(std::chrono::seconds(30));
        app.reset();
    }

    QString output_root() const { return QDir(store->path()).filePath("out"); }
    native::ProjectsPage* page() const {
        return qobject_cast<native::ProjectsPage*>(app->view->page("projects"));
    }
    // A folder under the data directory with `count` real one-second clips.
    QString clips(const QString& name, int count, const QString& ext = "mp4") const {
        const QString folder = QDir(store->path()).filePath(name);
        QDir().mkpath(folder);
        for (int i = 1; i <= count; ++i)
            test::make_clip(
                QDir(folder).filePath(QStringLiteral("第%1集.%2").arg(i, 2, 10, QChar('0')).arg(ext)), 1.0,
                "64x64");
        return folder;
    }
    QStringList toast_texts() const {
        QStringList out;
        for (const auto& t : toasts)
            out << t.first;
        return out;
    }

    std::unique_ptr<shell_test::Store> store;
    std::unique_ptr<native::App> app;
    QList<QPair<QString, QString>> toasts;
    bool revealed = false;
};

// A project row with the given columns written directly (status, stage, progress, counters,
// time), so tests set states the pipeline would take seconds to reach.
struct Row {
    QString name;
    QString licensor;
    QString status = "queue";
    double progress = 0;
    QString stage;
    int done = 0;
    int total = 0;
    QString updated = "2024-05-01 08:30:00";
    QString source = "/素材/源";
};

inline qint64 add_project(const Row& row) {
    const qint64 id = db::create_project(row.name, row.source, row.licensor, row.total);
    sql(QStringLiteral("UPDATE projects SET status='%1', progress=%2, current_stage='%3', done_episodes=%4, "
                       "updated_at='%5' WHERE id=%6")
            .arg(row.status)
            .arg(row.progress)
            .arg(row.stage)
            .arg(row.done)
            .arg(row.updated)
            .arg(id));
    return id;
}

inline QString cell(ui::Table* table, int row, int column) {
    QTreeWidgetItem* item = table->topLevelItem(row);
    return item ? item->text(column) : QStringLiteral("<no row %1>").arg(row);
}

inline QString row_text(ui::Table* table, const QString& iid, int column) {
    QTreeWidgetItem* item = table->item_by_iid(iid);
    return item ? item->text(column) : QStringLiteral("<no row %1>").arg(iid);
}

} // namespace projects_test
