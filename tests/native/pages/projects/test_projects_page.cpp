// The projects page on a real client: what it shows (rows, tags, statistics, the detail and its
// buttons), search and selection, and how it polls the store and redraws only what changed.

#include "tests/native/pages/projects/projects_page_helpers.h"

#include "app/db/companies.h"
#include "app/db/status.h"
#include "app/docs/document_set.h"
#include "native/shell/inbox_watch.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QScrollBar>

using namespace native;
using namespace projects_test;
using ui::script::Answer;

class TestProjectsPage : public ProjectsPageTest {
    Q_OBJECT

private slots:
    // ---- what the page shows -----------------------------------------------------------------

    void empty_store() {
        Client client;
        QVERIFY(client.revealed);
        ProjectsPage* page = client.page();
        QVERIFY(page);
        QCOMPARE(client.app->view->current(), QStringLiteral("projects"));
        QCOMPARE(table(page)->row_count(), 0);
        QCOMPARE(stats(page)->text(), QStringLiteral("共 0 个项目 · 处理中 0 · 待发布 0"));
        QVERIFY(empty_hint(page)->isVisible());
        QCOMPARE(empty_hint(page)->text(),
                 QStringLiteral("还没有项目。点击右上角「＋ 新建项目」，选择短剧素材目录即可开始。"));
        QVERIFY(!selected(page));
        QCOMPARE(detail_title(page)->text(), QStringLiteral("项目详情"));
        QCOMPARE(stage_label(page)->text(), QStringLiteral("选择项目后可执行操作"));
        QCOMPARE(pill(page)->text(), QString());
        QCOMPARE(pill(page)->fg(), QString(theme::SOFT));
        QCOMPARE(pill(page)->color(), QString(theme::MUTED));
        QCOMPARE(source_label(page)->text(), QString());
        QCOMPARE(progress_bar(page)->value(), 0);
        QCOMPARE(episodes(page)->row_count(), 0);
        QCOMPARE(enabled(page), (Enabled{false, false, false, false, false, false}));
        // The actions do nothing without a project, and open no dialog (strict mode would say).
        press(page, "start");
        press(page, "stop");
        press(page, "retry");
        press(page, "docs");
        press(page, "publish");
        press(page, "delete");
        QVERIFY(!ProjectsPageProbe::generating(page));
        QVERIFY(client.toasts.isEmpty());
        QVERIFY(ui::script::shown().empty());
    }

    void inbox_line_tells_what_the_inbox_did() {
        {
            Client off;
            QLabel* line = off.page()->findChild<QLabel*>("inbox_line");
            QVERIFY(line);
            off.app->inbox->scan_now();
            QTRY_COMPARE(ui::detached_running(), 0);
            QVERIFY(line->isHidden()); // no inbox, no line
        }
        QTemporaryDir drop;
        // Without a filing number the series would wait for one (tested with the hold itself).
        Client client(
            {{"inbox_dir", drop.path()}, {"inbox_settle_seconds", "1"}, {"inbox_hold_without_filing", "0"}});
        QLabel* line = client.page()->findChild<QLabel*>("inbox_line");
        QVERIFY(line);
        QDir().mkpath(drop.filePath("剧A"));
        test::make_clip(drop.filePath("剧A/第1集.mp4"), 1.0, "64x64");
        QDir().mkpath(drop.filePath("空的"));
        // The client's own timer scans; the series is taken once it held still for a second.
        QTRY_COMPARE_WITH_TIMEOUT(line->text(), QStringLiteral("收件箱：新建 1 个项目 · 跳过 1 个"), 30000);
        QVERIFY(!line->isHidden());
        // Queued on the client's pool, and processed there.
        QTRY_VERIFY_WITH_TIMEOUT(
            [] {
                const auto projects = db::list_projects();
                return projects.size() == 1 && projects[0].name == QStringLiteral("剧A") &&
                       projects[0].status == status::Project::ready;
            }(),
            60000);
    }

