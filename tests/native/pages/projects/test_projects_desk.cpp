// The projects page as a desk to work at, on a real client: headings that sort and an order that
// holds while the rows move, the status filter, statuses that say what they are, the split with the
// detail card, the files of a project not processed yet, the menus and the keys, and the lines and
// messages that no longer cover one another.

#include "tests/native/pages/projects/projects_page_helpers.h"

#include "app/db/licenses.h"
#include "app/pipeline/run_table.h"
#include "app/qc/report_page.h"
#include "app/rules/license_dates.h"
#include "app/rules/output_folder.h"
#include "native/shell/inbox_watch.h"
#include "native/shell/ui_state.h"

#include <QHeaderView>
#include <QMenu>
#include <QSplitter>
#include <QSplitterHandle>

using namespace native;
using namespace projects_test;
using ui::script::Answer;

namespace {

QStringList names(ui::TableView* t) {
    QStringList out;
    for (int i = 0; i < t->row_count(); ++i)
        out << t->cell(i, 0);
    return out;
}

void click_heading(ui::TableView* t, int column) {
    const QPoint at(t->header()->sectionViewportPosition(column) + 12, t->header()->height() / 2);
    QTest::mouseClick(t->header()->viewport(), Qt::LeftButton, {}, at);
}

ui::Combo* filter(QWidget* page) {
    return widget<ui::Combo>(page, "status_filter");
}

// Runs `open` and, once a menu shows, hands it to `use` (which must close it or choose).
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

void right_click(ui::TableView* t, int row) {
    const QPoint at = t->row_rect(row).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, t->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(t->viewport(), &event);
}

QAction* entry(QMenu* menu, const char* name) {
    return menu->findChild<QAction*>(name);
}

void choose(QMenu* menu, QAction* action) {
    menu->setActiveAction(action);
    QTest::keyClick(menu, Qt::Key_Return);
}

// A project whose episodes have the given statuses.
qint64 with_episodes(const Row& row, const QStringList& statuses) {
    const qint64 id = add_project(row);
    QStringList files;
    for (int i = 1; i <= statuses.size(); ++i)
        files << QStringLiteral("%1.mp4").arg(i);
    db::replace_episodes(id, files);
    for (int i = 1; i <= statuses.size(); ++i)
        db::update_episode(id, i, {{"status", statuses[i - 1]}});
    return id;
}

} // namespace

class TestProjectsDesk : public ProjectsPageTest {
    Q_OBJECT

private slots:
    // ---- sorting and the filter ---------------------------------------------------------------

    void a_chosen_order_holds_while_work_runs() {
        Client client;
        const qint64 c = add_project({"丙", "", "run", 30, "转码中", 0, 4, "2024-05-03 00:00:00"});
        const qint64 a = add_project({"甲", "", "queue", 0, "", 0, 4, "2024-05-02 00:00:00"});
        const qint64 b = add_project({"乙", "", "ready", 100, "", 4, 4, "2024-05-01 00:00:00"});
        ProjectsPage* page = client.page();
        page->refresh(true);
        ui::TableView* t = table(page);
        // The given order: most recently updated first.
        QCOMPARE(names(t), (QStringList{"丙", "甲", "乙"}));
        click_row(t, QString::number(b));
        QCOMPARE(selected(page), b);

        // 进度, ascending: as numbers.
        click_heading(t, 2);
        QCOMPARE(names(t), (QStringList{"甲", "丙", "乙"}));
        // Work runs: 甲 jumps to the top of the given order and moves on; the chosen order holds
        // by progress, and the selection stays on 乙 wherever it is.
        sql(QStringLiteral("UPDATE projects SET updated_at='2024-06-01 00:00:00', progress=10 WHERE id=%1")
                .arg(a));
        sql(QStringLiteral("UPDATE projects SET updated_at='2024-06-02 00:00:00', progress=35 WHERE id=%1")
                .arg(c));
        tick(page);
        QCOMPARE(names(t), (QStringList{"甲", "丙", "乙"}));
        QCOMPARE(t->selected_iid(), QString::number(b));
        QCOMPARE(selected(page), b);
        QCOMPARE(detail_title(page)->text(), QStringLiteral("乙"));
        // Descending, then the given order (now 丙, 甲, 乙 by their updates).
        click_heading(t, 2);
        QCOMPARE(names(t), (QStringList{"乙", "丙", "甲"}));
        click_heading(t, 2);
        QCOMPARE(names(t), (QStringList{"丙", "甲", "乙"}));
        QCOMPARE(t->selected_iid(), QString::number(b));
        // A forced refresh keeps the order chosen too.
        click_heading(t, 0);
        const QStringList by_name = names(t);
        page->refresh(true);
        QCOMPARE(names(t), by_name);
        QVERIFY(t->header()->isSortIndicatorShown());
    }

