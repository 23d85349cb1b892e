#pragma once

// What the projects page tests share: a real client (App, main view, projects page) on a fresh
// store with a quiet update check, an output folder of its own, tiny real clips, direct SQL for
// rows the store's API would stamp, and a stand-in for the desktop's "open" command.

#include "tests/native/pages/page_client.h"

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
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <algorithm>

namespace projects_test {

using page_test::sql;

// What the page hands to the desktop to open, recorded through the kit's seam.
class Opener {
public:
    Opener() { set_succeeds(true); }
    ~Opener() { ui::set_opener({}); }
    QStringList opened() const { return opened_; }
    // Forgets what was opened; the desktop opens everything again.
    void clear() {
        opened_.clear();
        set_succeeds(true);
    }
    // A desktop that cannot open what it is given (no handler, a path gone meanwhile).
    void set_succeeds(bool succeeds) {
        ui::set_opener([this](const QUrl& url) { opened_ << url.toLocalFile(); }, succeeds);
    }

private:
    QStringList opened_;
};

// A real client on a fresh store. Processing is small and quick: 128×224 output, two workers,
// an output folder inside the store's folder unless the test names one.
class Client : public page_test::Client {
public:
    explicit Client(db::Settings extra = {})
        : page_test::Client(with_quick_processing(extra),
                            [own_output = !extra.contains("output_dir")](page_test::Client& client) {
                                if (own_output)
                                    db::save_settings({{"output_dir", output_root_of(client)}});
                            }) {}

    QString output_root() const { return output_root_of(*this); }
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

private:
    static db::Settings with_quick_processing(const db::Settings& extra) {
        db::Settings settings{{"output_spec", "128x224"}, {"hw_accel", "none"}, {"concurrency", "2"}};
        for (const auto& [key, value] : extra)
            settings.set(key, value);
        return settings;
    }
    static QString output_root_of(const page_test::Client& client) {
        return QDir(client.store->path()).filePath("out");
    }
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

// The page's widgets, found by their object names as a user's tools find them.
template <class W> W* widget(QWidget* page, const char* name) {
    W* found = page->findChild<W*>(name);
    if (!found)
        qWarning("no widget named %s", name);
    return found;
}
inline ui::TableView* table(QWidget* page) {
    return widget<ui::TableView>(page, "projects");
}
inline ui::TableView* episodes(QWidget* page) {
    return widget<ui::TableView>(page, "episodes");
}
inline QLineEdit* search(QWidget* page) {
    return widget<QLineEdit>(page, "search");
}
inline QLabel* stats(QWidget* page) {
    return widget<QLabel>(page, "stats");
}
inline QLabel* detail_title(QWidget* page) {
    return widget<QLabel>(page, "detail_title");
}
inline ui::Pill* pill(QWidget* page) {
    return widget<ui::Pill>(page, "status_pill");
}
inline QLabel* source_label(QWidget* page) {
    return widget<QLabel>(page, "source");
}
inline QLabel* empty_hint(QWidget* page) {
    return widget<QLabel>(page, "empty_hint");
}
inline QProgressBar* progress_bar(QWidget* page) {
    return widget<QProgressBar>(page, "progress");
}
inline QLabel* stage_label(QWidget* page) {
    return widget<QLabel>(page, "stage");
}
inline QPushButton* button(QWidget* page, const char* name) {
    return widget<QPushButton>(page, name);
}

// The new-project dialog's controls.
inline QLineEdit* name_entry(QWidget* dialog) {
    return widget<QLineEdit>(dialog, "name");
}
inline QLineEdit* folder_entry(QWidget* dialog) {
    return widget<QLineEdit>(dialog, "folder");
}
inline ui::Combo* licensor_box(QWidget* dialog) {
    return widget<ui::Combo>(dialog, "licensor");
}
inline QLabel* preview_label(QWidget* dialog) {
    return widget<QLabel>(dialog, "preview");
}

// The project the page has selected: the selected row of its project table.
inline std::optional<qint64> selected(QWidget* page) {
    const QString iid = table(page)->selected_iid();
    if (iid.isEmpty())
        return std::nullopt;
    return iid.toLongLong();
}

// Presses a button of the page as the user does (a disabled button ignores it).
inline void press(QWidget* page, const char* name) {
    QTest::mouseClick(button(page, name), Qt::LeftButton);
}

// One poll of the page, started now and waited for. A poll already out is let finish first,
// so that this one reads the store as it is now.
inline void tick(native::ProjectsPage* page) {
    QTRY_VERIFY(!page->polling());
    page->poll_now();
    QTRY_VERIFY(!page->polling());
}

inline QString cell(ui::TableView* table, int row, int column) {
    return row < table->row_count() ? table->cell(row, column) : QStringLiteral("<no row %1>").arg(row);
}

inline QString row_text(ui::TableView* table, const QString& iid, int column) {
    const int row = table->row_of(iid);
    return row >= 0 ? table->cell(row, column) : QStringLiteral("<no row %1>").arg(iid);
}

// What a table's model told its view since it was watched: the rows whose cells changed, and
// how often rows came, went or moved (or everything was reset).
class Redraws {
public:
    explicit Redraws(ui::TableView* table) {
        ui::RowModel* model = table->rows();
        QObject::connect(model, &QAbstractItemModel::dataChanged, &guard_,
                         [this](const QModelIndex& from, const QModelIndex& to) {
                             for (int r = from.row(); r <= to.row(); ++r)
                                 changed_ << r;
                         });
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            QObject::connect(model, signal, &guard_, [this] { ++structure; });
        QObject::connect(model, &QAbstractItemModel::layoutChanged, &guard_, [this] { ++structure; });
        QObject::connect(model, &QAbstractItemModel::modelReset, &guard_, [this] { ++structure; });
    }
    // Rows changed in place, each once, in order.
    QList<int> rows_changed() const {
        QList<int> rows = QList<int>(changed_.begin(), changed_.end());
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    int count() const { return int(changed_.size()) + structure; }
    void clear() {
        changed_.clear();
        structure = 0;
    }
    int structure = 0;

private:
    QSet<int> changed_;
    QObject guard_;
};

} // namespace projects_test

namespace native {

// The one way into the projects page's inner workings, for what no user can do on cue: hand it
// a poll's outcome or a generation's outcome at a chosen moment, and see whether a generation
// is out.
class ProjectsPageProbe {
public:
    static void deliver_poll(ProjectsPage* page, const ProjectPoller::Reading& reading, quint64 generation) {
        page->poll_done(reading, generation);
    }
    static void deliver_docs(ProjectsPage* page, bool ok, const docs::Result& result, const QString& error) {
        page->docs_done(ok, result, error);
    }
    static bool generating(const ProjectsPage* page) { return page->generating_; }
    // The retry action itself, for a state in which its button is off (nothing failed).
    static void retry(ProjectsPage* page) { page->retry(); }
    // A double click on the project list where no row is (nothing selected).
    static void open_output(ProjectsPage* page, bool for_project) { page->open_output(for_project); }
};

} // namespace native