    void layout_and_columns() {
        Client client;
        ProjectsPage* page = client.page();
        QCOMPARE(search(page)->placeholderText(), QStringLiteral("搜索项目名称 / 授权方"));
        QCOMPARE(search(page)->width(), 260);
        QCOMPARE(button(page, "new_project")->text(), QStringLiteral("＋ 新建项目"));
        QCOMPARE(button(page, "new_project")->size(), QSize(118, 36));
        QCOMPARE(button(page, "open_output")->text(), QStringLiteral("打开输出目录"));
        QCOMPARE(button(page, "refresh")->text(), QStringLiteral("刷新"));
        // Toolbar order from the right edge: create, open output, refresh; search at the left.
        QVERIFY(button(page, "new_project")->x() > button(page, "open_output")->x());
        QVERIFY(button(page, "open_output")->x() > button(page, "refresh")->x());
        QVERIFY(button(page, "refresh")->x() > search(page)->x());
        QCOMPARE(page->findChild<QWidget*>("toolbar")->height(), 58);
        QCOMPARE(page->findChild<QWidget*>("detail_card")->height(), 300);
        QCOMPARE(page->findChild<QWidget*>("actions_panel")->width(), 252);
        QCOMPARE(progress_bar(page)->height(), 6);
        for (QPushButton* b :
             {button(page, "start"), button(page, "stop"), button(page, "retry"), button(page, "docs")})
            QCOMPARE(b->size(), QSize(200, 32));
        QCOMPARE(button(page, "publish")->size(), QSize(96, 32));
        QCOMPARE(button(page, "delete")->size(), QSize(96, 32));
        QVERIFY(button(page, "publish")->x() < button(page, "delete")->x());

        const QStringList heads{"项目名称", "授权方", "进度", "状态", "当前阶段", "更新时间"};
        const QList<int> widths{210, 156, 80, 80, 218, 132};
        const QList<bool> centred{false, false, true, true, false, true};
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(table(page)->heading(i), heads[i]);
            QCOMPARE(table(page)->start_width(i), widths[i]);
            QCOMPARE(bool(int(table(page)->heading_alignment(i)) & Qt::AlignHCenter), centred[i]);
            if (i > 0)
                QCOMPARE(table(page)->header()->sectionSize(i), widths[i]);
        }
        QCOMPARE(table(page)->visible_rows(), 7);
        QCOMPARE(table(page)->selectionMode(), QAbstractItemView::SingleSelection);
        const QStringList ep_heads{"集", "源文件", "状态", "阶段", "时长", "字幕"};
        const QList<int> ep_widths{44, 250, 76, 130, 66, 52};
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(episodes(page)->heading(i), ep_heads[i]);
            QCOMPARE(episodes(page)->start_width(i), ep_widths[i]);
        }
        QCOMPARE(episodes(page)->visible_rows(), 5);
    }

    void rows_tags_and_statistics() {
        Client client;
        const qint64 a = add_project(
            {"甲", "青禾影业", "run", 12.5, "第 1/8 集 · 转码中 50%", 0, 8, "2024-05-03 09:15:42"});
        const qint64 b =
            add_project({"乙", "", "ready", 100, "转码完成，待发布", 4, 4, "2024-05-02 10:00:00"});
        const qint64 c = add_project({"丙", "", "pub", 99.5, "已交付发布", 4, 4, "2024-05-01 08:30:00"});
        const qint64 d = add_project({"丁", "", "queue", 0, "", 0, 0, "2024-04-30 23:59:59"});
        const qint64 gone = add_project({"戊", "", "deleted", 0, "", 0, 0, "2024-05-09 00:00:00"});
        ProjectsPage* page = client.page();
        page->refresh(true);
        ui::TableView* t = table(page);
        QCOMPARE(t->row_count(), 4);
        // Most recently updated first; deleted projects are not listed.
        QCOMPARE(t->iid_at(0), QString::number(a));
        QCOMPARE(t->iid_at(3), QString::number(d));
        QVERIFY(!t->has_iid(QString::number(gone)));
        QCOMPARE(cell(t, 0, 0), QStringLiteral("甲"));
        QCOMPARE(cell(t, 0, 1), QStringLiteral("青禾影业"));
        QCOMPARE(cell(t, 0, 2), QStringLiteral("12%"));
        QCOMPARE(cell(t, 0, 3), QStringLiteral("处理中"));
        QCOMPARE(cell(t, 0, 4), QStringLiteral("第 1/8 集 · 转码中 50%"));
        QCOMPARE(cell(t, 0, 5), QStringLiteral("05-03 09:15"));
        QCOMPARE(cell(t, 1, 1), QStringLiteral("—"));
        QCOMPARE(cell(t, 1, 3), QStringLiteral("待发布"));
        QCOMPARE(cell(t, 2, 2), QStringLiteral("100%"));
        QCOMPARE(cell(t, 2, 3), QStringLiteral("已发布"));
        QCOMPARE(cell(t, 3, 4), QStringLiteral("—"));
        // Tags colour the text by status.
        const QList<QPair<qint64, const char*>> colours{
            {a, theme::ACCENT}, {b, theme::WARN}, {c, theme::OK}, {d, theme::MUTED}};
        for (const auto& [id, colour] : colours) {
            const int row = t->row_of(QString::number(id));
            QCOMPARE(t->tag_at(row), status_of(id));
            for (int col = 0; col < 6; ++col)
                QCOMPARE(t->text_colour(row, col), QColor(colour));
        }
        QCOMPARE(stats(page)->text(), QStringLiteral("共 4 个项目 · 处理中 1 · 待发布 1"));
        QVERIFY(!empty_hint(page)->isVisible());
        // The first row is selected and its detail shown.
        QCOMPARE(selected(page), a);
        QCOMPARE(t->selected_iid(), QString::number(a));
        QCOMPARE(detail_title(page)->text(), QStringLiteral("甲"));
    }

    void detail_of_the_selected_project() {
        Client client;
        const QString forty = QStringLiteral("/srv/") + QString(35, 'a');
        const QString forty_one = QStringLiteral("/srv/素材/") + QString(33, 'b');
        QCOMPARE(forty.size(), 40);
        QCOMPARE(forty_one.size(), 41);
        Row row{"详情", "青禾影业", "run", 37.5, "第 3/8 集 · 转码中 10%", 2, 8, "2024-05-03 09:15:42",
                forty};
        const qint64 id = add_project(row);
        db::replace_episodes(id, {"01.mp4", "02.mp4", "03.mp4", "04.mp4"});
        db::update_episode(id, 1, {{"status", "done"}, {"stage", ""}, {"duration", 61.0}});
        db::update_episode(id, 2, {{"status", "failed"}, {"stage", "转码失败"}, {"duration", 5.0}});
        db::update_episode(id, 3, {{"status", "run"}, {"stage", "转码中 10%"}});
        ProjectsPage* page = client.page();
        page->refresh(true);
        QCOMPARE(selected(page), id);
        QCOMPARE(detail_title(page)->text(), QStringLiteral("详情"));
        QCOMPARE(pill(page)->text(), QStringLiteral("处理中"));
        QCOMPARE(pill(page)->fg(), QString(theme::ACCENT_SOFT));
        QCOMPARE(pill(page)->color(), QString(theme::ACCENT));
        QCOMPARE(source_label(page)->text(), QStringLiteral("源：") + forty);
        QCOMPARE(progress_bar(page)->value(), 375); // of 1000
        // Two episode runs finished (done_episodes 2), one of them failed: one episode is done.
        QCOMPARE(stage_label(page)->text(), QStringLiteral("第 3/8 集 · 转码中 10%\n已完成 1/8 集"));

        ui::TableView* e = episodes(page);
        QCOMPARE(e->row_count(), 4);
        QCOMPARE((QStringList{cell(e, 0, 0), cell(e, 0, 1), cell(e, 0, 2), cell(e, 0, 3), cell(e, 0, 4)}),
                 (QStringList{"1", "01.mp4", "已完成", "—", "01:01"}));
        QCOMPARE(cell(e, 1, 2), QStringLiteral("失败"));
        QCOMPARE(cell(e, 1, 3), QStringLiteral("转码失败"));
        QCOMPARE(cell(e, 2, 2), QStringLiteral("处理中"));
        QCOMPARE(cell(e, 3, 2), QStringLiteral("待处理"));
        QCOMPARE(cell(e, 3, 4), QStringLiteral("—"));
        QCOMPARE(e->text_colour(0, 1), QColor(theme::OK));
        QCOMPARE(e->text_colour(1, 1), QColor(theme::ERR));
        QCOMPARE(e->text_colour(2, 1), QColor(theme::ACCENT));
        // Pending rows keep the table's own text colour.
        QVERIFY(!e->text_colour(3, 1).isValid());
        // Running with failed episodes: pause, documents (processed) and delete only.
        QCOMPARE(enabled(page), (Enabled{false, true, false, true, false, true}));

        // A 41-character path is cut to 18 + "…" + 18; progress above 100 fills the bar once.
        sql(QStringLiteral("UPDATE projects SET source_dir='%1', progress=130, status='ready' WHERE id=%2")
                .arg(forty_one)
                .arg(id));
        page->refresh(true);
        QCOMPARE(source_label(page)->text(),
                 QStringLiteral("源：") + forty_one.left(18) + "…" + forty_one.right(18));
        QCOMPARE(progress_bar(page)->value(), 1000);
        QCOMPARE(pill(page)->text(), QStringLiteral("待发布"));
        QCOMPARE(pill(page)->fg(), QString(theme::WARN_SOFT));
        QCOMPARE(enabled(page), (Enabled{true, false, true, true, true, true}));
    }

    // What the names' numbers say shows under the episode table, as a warning, and only where
    // something is wrong.
    void detail_tells_gaps_in_the_numbering() {
        Client client;
        const qint64 id =
            add_project(Row{"编号", "", "queue", 0.0, "", 0, 4, "2024-05-03 09:15:42", "/srv/x"});
        // The numbers read 1, 2, 4 and 4: 3 is missing, and the two files for 4 differ in their
        // ending alone. Both findings go into one line of text.
        db::replace_episodes(id, {"第1集.mp4", "第2集.mp4", "第4集.mp4", "第4集.mkv"});
        ProjectsPage* page = client.page();
        page->refresh(true);
        QCOMPARE(selected(page), id);
        auto* numbering = page->findChild<QLabel*>("numbering");
        // Visibility is asked relative to the page, so the answer depends on the label's own state
        // and not on whether the window is on screen.
        QVERIFY(numbering && numbering->isVisibleTo(page));
        QCOMPARE(numbering->text(), QStringLiteral("编号检查：缺少第 3 集；第 4 集有 2 个文件"));

        // 1 and 2 leave no gap and no double, so the label has to go away rather than show a blank
        // or outdated warning.
        db::replace_episodes(id, {"第1集.mp4", "第2集.mp4"});
        page->refresh(true);
        QTRY_VERIFY(!numbering->isVisibleTo(page));
    }

    // A subtitle read from the picture says so in its row, and uncertain readings are named
    // under the table until they are gone.
    void detail_tells_subtitles_read_from_the_picture() {
        Client client;
        const qint64 id =
            add_project(Row{"识别", "", "ready", 100.0, "", 3, 3, "2024-05-03 09:15:42", "/srv/x"});
        db::replace_episodes(id, {"第1集.mp4", "第2集.mp4", "第3集.mp4"});
        db::update_episode(id, 1, {{"has_subtitle", 1}, {"subtitle_from", "picture"}, {"ocr_uncertain", 2}});
        db::update_episode(id, 2, {{"has_subtitle", 1}, {"subtitle_from", "track"}});
        ProjectsPage* page = client.page();
        page->refresh(true);
        QCOMPARE(selected(page), id);
        const int column = episodes(page)->column_index(QStringLiteral("sub"));
        QCOMPARE(episodes(page)->cell(0, column), QStringLiteral("识别"));
        QCOMPARE(episodes(page)->cell(1, column), QStringLiteral("有"));
        QCOMPARE(episodes(page)->cell(2, column), QStringLiteral("无"));
        auto* uncertain = page->findChild<QLabel*>("uncertain_cues");
        QVERIFY(uncertain && uncertain->isVisibleTo(page));
        QCOMPARE(uncertain->text(), QStringLiteral("识别字幕置信度较低：第 1 集 2 条"));
        QCOMPARE(uncertain->accessibleName(), uncertain->text());

        // The next run read it with certainty: a poll shows that without a forced redraw.
        db::update_episode(id, 1, {{"ocr_uncertain", 0}});
        page->refresh();
        QTRY_VERIFY(!uncertain->isVisibleTo(page));
    }

    // The page enables exactly what the action table says for the project it shows.
    void buttons_follow_the_project_data() {
        // Qt Test pairs this slot with the one named without the ending and runs that once for
        // each row. The column names and types must match the QFETCH lines there, or the test
        // stops at run time.
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("done");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<Enabled>("expected");
        // A running project can be paused or deleted. Once episodes are processed documents are
        // possible too, as the next row shows, but a retry is not, even with failures.
        QTest::newRow("run") << "run" << 0 << false << Enabled{false, true, false, false, false, true};
        QTest::newRow("run, failed, processed")
            << "run" << 2 << true << Enabled{false, true, false, true, false, true};
        QTest::newRow("queue") << "queue" << 0 << false << Enabled{true, false, false, false, false, true};
        QTest::newRow("queue, failed")
            << "queue" << 3 << true << Enabled{true, false, true, true, false, true};
        // Ready is the one status here that allows publishing; the row after it shows a published
        // project that can be retried but not published again.
        QTest::newRow("ready") << "ready" << 3 << false << Enabled{true, false, false, true, true, true};
        QTest::newRow("pub, failed") << "pub" << 3 << true << Enabled{true, false, true, true, false, true};
    }
    void buttons_follow_the_project() {
        QFETCH(QString, status);
        QFETCH(int, done);
        QFETCH(bool, failed);
        QFETCH(Enabled, expected);
        Client client;
        const qint64 id = add_project({"p", "", status, 0, "", done, 3});
        db::replace_episodes(id, {"a.mp4", "b.mp4", "c.mp4"});
        // The failure is written to an episode and not to the project: the retry button depends on
        // the episodes' statuses.
        if (failed)
            db::update_episode(id, 2, {{"status", "failed"}});
        ProjectsPage* page = client.page();
        page->refresh(true);
        // The flags are written into the failure message, since a bare false would not say which
        // of the six buttons differs.
        QVERIFY2(enabled(page) == expected, qPrintable(describe(enabled(page))));
        // The start button's own look: grey while off, accent while on.
        QVERIFY(button(page, "start")->styleSheet().contains("#dde5ee"));
        QVERIFY(button(page, "start")->styleSheet().contains("#8fa0b3"));
        // The periodic synchronisation agrees.
        tick(page);
        // The forced refresh and the periodic poll must lead to the same buttons; otherwise they
        // would flip a moment after being drawn.
        QVERIFY2(enabled(page) == expected, qPrintable(describe(enabled(page))));
    }

    // ---- search, selection, polling -----------------------------------------------------------

    void search_filters_rows_and_selection() {
        Client client;
        const qint64 alpha =
            add_project({"Alpha 霸总", "青禾 Studio", "queue", 0, "", 0, 0, "2024-05-03 00:00:00"});
        const qint64 beta = add_project({"beta", "", "queue", 0, "", 0, 0, "2024-05-02 00:00:00"});
        const qint64 gamma =
            add_project({"Gamma", "ALPHA pictures", "ready", 0, "", 0, 0, "2024-05-01 00:00:00"});
        ProjectsPage* page = client.page();
        page->refresh(true);
        click_row(table(page), QString::number(beta));
        QCOMPARE(selected(page), beta);

        QTest::keyClicks(search(page), "ALPHA");
        QCOMPARE(table(page)->row_count(), 2);
        QVERIFY(table(page)->has_iid(QString::number(alpha)));
        QVERIFY(table(page)->has_iid(QString::number(gamma)));
        QCOMPARE(stats(page)->text(), QStringLiteral("共 2 个项目 · 处理中 0 · 待发布 1"));
        // The selected project was filtered out: the first row takes its place.
        QCOMPARE(selected(page), alpha);
        QCOMPARE(detail_title(page)->text(), QStringLiteral("Alpha 霸总"));

        search(page)->clear();
        QTest::keyClicks(search(page), "  studio ");
        QCOMPARE(table(page)->row_count(), 1);
        // A project without licensor is found by its name only.
        search(page)->clear();
        QTest::keyClicks(search(page), "bet");
        QCOMPARE(table(page)->row_count(), 1);
        QCOMPARE(selected(page), beta);

        search(page)->clear();
        search(page)->setText(QStringLiteral("没有这个")); // typed through an input method
        QCOMPARE(table(page)->row_count(), 0);
        QVERIFY(empty_hint(page)->isVisible());
        QVERIFY(!selected(page));
        QCOMPARE(detail_title(page)->text(), QStringLiteral("项目详情"));
        QCOMPARE(enabled(page), (Enabled{false, false, false, false, false, false}));

        search(page)->clear();
        QCOMPARE(table(page)->row_count(), 3);
        QVERIFY(!empty_hint(page)->isVisible());
        QCOMPARE(selected(page), alpha);
        QCOMPARE(table(page)->selected_iid(), QString::number(alpha));
    }

    void selection_survives_resorting_and_falls_back() {
        Client client;
        const qint64 a = add_project({"a", "", "queue", 0, "", 0, 0, "2024-05-03 00:00:00"});
        const qint64 b = add_project({"b", "", "queue", 0, "", 0, 0, "2024-05-02 00:00:00"});
        const qint64 c = add_project({"c", "", "queue", 0, "", 0, 0, "2024-05-01 00:00:00"});
        ProjectsPage* page = client.page();
        page->refresh(true);
        click_row(table(page), QString::number(b));
        QCOMPARE(selected(page), b);
        QCOMPARE(detail_title(page)->text(), QStringLiteral("b"));

        // c moves to the top; b stays selected by id.
        sql(QStringLiteral("UPDATE projects SET updated_at='2024-06-01 00:00:00' WHERE id=%1").arg(c));
        tick(page);
        QCOMPARE(table(page)->iid_at(0), QString::number(c));
        QCOMPARE(selected(page), b);
        QCOMPARE(table(page)->selected_iid(), QString::number(b));
        QCOMPARE(detail_title(page)->text(), QStringLiteral("b"));

        // Deleted elsewhere: the next tick selects the first listed row.
        db::delete_project(b);
        tick(page);
        QCOMPARE(table(page)->row_count(), 2);
        QCOMPARE(selected(page), c);
        QCOMPARE(detail_title(page)->text(), QStringLiteral("c"));
        Q_UNUSED(a);
    }

    void a_selection_by_the_page_loads_the_detail_once() {
        Client client;
        const qint64 a = add_project({"a", "", "queue", 0, "", 0, 0, "2024-05-03 00:00:00"});
        const qint64 b = add_project({"b", "", "queue", 0, "", 0, 0, "2024-05-02 00:00:00"});
        db::replace_episodes(b, {"x.mp4"});
        ProjectsPage* page = client.page();
        page->refresh(true);
        QCOMPARE(selected(page), a);
        click_row(table(page), QString::number(b));
        QCOMPARE(selected(page), b);
        QCOMPARE(episodes(page)->row_count(), 1);
        // Selecting the selected row again changes nothing: the episode rows are not redrawn.
        Redraws redraws(episodes(page));
        click_row(table(page), QString::number(b));
        QCOMPARE(redraws.count(), 0);
        QCOMPARE(selected(page), b);
    }

    // What lets an idle poll skip reading the list: it must move with every shown change.
    void the_list_fingerprint_follows_what_the_list_shows() {
        Client client;
        const qint64 a = add_project({"a", "", "queue", 10, "x", 0, 0, "2024-05-02 00:00:00"});
        add_project({"b", "", "queue", 10, "x", 0, 0, "2024-05-01 00:00:00"});
        // The reference for everything below: each change must differ from it, and each undoing
        // must lead back to it.
        const QByteArray base = db::list_fingerprint();
        QCOMPARE(base.size(), 20);
        // Columns the list does not track, and progress below its one decimal, leave it alone.
        QVERIFY(sql(QStringLiteral("UPDATE projects SET done_episodes=5, source_dir='/x', progress=10.04 "
                                   "WHERE id=%1")
                        .arg(a)));
        QCOMPARE(db::list_fingerprint(), base);
        // Each pair holds a change and the statement that undoes it. One second later in the
        // update time must count although the list shows minutes, and the April date drops the
        // project below the second one.
        const QList<QPair<QString, QString>> changes{
            {"status='run'", "status='queue'"},
            {"progress=10.1", "progress=10"},
            {"current_stage='y'", "current_stage='x'"},
            {"current_stage='x', updated_at='2024-05-02 00:00:01'", "updated_at='2024-05-02 00:00:00'"},
            {"updated_at='2024-04-01 00:00:00'", "updated_at='2024-05-02 00:00:00'"}, // order
            {"status='deleted'", "status='queue'"},
        };
        for (const auto& [change, back] : changes) {
            QVERIFY(sql(QStringLiteral("UPDATE projects SET %1 WHERE id=%2").arg(change).arg(a)));
            QVERIFY2(db::list_fingerprint() != base, qPrintable(change));
            QVERIFY(sql(QStringLiteral("UPDATE projects SET %1 WHERE id=%2").arg(back).arg(a)));
            // Coming back to the same value shows that the fingerprint depends on the present
            // contents alone. A counter of changes would never return.
            QVERIFY2(db::list_fingerprint() == base, qPrintable(back));
        }
    }

    void an_idle_poll_does_not_read_the_list() {
        Client client;
        const qint64 id = add_project({"p", "", "queue", 10, "", 0, 0});
        db::replace_episodes(id, {"1.mp4", "2.mp4"});
        // Without an earlier stamp there is nothing to compare with, so the list is read in any
        // case.
        const ProjectPoller::Reading first = ProjectPoller::read(std::nullopt, id);
        QVERIFY(first.list_ok && first.projects && first.projects->size() == 1);
        QVERIFY(first.detail_ok && first.project && first.episodes.size() == 2);
        const ProjectPoller::Reading idle = ProjectPoller::read(first.stamp, id);
        QVERIFY(idle.list_ok);
        // A missing list means unchanged and not empty. A page that took it for an empty list
        // would clear its rows on each idle poll.
        QVERIFY(!idle.projects);
        QCOMPARE(idle.stamp, first.stamp);
        QVERIFY(idle.detail_ok && idle.episodes.size() == 2); // the detail is always read
        db::update_project(id, {{"progress", 20.0}});
        // The old stamp no longer matches, so the list is read again. With no id given, just the
        // list half of the reading matters here.
        QVERIFY(ProjectPoller::read(first.stamp, std::nullopt).projects);
        // A deleted project reads as gone.
        db::delete_project(id);
        const ProjectPoller::Reading gone = ProjectPoller::read(first.stamp, id);
        // The detail was read successfully and found no project. The separate flag keeps this
        // apart from a failed read, after which a page should not conclude that the project is
        // gone.
        QVERIFY(gone.detail_ok && !gone.project);
    }

    void a_poll_overtaken_by_a_newer_reading_is_dropped() {
        Client client;
        const qint64 id = add_project({"p", "", "queue", 10, "", 0, 0});
        ProjectsPage* page = client.page();
        page->refresh(true);
        // Taken before the update below, this reading still holds 10 percent and the old stage,
        // like a poll whose thread was overtaken.
        const ProjectPoller::Reading stale = ProjectPoller::read(std::nullopt, id);
        db::update_project(id, {{"progress", 60.0}, {"current_stage", "新"}});
        page->refresh(true);
        QCOMPARE(cell(table(page), 0, 2), QStringLiteral("60%"));
        // The number 0 marks the reading as older than the refresh just made. Drawn all the same,
        // it would set the row back from 60% to 10%.
        ProjectsPageProbe::deliver_poll(page, stale, 0);
        QCOMPARE(cell(table(page), 0, 2), QStringLiteral("60%"));
        // The detail has to be protected like the list, since one reading carries both.
        QCOMPARE(stage_label(page)->text(), QStringLiteral("新\n已完成 0/0 集"));
        // The same reading as the latest one is drawn.
        tick(page);
        QCOMPARE(cell(table(page), 0, 2), QStringLiteral("60%"));
    }

    void ticks_do_nothing_while_hidden() {
        Client client;
        const qint64 id = add_project({"p", "", "queue", 10, "", 0, 0});
        ProjectsPage* page = client.page();
        page->refresh(true);
        QCOMPARE(cell(table(page), 0, 2), QStringLiteral("10%"));
        // Going to another page hides this one without destroying it, so its widgets can still be
        // read while it is out of sight.
        client.app->view->navigate("companies");
        QVERIFY(!page->isVisible());
        db::update_project(id, {{"progress", 55.0}, {"current_stage", "第 1/2 集 · 转码中 10%"}});
        tick(page);
        QCOMPARE(cell(table(page), 0, 2), QStringLiteral("10%"));
        // The old stage and counts show that the detail is held back as well as the list, so a
        // hidden page does no drawing for either.
        QCOMPARE(stage_label(page)->text(), QStringLiteral("—\n已完成 0/0 集"));
        // Showing the page again forces a refresh.
        client.app->view->navigate("projects");
        // Compared without waiting: the refresh happens while the page is being shown, so the user
        // does not see old values first.
        QCOMPARE(cell(table(page), 0, 2), QStringLiteral("55%"));
        QCOMPARE(stage_label(page)->text(), QStringLiteral("第 1/2 集 · 转码中 10%\n已完成 0/0 集"));
    }

    void the_timer_polls_the_store() {
        Client client;
        const qint64 id = add_project({"p", "", "queue", 0, "", 0, 0});
        ProjectsPage* page = client.page();
        page->refresh(true);
        // Written to the store behind the page's back, which is how a worker's progress reaches it
        // too.
        db::update_project(id, {{"progress", 42.0}});
        // No call from here: the page's own tick picks the change up.
        QTRY_COMPARE_WITH_TIMEOUT(cell(table(page), 0, 2), QStringLiteral("42%"), 10000);
    }

    void unchanged_rows_are_not_redrawn() {
        Client client;
        QList<qint64> ids;
        for (int i = 0; i < 5; ++i)
            ids << add_project({QStringLiteral("p%1").arg(i), "", "queue", 0, "", 0, 0,
                                QStringLiteral("2024-05-0%1 00:00:00").arg(9 - i)});
        ProjectsPage* page = client.page();
        page->refresh(true);
        // Nothing changed: no row is touched.
        Redraws redraws(table(page));
        tick(page);
        QCOMPARE(redraws.count(), 0);

        // One row's progress moves: that row changes in place, the others are untouched.
        sql(QStringLiteral("UPDATE projects SET progress=33.3 WHERE id=%1").arg(ids[3]));
        tick(page);
        QCOMPARE(redraws.rows_changed(), QList<int>{3});
        QCOMPARE(redraws.structure, 0); // no row came, went or moved
        QCOMPARE(cell(table(page), 3, 2), QStringLiteral("33%"));
        for (int i = 0; i < 5; ++i)
            QCOMPARE(table(page)->iid_at(i), QString::number(ids[i]));
        // A forced refresh redraws every row.
        redraws.clear();
        page->refresh(true);
        QCOMPARE(redraws.rows_changed(), (QList<int>{0, 1, 2, 3, 4}));
    }

    void scroll_and_selection_survive_redraws() {
        Client client;
        QList<qint64> ids;
        for (int i = 0; i < 60; ++i)
            ids << add_project({QStringLiteral("项目%1").arg(i, 2, 10, QChar('0')), "", "queue", 0, "", 0, 0,
                                QStringLiteral("2024-05-01 00:%1:00").arg(59 - i, 2, 10, QChar('0'))});
        const qint64 mine = ids[40];
        db::replace_episodes(mine, [] {
            QStringList names;
            for (int i = 1; i <= 40; ++i)
                names << QStringLiteral("%1.mp4").arg(i);
            return names;
        }());
        ProjectsPage* page = client.page();
        page->refresh(true);
        click_row(table(page), QString::number(mine));
        QCOMPARE(selected(page), mine);
        QTRY_VERIFY(episodes(page)->verticalScrollBar()->maximum() > 0);
        QScrollBar* bar = table(page)->verticalScrollBar();
        bar->setValue(bar->maximum() / 2 + 1);
        const int scrolled = bar->value();
        QVERIFY(scrolled > 0);
        QScrollBar* ep_bar = episodes(page)->verticalScrollBar();
        ep_bar->setValue(ep_bar->maximum());
        const int ep_scrolled = ep_bar->value();
        QVERIFY(ep_scrolled > 0);

        // The last project jumps to the top (its update is newest): rows move under the view.
        sql(QStringLiteral("UPDATE projects SET updated_at='2024-06-01 00:00:00', progress=5 WHERE id=%1")
                .arg(ids[59]));
        tick(page);
        QCOMPARE(table(page)->iid_at(0), QString::number(ids[59]));
        QCOMPARE(selected(page), mine);
        QCOMPARE(table(page)->selected_iid(), QString::number(mine));
        QCOMPARE(bar->value(), scrolled);
        // The episode list the user scrolled through is left alone while the list moves.
        QCOMPARE(ep_bar->value(), ep_scrolled);

        // The selected project moves itself (it is transcoding): still selected, view kept.
        sql(QStringLiteral("UPDATE projects SET updated_at='2024-06-02 00:00:00', progress=7 WHERE id=%1")
                .arg(mine));
        db::update_episode(mine, 40, {{"status", "run"}, {"stage", "转码中 3%"}});
        tick(page);
        QCOMPARE(table(page)->iid_at(0), QString::number(mine));
        QCOMPARE(table(page)->selected_iid(), QString::number(mine));
        QCOMPARE(bar->value(), scrolled);
        QCOMPARE(cell(episodes(page), 39, 3), QStringLiteral("转码中 3%"));
        QCOMPARE(ep_bar->value(), ep_scrolled);
    }
};

// The moc output for the Q_OBJECT class above is included after it, because the class is defined
// in this source file and not in a header.
QTEST_MAIN(TestProjectsPage)
#include "test_projects_page.moc"