    void the_status_filter_lists_one_kind() {
        Client client;
        add_project({"处理", "", "run", 40, "第 1/2 集 · 转码中 10%", 0, 2});
        add_project({"暂停", "", "queue", 20, "已暂停", 0, 2});
        with_episodes({"失败", "", "queue", 50, "完成，1 集失败（第 2 集），可重试", 2, 2},
                      {"done", "failed"});
        add_project({"待发", "", "ready", 100, "转码完成，待发布", 2, 2});
        add_project({"已发", "", "pub", 100, "已交付发布", 2, 2});
        const qint64 timed = add_project({"定时", "", "queue", 0, "定时 22:00", 0, 2});
        sql(QStringLiteral("UPDATE projects SET start_at='2099-06-01 22:00' WHERE id=%1").arg(timed));
        add_project({"闲置", "", "queue", 0, "排队中，等待制作", 0, 2});
        ProjectsPage* page = client.page();
        page->refresh(true);
        QStringList labels;
        for (int i = 0; i < filter(page)->count(); ++i)
            labels << filter(page)->itemText(i);
        QCOMPARE(labels,
                 (QStringList{"全部", "处理中", "排队中", "已暂停", "有失败", "待发布", "已发布", "待开始"}));
        QCOMPARE(table(page)->row_count(), 7);
        const QList<QPair<QString, QStringList>> cases{
            {"处理中", {"处理"}}, {"排队中", {"定时"}}, {"已暂停", {"暂停"}}, {"有失败", {"失败"}},
            {"待发布", {"待发"}}, {"已发布", {"已发"}}, {"待开始", {"闲置"}},
        };
        for (const auto& [label, expected] : cases) {
            filter(page)->setCurrentText(label);
            QCOMPARE(names(table(page)), expected);
            QCOMPARE(selected(page), table(page)->iid_at(0).toLongLong());
        }
        // The statistics count what is listed; the search narrows within the filter.
        filter(page)->setCurrentText("已暂停");
        QCOMPARE(stats(page)->text(), QStringLiteral("共 1 个项目 · 处理中 0 · 待发布 0"));
        search(page)->setText("处理");
        QCOMPARE(table(page)->row_count(), 0);
        QVERIFY(empty_hint(page)->isVisible());
        filter(page)->setCurrentText("全部");
        QCOMPARE(names(table(page)), QStringList{"处理"});
    }

    // ---- statuses that say what they are ------------------------------------------------------

