// What the projects page tells about a run beyond its stage: why an episode failed, the log of
// an episode, the finish estimate, and the notice when a run ends behind another window. A real
// client on a real store; the desktop's "open" and its notifications are recorded through the
// kit's seams.

#include "tests/native/pages/projects/projects_page_helpers.h"

#include "app/pipeline/episode_log.h"
#include "app/pipeline/run_progress.h"
#include "app/rules/output_folder.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>

using namespace native;
using namespace projects_test;

namespace {

// What the page handed to the desktop's notifications.
struct Shown {
    QString title;
    QString text;
    std::function<void()> clicked;
};

class Notices {
public:
    Notices() {
        ui::set_notifier([this](const QString& title, const QString& text, std::function<void()> clicked) {
            shown.push_back({title, text, std::move(clicked)});
            return true;
        });
    }
    ~Notices() { ui::set_notifier({}); }
    std::vector<Shown> shown;
};

qint64 project(const QString& name, const QString& status, int total, const QString& updated = {}) {
    Row row;
    row.name = name;
    row.status = status;
    row.total = total;
    if (!updated.isEmpty())
        row.updated = updated;
    return add_project(row);
}

qint64 project_with_episodes(const QString& name, int count, const QString& status = "queue") {
    const qint64 id = project(name, status, count);
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names << QStringLiteral("第%1集.mp4").arg(i, 2, 10, QChar('0'));
    db::replace_episodes(id, names);
    return id;
}

void fail(qint64 id, int idx, const QString& reason) {
    db::Fields fields{{"status", "failed"}, {"stage", QStringLiteral("转码失败")}};
    if (!reason.isEmpty())
        fields.push_back({"error", reason});
    db::update_episode(id, idx, fields);
}

// Raises the episode menu with `open` and hands it to `use` once it shows (`use` closes it or
// picks an action); false when no menu showed.
bool with_menu(const std::function<void()>& open, const std::function<void(QMenu*)>& use) {
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            poll.stop();
            seen = true;
            use(menu);
        }
    });
    poll.start();
    open();
    return seen;
}

QAction* open_log_action(QMenu* menu) {
    return menu->findChild<QAction*>("open_log");
}

void choose(QMenu* menu, QAction* action) {
    menu->setActiveAction(action);
    QTest::keyClick(menu, Qt::Key_Return);
}

void right_click(ui::TableView* table, int row) {
    QWidget* viewport = table->viewport();
    const QPoint at = table->row_rect(row).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QCoreApplication::sendEvent(viewport, &event);
}

} // namespace

class TestRunFeedback : public ProjectsPageTest {
    Q_OBJECT

private slots:
    void a_failed_episode_says_why() {
        Client client;
        const qint64 id = project_with_episodes(QStringLiteral("破损"), 5);
        const QString unreadable = QStringLiteral("源文件无法读取或已损坏");
        fail(id, 3, unreadable);
        ProjectsPage* page = client.page();
        page->refresh(true);
        QCOMPARE(selected(page), id);
        ui::TableView* rows = episodes(page);
        QLabel* failures = widget<QLabel>(page, "failures");
        for (int column = 0; column < 5; ++column)
            QCOMPARE(rows->tip(2, column), unreadable);
        QCOMPARE(rows->tip(1, 2), QString());
        QVERIFY(failures->isVisible());
        QCOMPARE(failures->text(), QStringLiteral("第 3 集：源文件无法读取或已损坏"));

        // More failures, one without a stored reason: the first two and how many more.
        fail(id, 1, QStringLiteral("磁盘空间不足"));
        fail(id, 5, {});
        tick(page);
        QCOMPARE(failures->text(),
                 QStringLiteral("第 1 集：磁盘空间不足；第 3 集：源文件无法读取或已损坏；另有 1 集失败"));
        QCOMPARE(failures->toolTip(),
                 QStringLiteral("第 1 集：磁盘空间不足\n第 3 集：源文件无法读取或已损坏\n"
                                "第 5 集：转码失败"));
        QCOMPARE(rows->tip(4, 3), QStringLiteral("转码失败"));

        // Retried and done: no reason is left anywhere.
        sql(QStringLiteral("UPDATE episodes SET status='done', stage='完成', error=NULL WHERE project_id=%1")
                .arg(id));
        tick(page);
        QVERIFY(!failures->isVisible());
        QCOMPARE(rows->tip(2, 2), QString());
    }