    void a_queued_project_shows_what_it_waits_for() {
        Client client;
        const qint64 paused = add_project({"暂停", "", "queue", 20, "已暂停", 1, 4, "2024-05-05 00:00:00"});
        const qint64 failed = with_episodes(
            {"失败", "", "queue", 50, "完成，1 集失败（第 2 集），可重试", 2, 2, "2024-05-04 00:00:00"},
            {"done", "failed"});
        const qint64 timed =
            add_project({"定时", "", "queue", 0, "定时 06-01 22:00", 0, 2, "2024-05-03 00:00:00"});
        sql(QStringLiteral("UPDATE projects SET start_at='2099-06-01 22:00' WHERE id=%1").arg(timed));
        const qint64 waiting =
            add_project({"排队", "", "queue", 0, "排队中，等待制作", 0, 2, "2024-05-02 00:00:00"});
        const qint64 idle =
            add_project({"闲置", "", "queue", 0, "排队中，等待制作", 0, 2, "2024-05-01 00:00:00"});
        // Held by this process's work queue, as a project waiting for a free worker is.
        QVERIFY(pipeline::run_table().add(waiting, false));
        auto release = qScopeGuard([waiting] { pipeline::run_table().remove(waiting); });
        ProjectsPage* page = client.page();
        page->refresh(true);
        const struct {
            qint64 id;
            QString text;
            const char* colour;
        } expected[] = {
            {paused, "已暂停", theme::WARN},
            {failed, "有失败", theme::ERR},
            {timed, "定时 2099-06-01 22:00", theme::ACCENT},
            {waiting, "排队中", theme::MUTED},
            {idle, "待开始", theme::MUTED},
        };
        for (const auto& e : expected) {
            const int row = table(page)->row_of(QString::number(e.id));
            QCOMPARE(table(page)->cell(row, 3), e.text);
            QCOMPARE(table(page)->text_colour(row, 3), QColor(e.colour));
            // The row keeps its stored status's tag and colour elsewhere.
            QCOMPARE(table(page)->tag_at(row), QStringLiteral("queue"));
            QCOMPARE(table(page)->text_colour(row, 0), QColor(theme::MUTED));
            table(page)->select_iid(QString::number(e.id));
            QCOMPARE(pill(page)->text(), e.text);
            QCOMPARE(pill(page)->color(), QString(e.colour));
            QCOMPARE(status_of(e.id), QStringLiteral("queue"));
        }
        // The queue lets go of it: the next poll says so without any change in the store.
        release.dismiss();
        pipeline::run_table().remove(waiting);
        tick(page);
        QCOMPARE(row_text(table(page), QString::number(waiting), 3), QStringLiteral("待开始"));
    }

    void nothing_selected_shows_no_empty_tag() {
        Client client;
        ProjectsPage* page = client.page();
        QVERIFY(!pill(page)->isVisible());
        const qint64 id = add_project({"一", "", "ready", 100, "", 1, 1});
        page->refresh(true);
        QCOMPARE(selected(page), id);
        QVERIFY(pill(page)->isVisible());
        QCOMPARE(pill(page)->text(), QStringLiteral("待发布"));
    }

    // ---- room for the episodes ----------------------------------------------------------------