    void the_episode_menu_opens_its_log() {
        Client client;
        const QString name = QStringLiteral("日志剧");
        const qint64 id = project_with_episodes(name, 3);
        const QString out = rules::project_output_dir(client.output_root(), name);
        const QString log = pipeline::episode_log_for(out, QStringLiteral("第02集.mp4"));
        QVERIFY(QDir().mkpath(QFileInfo(log).path()));
        QFile file(log);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Error opening input file\n");
        file.close();
        ProjectsPage* page = client.page();
        page->refresh(true);
        QCOMPARE(selected(page), id);
        ui::TableView* rows = episodes(page);

        // No log for episode 1: the action is there but off.
        QVERIFY(with_menu([&] { right_click(rows, 0); },
                          [](QMenu* menu) {
                              QVERIFY(open_log_action(menu));
                              QCOMPARE(open_log_action(menu)->text(), QStringLiteral("打开日志"));
                              QVERIFY(!open_log_action(menu)->isEnabled());
                              menu->close();
                          }));
        QVERIFY(opener->opened().isEmpty());

        // Episode 2 has one: chosen, it goes to the desktop.
        QVERIFY(with_menu([&] { right_click(rows, 1); },
                          [](QMenu* menu) {
                              QVERIFY(open_log_action(menu)->isEnabled());
                              choose(menu, open_log_action(menu));
                          }));
        QCOMPARE(opener->opened(), QStringList{QFileInfo(log).absoluteFilePath()});

        // From the keyboard (the menu key, Shift+F10): the current row's menu.
        rows->setCurrentIndex(rows->view_index(1));
        opener->clear();
        QVERIFY(with_menu(
            [&] {
                QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(), QPoint());
                QCoreApplication::sendEvent(rows, &key);
            },
            [](QMenu* menu) { choose(menu, open_log_action(menu)); }));
        QCOMPARE(opener->opened().size(), 1);
        rows->setCurrentIndex(rows->view_index(2));
        QVERIFY(with_menu([&] { QTest::keyClick(rows, Qt::Key_F10, Qt::ShiftModifier); },
                          [](QMenu* menu) {
                              QVERIFY(!open_log_action(menu)->isEnabled());
                              menu->close();
                          }));
        QCOMPARE(opener->opened().size(), 1);
    }

    void the_estimate_shows_while_the_project_runs_here() {
        Client client;
        const qint64 id = project_with_episodes(QStringLiteral("估算"), 3, "run");
        ProjectsPage* page = client.page();
        page->refresh(true);
        QLabel* estimate = widget<QLabel>(page, "estimate");
        QVERIFY(!estimate->isVisible()); // running elsewhere (as far as this process knows)
        {
            pipeline::RunProgress progress(id, 3);
            tick(page);
            QVERIFY(estimate->isVisible());
            QCOMPARE(estimate->text(), *pipeline::finish_text(id));
            QCOMPARE(estimate->text(), QStringLiteral("正在估算"));
        }
        tick(page);
        QVERIFY(!estimate->isVisible());
    }

    void a_run_ending_behind_another_window_is_announced() {
        Notices notices;
        Client client;
        const qint64 done = project(QStringLiteral("青山"), "run", 2);
        const qint64 other = project(QStringLiteral("远水"), "queue", 2, "2024-04-01 08:30:00");
        ProjectsPage* page = client.page();
        page->refresh(true);

        // Another window in front, the user on another page: the hidden page still watches the run.
        QWidget elsewhere;
        elsewhere.show();
        elsewhere.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
        client.app->view->navigate("notice");
        QVERIFY(!page->isVisible());
        sql(QStringLiteral("UPDATE projects SET status='ready', current_stage='转码完成，待发布' WHERE id=%1")
                .arg(done));
        tick(page);
        QCOMPARE(notices.shown.size(), size_t(1));
        QCOMPARE(notices.shown[0].title, QStringLiteral("青禾映坊"));
        QCOMPARE(notices.shown[0].text, QStringLiteral("「青山」转码完成，待发布"));
        tick(page);
        QCOMPARE(notices.shown.size(), size_t(1));

        // Clicked: the window in front, the projects page shown, that project selected.
        client.app->view->navigate("projects");
        QCOMPARE(selected(page), done); // the selection survived the page's absence
        table(page)->select_iid(QString::number(other));
        QCOMPARE(detail_title(page)->text(), QStringLiteral("远水"));
        QCOMPARE(selected(page), other);
        client.app->view->navigate("notice");
        notices.shown[0].clicked();
        QCOMPARE(client.app->view->current(), QStringLiteral("projects"));
        QCOMPARE(selected(page), done);
        QCOMPARE(detail_title(page)->text(), QStringLiteral("青山"));
        QVERIFY(QTest::qWaitForWindowActive(client.app->root));
    }
};

QTEST_MAIN(TestRunFeedback)
#include "test_run_feedback.moc"