    void the_split_gives_the_episodes_room_and_is_remembered() {
        Client client;
        const qint64 id = add_project({"长剧", "", "queue", 0, "", 0, 80});
        QStringList files;
        for (int i = 1; i <= 80; ++i)
            files << QStringLiteral("第%1集.mp4").arg(i);
        db::replace_episodes(id, files);
        client.app->root->resize(1600, 1000);
        ProjectsPage* page = client.page();
        page->refresh(true);
        auto* split = widget<QSplitter>(page, "split");
        QTRY_VERIFY(split->height() > 800);
        QWidget* card = page->findChild<QWidget*>("detail_card");
        // The window grew: the list took it, the detail kept its starting height.
        QCOMPARE(card->height(), ProjectsPage::DETAIL_HEIGHT);
        const int rows_before = episodes(page)->viewport()->height() / ui::TableView::ROW_HEIGHT;
        // The operator drags the handle up by 200.
        QSplitterHandle* handle = split->handle(1);
        const QPoint grip = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        QTest::mouseMove(handle, grip - QPoint(0, 200));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grip - QPoint(0, 200));
        QTRY_COMPARE(card->height(), ProjectsPage::DETAIL_HEIGHT + 200);
        // The episode table takes the height: about six rows more.
        const int rows_after = episodes(page)->viewport()->height() / ui::TableView::ROW_HEIGHT;
        QVERIFY2(rows_after >= rows_before + 5,
                 qPrintable(QStringLiteral("%1 → %2").arg(rows_before).arg(rows_after)));
        QCOMPARE(remembered_int(ProjectsPage::SPLIT_KEY, 0), ProjectsPage::DETAIL_HEIGHT + 200);
        // It cannot be dragged below its starting size.
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        QTest::mouseMove(handle, grip + QPoint(0, 600));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(0, 600));
        QTRY_COMPARE(card->height(), ProjectsPage::DETAIL_HEIGHT);

        // The next start takes the position the operator left.
        remember_int(ProjectsPage::SPLIT_KEY, ProjectsPage::DETAIL_HEIGHT + 80);
        client.app.reset();
        client.app = std::make_unique<native::App>();
        QTRY_VERIFY(client.app->root && client.app->root->isVisible());
        QTRY_COMPARE(client.page()->findChild<QWidget*>("detail_card")->height(),
                     ProjectsPage::DETAIL_HEIGHT + 80);
    }

    void a_project_not_processed_yet_lists_its_files() {
        Client client;
        const QString folder = client.clips("未处理", 3);
        test::write_file(QDir(folder).filePath("第10集.mp4"), "x");
        const qint64 id = db::create_project("未处理", folder, "", 4);
        ProjectsPage* page = client.page();
        page->refresh(true);
        QCOMPARE(selected(page), id);
        // The order the run will take them in (第10集 after 第03集), before any run.
        QCOMPARE(episodes(page)->row_count(), 4);
        QCOMPARE(
            (QStringList{cell(episodes(page), 0, 1), cell(episodes(page), 2, 1), cell(episodes(page), 3, 1)}),
            (QStringList{"第01集.mp4", "第03集.mp4", "第10集.mp4"}));
        QCOMPARE(cell(episodes(page), 3, 0), QStringLiteral("4"));
        QCOMPARE(cell(episodes(page), 0, 2), QStringLiteral("待处理"));
        auto* note = widget<QLabel>(page, "scan_note");
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), QStringLiteral("尚未处理：按处理顺序列出源目录中的 4 个视频文件"));
        // No episode row was made: the run makes them.
        QVERIFY(db::list_episodes(id).empty());
        // Polls do not read the folder again; 刷新 does.
        test::write_file(QDir(folder).filePath("第11集.mp4"), "x");
        tick(page);
        QCOMPARE(episodes(page)->row_count(), 4);
        press(page, "refresh");
        QCOMPARE(episodes(page)->row_count(), 5);
        // Once the run has made the rows, they are shown instead.
        db::replace_episodes(id, {"第01集.mp4"});
        tick(page);
        QCOMPARE(episodes(page)->row_count(), 1);
        QVERIFY(!note->isVisible());
    }

    // ---- menus, keys and the folder and report buttons -----------------------------------------

    void a_project_row_offers_what_its_buttons_do() {
        Client client;
        const qint64 ready = add_project({"待发", "青禾影业", "ready", 100, "", 2, 2, "2024-05-02 00:00:00"});
        const qint64 running = add_project({"处理", "", "run", 20, "", 0, 2, "2024-05-03 00:00:00"});
        ProjectsPage* page = client.page();
        page->refresh(true);
        QCOMPARE(selected(page), running);
        // The menu acts on the row it is opened on: that row is selected first.
        const int row = table(page)->row_of(QString::number(ready));
        QVERIFY(with_menu([&] { right_click(table(page), row); },
                          [&](QMenu* menu) {
                              QStringList texts;
                              for (QAction* a : menu->actions())
                                  if (!a->isSeparator())
                                      texts << a->text();
                              QCOMPARE(texts, (QStringList{"开始处理", "暂停处理", "重试失败分集",
                                                           "定时开始…", "打开项目目录", "打开质检报告",
                                                           "生成交付资料", "发布", "删除"}));
                              for (const auto& [name, button_name] : {std::pair{"menu_start", "start"},
                                                                      {"menu_stop", "stop"},
                                                                      {"menu_retry", "retry"},
                                                                      {"menu_schedule", "schedule"},
                                                                      {"menu_open_folder", "open_folder"},
                                                                      {"menu_open_report", "open_report"},
                                                                      {"menu_docs", "docs"},
                                                                      {"menu_publish", "publish"},
                                                                      {"menu_delete", "delete"}})
                                  QCOMPARE(entry(menu, name)->isEnabled(),
                                           button(page, button_name)->isEnabled());
                              QVERIFY(entry(menu, "menu_publish")->isEnabled());
                              QVERIFY(!entry(menu, "menu_stop")->isEnabled());
                              ui::script::answer(Answer::cancel);
                              choose(menu, entry(menu, "menu_publish"));
                          }));
        QCOMPARE(selected(page), ready);
        QCOMPARE(titles("confirm"), QStringList{"发布交付"});
        QCOMPARE(status_of(ready), QStringLiteral("ready"));
        // Delete through the menu asks as the button does.
        QVERIFY(with_menu([&] { right_click(table(page), table(page)->row_of(QString::number(ready))); },
                          [&](QMenu* menu) {
                              ui::script::answer(Answer::ok);
                              choose(menu, entry(menu, "menu_delete"));
                          }));
        QCOMPARE(titles("confirm").last(), QStringLiteral("删除项目"));
        QCOMPARE(status_of(ready), QStringLiteral("deleted"));
    }

    void keys_reach_the_actions() {
        Client client;
        const qint64 id = add_project({"键盘", "", "ready", 100, "", 1, 1});
        ProjectsPage* page = client.page();
        page->refresh(true);
        QVERIFY(QTest::qWaitForWindowActive(client.app->root));
        // Every key is told in its button's tooltip.
        QVERIFY(button(page, "new_project")->toolTip().contains("Ctrl+N"));
        QVERIFY(button(page, "refresh")->toolTip().contains("F5"));
        QVERIFY(button(page, "delete")->toolTip().contains("Delete"));
        QVERIFY(button(page, "open_folder")->toolTip().contains("Enter"));
        QVERIFY(search(page)->toolTip().contains("Ctrl+F"));

        QTest::keyClick(client.app->root, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(search(page)->hasFocus());
        // F5 reads the store again at once.
        db::update_project(id, {{"progress", 55.0}});
        QTest::keyClick(client.app->root, Qt::Key_F5);
        QCOMPARE(cell(table(page), 0, 2), QStringLiteral("55%"));
        // Delete in the search box is the search box's; on the list it deletes, behind the question.
        search(page)->setText("键");
        QTest::keyClick(search(page), Qt::Key_Home);
        QTest::keyClick(search(page), Qt::Key_Delete);
        QCOMPARE(search(page)->text(), QString());
        QVERIFY(ui::script::shown().empty());
        table(page)->setFocus(Qt::TabFocusReason);
        ui::script::answer(Answer::cancel);
        QTest::keyClick(table(page), Qt::Key_Delete);
        QCOMPARE(titles("confirm"), QStringList{"删除项目"});
        QCOMPARE(status_of(id), QStringLiteral("ready"));
        // Enter opens the project's output folder.
        const QString out = rules::project_output_dir(client.output_root(), "键盘");
        QDir().mkpath(out);
        QTest::keyClick(table(page), Qt::Key_Return);
        QCOMPARE(opener->opened(), QStringList{out});
        // Ctrl+N opens the new-project dialog.
        bool opened = false;
        ui::script::on_open([&](ui::Dialog& d) {
            opened = qobject_cast<ProjectDialog*>(&d) != nullptr;
            d.reject();
        });
        QTest::keyClick(client.app->root, Qt::Key_N, Qt::ControlModifier);
        QVERIFY(opened);
    }

    void the_folder_and_report_buttons() {
        Client client;
        const qint64 id = add_project({"报告", "", "ready", 100, "", 1, 1});
        ProjectsPage* page = client.page();
        page->refresh(true);
        QVERIFY(button(page, "open_folder")->isEnabled());
        QVERIFY(!button(page, "open_report")->isEnabled()); // no report yet
        const QString out = rules::project_output_dir(client.output_root(), "报告");
        QDir().mkpath(out);
        const QString report = QDir(out).filePath(QString::fromUtf8(qc::REPORT_FILE_NAME));
        test::write_file(report, "<html></html>");
        db::update_project(id, {{"current_stage", "转码完成，待发布"}});
        tick(page);
        QVERIFY(button(page, "open_report")->isEnabled());
        press(page, "open_report");
        QCOMPARE(opener->opened(), QStringList{report});
        press(page, "open_folder");
        QCOMPARE(opener->opened().last(), out);

        // A desktop that cannot open it: said in an alert naming the path.
        opener->set_succeeds(false);
        ui::script::answer(Answer::ok);
        press(page, "open_report");
        QCOMPARE(titles("alert"), QStringList{"无法打开"});
        QVERIFY(last_shown("无法打开")->message.contains(QDir::toNativeSeparators(report)));
    }

    void an_episode_row_opens_its_file_its_folder_and_its_log() {
        Client client;
        const QString name = QStringLiteral("分集菜单");
        const qint64 id = with_episodes({name, "", "queue", 50, "", 1, 2}, {"done", "pending"});
        db::update_project(id, {{"source_dir", QStringLiteral("/素材/分集菜单")}});
        const QString out = rules::project_output_dir(client.output_root(), name);
        QDir().mkpath(out);
        test::write_file(QDir(out).filePath("1.mp4"), "mp4");
        ProjectsPage* page = client.page();
        page->refresh(true);
        QVERIFY(with_menu([&] { right_click(episodes(page), 0); },
                          [&](QMenu* menu) {
                              QVERIFY(entry(menu, "open_file")->isEnabled());
                              QVERIFY(entry(menu, "open_folder")->isEnabled());
                              QVERIFY(!entry(menu, "open_log")->isEnabled());
                              choose(menu, entry(menu, "open_file"));
                          }));
        QCOMPARE(opener->opened(), QStringList{QDir(out).filePath("1.mp4")});
        QVERIFY(with_menu([&] { right_click(episodes(page), 0); },
                          [&](QMenu* menu) { choose(menu, entry(menu, "open_folder")); }));
        QCOMPARE(opener->opened().last(), QFileInfo(QDir(out).filePath("1.mp4")).absolutePath());
        // An episode not delivered, whose source is not there either: nothing to open.
        QVERIFY(with_menu([&] { right_click(episodes(page), 1); },
                          [&](QMenu* menu) {
                              QVERIFY(!entry(menu, "open_file")->isEnabled());
                              menu->close();
                          }));
    }

    // ---- nothing covers anything ---------------------------------------------------------------

    void the_lines_never_overlap_down_to_the_minimum_window() {
        QTemporaryDir drop;
        Client client({{"inbox_dir", drop.path()}});
        db::create_license(
            {.name = "将到期", .end_date = rules::license_date_text(rules::local_day().addDays(3))});
        ProjectsPage* page = client.page();
        client.app->view->navigate("companies");
        client.app->view->navigate("projects");
        auto* licence = widget<QLabel>(page, "license_reminder");
        auto* inbox = widget<QLabel>(page, "inbox_line");
        QVERIFY(licence->isVisible());
        // The inbox's last word, as long as it gets.
        QMetaObject::invokeMethod(
            client.app->inbox, "line_changed",
            Q_ARG(QString, QStringLiteral("收件箱：新建 12 个项目 · 跳过 3 个 · 失败 1 个（目录不可读）")));
        QVERIFY(inbox->isVisible());
        // The window's own minimum is 1120 × 720 (a small screen makes it smaller still).
        for (const QSize size : {QSize(1600, 1000), QSize(1280, 820), QSize(1120, 720)}) {
            client.app->root->resize(size);
            QTRY_COMPARE(client.app->root->size(), size);
            QCoreApplication::processEvents();
            const auto place = [page](QWidget* w) { return QRect(w->mapTo(page, QPoint(0, 0)), w->size()); };
            const QList<QWidget*> parts{search(page),
                                        filter(page),
                                        licence,
                                        inbox,
                                        stats(page),
                                        button(page, "refresh"),
                                        button(page, "new_project")};
            for (int i = 0; i < parts.size(); ++i)
                for (int j = i + 1; j < parts.size(); ++j)
                    QVERIFY2(!place(parts[i]).intersects(place(parts[j])),
                             qPrintable(QStringLiteral("%1 over %2 at %3×%4")
                                            .arg(parts[i]->objectName(), parts[j]->objectName())
                                            .arg(size.width())
                                            .arg(size.height())));
            // Each stays inside the page.
            for (QWidget* part : parts)
                QVERIFY(page->rect().contains(place(part)));
        }
    }
};

QTEST_MAIN(TestProjectsDesk)
#include "test_projects_desk.moc"
