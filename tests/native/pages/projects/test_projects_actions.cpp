// The projects page's actions on a real client: a real store, the real work queue with real
// FFmpeg on tiny generated clips (and a fake FFmpeg whose transcodes block until released, for
// pause, retry and delete while running), documents, publishing, deleting, the output folders,
// and new projects by the dialog and by dropping a folder.

#include "tests/native/pages/projects/projects_page_helpers.h"

#include "app/db/companies.h"
#include "app/docs/document_set.h"
#include "app/life/transitions.h"
#include "app/pipeline/work_queue.h"
#include "app/rules/start_time.h"
#include "native/pages/projects/filing_dialog.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QScrollBar>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace native;
using namespace projects_test;
using ui::script::Answer;

// Ends the wait of whoever opened the pipe for reading: a writer comes and goes.
void release_pipe(const QString& pipe) {
    QTRY_VERIFY([&] {
        const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        if (writer < 0)
            return false; // no reader yet
        ::close(writer);
        return true;
    }());
}

class TestProjectsActions : public ProjectsPageTest {
    Q_OBJECT

private slots:
    // ---- actions on a real queue -----------------------------------------------------------

    void full_run_create_process_document_publish() {
        Client client({{"doc_open_after_generate", "1"}, {"license_check_before_publish", "1"}});
        db::create_company({{"name", "青禾影业"}});
        const QString folder = client.clips("霸总的隐婚妻", 3);
        ProjectsPage* page = client.page();

        bool hooked = false;
        ui::script::on_open([&](ui::Dialog& dialog) {
            auto* d = qobject_cast<ProjectDialog*>(&dialog);
            QVERIFY(d);
            hooked = true;
            d->prefill(folder);
            QCOMPARE(name_entry(d)->text(), QStringLiteral("霸总的隐婚妻"));
            licensor_box(d)->setCurrentText("青禾影业");
            QTest::mouseClick(button(d, "create"), Qt::LeftButton);
        });
        QTest::mouseClick(button(page, "new_project"), Qt::LeftButton);
        QVERIFY(hooked);
        QVERIFY(selected(page));
        const qint64 id = *selected(page);
        QCOMPARE(client.toast_texts().last(), QStringLiteral("项目已创建，开始批量处理"));
        QCOMPARE(table(page)->selected_iid(), QString::number(id));
        QCOMPARE(detail_title(page)->text(), QStringLiteral("霸总的隐婚妻"));

        // The row and the episodes follow the workers through the page's own polling.
        QTRY_COMPARE_WITH_TIMEOUT(row_text(table(page), QString::number(id), 3), QStringLiteral("待发布"),
                                  180000);
        QCOMPARE(row_text(table(page), QString::number(id), 2), QStringLiteral("100%"));
        QCOMPARE(row_text(table(page), QString::number(id), 1), QStringLiteral("青禾影业"));
        QCOMPARE(row_text(table(page), QString::number(id), 4), QStringLiteral("转码完成，待发布"));
        QTRY_COMPARE(episodes(page)->row_count(), 3);
        for (int i = 0; i < 3; ++i)
            QTRY_COMPARE(cell(episodes(page), i, 2), QStringLiteral("已完成"));
        QCOMPARE(cell(episodes(page), 0, 1), QStringLiteral("第01集.mp4"));
        QCOMPARE(cell(episodes(page), 0, 4), QStringLiteral("00:01"));
        QTRY_COMPARE(pill(page)->text(), QStringLiteral("待发布"));
        QCOMPARE(progress_bar(page)->value(), 1000);
        QCOMPARE(stats(page)->text(), QStringLiteral("共 1 个项目 · 处理中 0 · 待发布 1"));
        QCOMPARE(enabled(page), (Enabled{true, false, false, true, true, true}));

        // Documents on a background thread; a second click while it runs starts nothing. The
        // engineering sheet reads the sample's source, here a pipe that delivers (nothing) only
        // once the checks below are made: the generation runs while they are, however quick.
        const QString sample = QDir(folder).filePath(QStringLiteral("第01集.mp4"));
        QVERIFY(QFile::remove(sample));
        QCOMPARE(::mkfifo(QFile::encodeName(sample).constData(), 0600), 0);
        ui::script::answer(Answer::ok);
        QTest::mouseClick(button(page, "docs"), Qt::LeftButton);
        QVERIFY(ProjectsPageProbe::generating(page));
        QCOMPARE(button(page, "docs")->text(), QStringLiteral("生成中…"));
        QVERIFY(!button(page, "docs")->isEnabled());
        press(page, "docs");
        tick(page); // the periodic synchronisation keeps it off
        QVERIFY(!button(page, "docs")->isEnabled());
        QVERIFY(ProjectsPageProbe::generating(page));
        release_pipe(sample);
        QTRY_VERIFY_WITH_TIMEOUT(!ProjectsPageProbe::generating(page), 60000);
        QCOMPARE(button(page, "docs")->text(), QStringLiteral("生成交付资料"));
        QVERIFY(button(page, "docs")->isEnabled());
        QCOMPARE(titles("alert"), QStringList{"交付资料已生成"});
        const QString docs_dir = QDir(client.output_root()).filePath("霸总的隐婚妻/交付资料");
        QCOMPARE(last_shown("交付资料已生成")->message,
                 QStringLiteral("共生成 3 份资料：权利声明、工程参数图、创作资料汇编。\n\n目录：") +
                     QDir::toNativeSeparators(docs_dir));
        for (const char* file : {"01-rights.html", "02-engineering.html", "03-creation.html", "index.html"})
            QVERIFY2(QFile::exists(QDir(docs_dir).filePath(file)), file);
        QTRY_COMPARE(opener->opened(), QStringList{docs_dir});

        // Publish: licensor present, confirmed; what still stands against the delivery is said
        // (these one-second test tones fail the delivery check), in red.
        ui::script::answer(Answer::ok);
        QTest::mouseClick(button(page, "publish"), Qt::LeftButton);
        const auto* asked = last_shown("发布交付");
        QVERIFY(asked);
        QCOMPARE(asked->message, QStringLiteral("确认将「霸总的隐婚妻」标记为已交付发布？\n\n注意：\n"
                                                "· 质检不通过 3 集：第 1–3 集\n"
                                                "· 授权方「青禾影业」没有适用于本剧的授权记录\n"
                                                "· 未填写备案号"));
        QCOMPARE(asked->ok_text, QStringLiteral("确认发布"));
        QVERIFY(asked->danger);
        QCOMPARE(status_of(id), QStringLiteral("pub"));
        QCOMPARE(db::get_project(id)->current_stage, QStringLiteral("已交付发布"));
        QCOMPARE(client.toast_texts().last(), QStringLiteral("项目已标记为已发布"));
        QCOMPARE(row_text(table(page), QString::number(id), 3), QStringLiteral("已发布"));
        QCOMPARE(enabled(page), (Enabled{true, false, false, true, false, true}));
    }

    void the_filing_number_is_shown_and_edited_while_not_running() {
        Client client;
        // The fields are name, licensor, status, progress, stage, done episodes and total
        // episodes; an update time and a source folder can follow.
        const qint64 id = add_project({"备案", "", "queue", 0, "", 0, 1});
        ProjectsPage* page = client.page();
        page->refresh(true);
        auto* shown = page->findChild<QLabel*>("filing_no");
        QVERIFY(shown);
        QCOMPARE(shown->text(), QStringLiteral("备案号：未填写"));
        QVERIFY(button(page, "edit_filing")->isEnabled());

        bool hooked = false;
        // Both attempts are made in one opened dialog: the first save is refused and must leave it
        // open, the second is accepted. The checks after the click then see the result of the
        // second save.
        ui::script::on_open([&](ui::Dialog& dialog) {
            auto* d = qobject_cast<FilingDialog*>(&dialog);
            QVERIFY(d);
            hooked = true;
            auto* entry = d->findChild<QLineEdit*>("filing_no");
            QCOMPARE(entry->text(), QString());
            entry->setText(QString(65, 'x'));
            // The refusal raises a message of its own on top of this dialog. Its answer has to be
            // queued before the save click, because the message is dealt with inside that click.
            ui::script::answer(Answer::ok);
            QTest::mouseClick(button(d, "save"), Qt::LeftButton);
            QVERIFY(last_shown("备案号无效"));
            QVERIFY(d->isVisible());
            // Outer blanks are dropped, while the blank inside and the full-width brackets are
            // kept: the store later holds the text without its first and last character.
            entry->setText(" （2025）备字 1 ");
            QTest::mouseClick(button(d, "save"), Qt::LeftButton);
        });
        QTest::mouseClick(button(page, "edit_filing"), Qt::LeftButton);
        QVERIFY(hooked);
        QCOMPARE(db::get_project(id)->filing_no.value_or(""), QStringLiteral("（2025）备字 1"));
        QCOMPARE(shown->text(), QStringLiteral("备案号：（2025）备字 1"));
        // The accessible name has to change together with the visible text, or a screen reader
        // would go on announcing the earlier number.
        QCOMPARE(shown->accessibleName(), shown->text());
        QCOMPARE(client.toast_texts().last(), QStringLiteral("备案号已保存"));

        // A running project keeps the number it started with.
        sql(QStringLiteral("UPDATE projects SET status='run' WHERE id=%1").arg(id));
        page->refresh(true);
        QTRY_VERIFY(!button(page, "edit_filing")->isEnabled());
    }

    void documents_without_opening_and_failures() {
        Client client({{"doc_open_after_generate", "0"}});
        const qint64 id = add_project({"文档", "", "ready", 100, "", 1, 1});
        ProjectsPage* page = client.page();
        page->refresh(true);
        ui::script::answer(Answer::ok);
        press(page, "docs");
        QTRY_VERIFY_WITH_TIMEOUT(!ProjectsPageProbe::generating(page), 60000);
        QCOMPARE(titles(), QStringList{"交付资料已生成"});
        // The result message still appears with the setting at 0; just the opening of the folder
        // is left out.
        QVERIFY(opener->opened().isEmpty());

        // An output folder that cannot be made: the error's own text follows the fixed words.
        QTemporaryDir temp;
        // A plain file stands where a parent folder would have to be, so no directory can be
        // created below it. That makes the generation fail without depending on access rights.
        const QString blocker = temp.filePath("a-file");
        test::write_file(blocker, "x");
        // The setting changes while the page is already open, and the next generation works with
        // the new folder, as its failure shows.
        db::save_settings({{"output_dir", blocker + "/out"}});
        ui::script::answer(Answer::ok);
        press(page, "docs");
        QTRY_VERIFY_WITH_TIMEOUT(!ProjectsPageProbe::generating(page), 60000);
        const auto* failed = last_shown("生成失败");
        QVERIFY(failed);
        // The fixed opening words are 10 characters long, counting the full-width colon. A size
        // above 10 therefore proves that an error text follows them, without tying the test to its
        // wording, which may depend on the system.
        QVERIFY2(failed->message.startsWith("生成交付资料时出错：") && failed->message.size() > 10,
                 qPrintable(failed->message));
        QCOMPARE(button(page, "docs")->text(), QStringLiteral("生成交付资料"));
        // A failed run must give the button back just as a successful one does, or the user could
        // not try again.
        QVERIFY(button(page, "docs")->isEnabled());
        Q_UNUSED(id);
    }

    void documents_finish_for_whatever_is_selected_then() {
        Client client({{"doc_open_after_generate", "0"}});
        // The later update time puts this project in the first row, and the first row is what the
        // refresh selects. The other one has no processed episodes, so the two differ in whether
        // documents are allowed.
        const qint64 done = add_project({"done", "", "ready", 100, "", 2, 2, "2024-05-02 00:00:00"});
        const qint64 fresh = add_project({"fresh", "", "queue", 0, "", 0, 2, "2024-05-01 00:00:00"});
        ProjectsPage* page = client.page();
        page->refresh(true);
        QCOMPARE(selected(page), done);
        ui::script::answer(Answer::ok);
        press(page, "docs");
        // The hand-back cannot run before the event loop does: the selection moves first.
        table(page)->select_iid(QString::number(fresh));
        QCOMPARE(selected(page), fresh);
        // The button is off here for two reasons, the running generation and the lack of processed
        // episodes. The check after the wait leaves just the second one.
        QVERIFY(!button(page, "docs")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!ProjectsPageProbe::generating(page), 60000);
        // The end of a generation works the buttons out from the project selected at that moment,
        // not from the one the documents were made for. Using the old project would switch
        // documents and publish on for a project with nothing processed.
        QCOMPARE(enabled(page), (Enabled{true, false, false, false, false, true}));

        // With nothing selected any more, every action stays off.
        ui::script::answer(Answer::ok);
        table(page)->select_iid(QString::number(done));
        press(page, "docs");
        // The search filters out each row while the generation is still running, so the page has
        // no selection when the result comes back.
        search(page)->setText("nothing matches");
        QVERIFY(!selected(page));
        QTRY_VERIFY_WITH_TIMEOUT(!ProjectsPageProbe::generating(page), 60000);
        QCOMPARE(enabled(page), (Enabled{false, false, false, false, false, false}));
    }

    void a_deleted_project_has_no_documents() {
        Client client;
        const qint64 id = add_project({"gone", "", "ready", 100, "", 1, 1});
        ProjectsPage* page = client.page();
        page->refresh(true);
        // The store changes without the page being told, so the page still has the project
        // selected when the button is pressed.
        db::delete_project(id);
        // Read fresh: the project is gone, so the action does nothing.
        press(page, "docs");
        QVERIFY(!ProjectsPageProbe::generating(page));
        // The worker's answer for a project that vanished in between is shown as it comes.
        ui::script::answer(Answer::ok);
        // Handing the result in directly replaces a race that would be hard to hit: the project
        // disappearing after the page's own check but before the worker has read it.
        ProjectsPageProbe::deliver_docs(page, false, {}, docs::Error("项目不存在").message());
        QCOMPARE(last_shown("生成失败")->message, QStringLiteral("生成交付资料时出错：项目不存在"));
    }

    void a_project_waiting_for_its_time_can_be_paused_which_clears_the_time() {
        Client client;
        const qint64 id = add_project({"定时", "", "queue", 0, "", 1, 0});
        // One reading of the clock serves the stored time, its label and the expected text. A
        // label made from a second reading could differ if the day changed in between.
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime when = now.addDays(1);
        // The time is recorded before the project enters the queue. With a start a day ahead it
        // stays waiting there, which the length of 1 confirms.
        life::scheduled(id, rules::stored_start_at(when), rules::start_at_label(when, now));
        pipeline::enqueue_project(id);
        QCOMPARE(pipeline::queue_length(), 1);
        ProjectsPage* page = client.page();
        page->refresh(true);
        click_row(table(page), QString::number(id));
        QCOMPARE(row_text(table(page), QString::number(id), 4), rules::start_at_label(when, now));
        QVERIFY(button(page, "stop")->isEnabled());
        QTest::mouseClick(button(page, "stop"), Qt::LeftButton);
        // Nothing is transcoding, so there is no process to stop: the pause removes the entry from
        // the queue before the click returns.
        QCOMPARE(pipeline::queue_length(), 0);
        // The fallback of a dash separates a missing value from a cleared one: the field must be
        // present and blank after the pause.
        QCOMPARE(db::get_project(id)->start_at.value_or("-"), QString());
        QCOMPARE(db::get_project(id)->current_stage.value_or(""), QStringLiteral("已暂停"));
        // Pausing has no status of its own. The project goes back to the queue status and the
        // stage text alone says that it is paused.
        QCOMPARE(status_of(id), QStringLiteral("queue"));
        QTRY_VERIFY(!button(page, "stop")->isEnabled());
    }

    void the_client_closing_during_a_generation_waits_for_it() {
        Client client({{"doc_open_after_generate", "0"}});
        add_project({"关闭", "", "ready", 100, "", 1, 1});
        ProjectsPage* page = client.page();
        page->refresh(true);
        press(page, "docs");
        QVERIFY(ProjectsPageProbe::generating(page));
        page->poll_now();   // a poll out as well
        // The page pointer is dead after this line, so the checks below use just the client's
        // output path, the files and the recorded dialogs.
        client.app.reset(); // the window and its pages go; their threads are waited for
        // The generation finished writing; its hand-back finds no page and shows nothing.
        const QString docs_dir = QDir(client.output_root()).filePath("关闭/交付资料");
        // No waiting here on purpose: the file has to exist already when the reset returns, which
        // holds only if tearing down the window waited for the writing thread.
        QVERIFY(QFile::exists(QDir(docs_dir).filePath("index.html")));
        // Delivers whatever the threads may still have posted, so that the empty list below means
        // that nothing was shown rather than that nothing was delivered yet.
        QCoreApplication::processEvents();
        QVERIFY(ui::script::shown().empty());
    }

    void publish_refusals() {
        Client client({{"license_check_before_publish", "1"}});
        const qint64 id = add_project({"无授权", "", "ready", 100, "转码完成，待发布", 2, 2});
        ProjectsPage* page = client.page();
        page->refresh(true);
        // The button depends on the project's progress and not on its licensor; the missing
        // licensor is reported on the click.
        QVERIFY(button(page, "publish")->isEnabled());
        ui::script::answer(Answer::ok);
        QTest::mouseClick(button(page, "publish"), Qt::LeftButton);
        const auto* refused = last_shown("无法发布");
        QVERIFY(refused);
        QCOMPARE(refused->message,
                 QStringLiteral("发布前授权校验未通过：该项目未关联授权方。\n"
                                "请先在「公司管理」维护授权主体，并在新建项目时选择授权方。"));
        // The licence check comes before the question, so a refused project is never asked to be
        // confirmed.
        QCOMPARE(titles("confirm"), QStringList{});
        QCOMPARE(status_of(id), QStringLiteral("ready"));

        // With the check off, the same project without a licensor can be published, and the page
        // picks the setting up without being rebuilt.
        db::save_settings({{"license_check_before_publish", "0"}});
        ui::script::answer(Answer::cancel);
        QTest::mouseClick(button(page, "publish"), Qt::LeftButton);
        QCOMPARE(status_of(id), QStringLiteral("ready"));
        // Closing the question has to count as a refusal, like the cancel answer before it;
        // publishing needs the explicit confirmation.
        ui::script::answer(Answer::close);
        QTest::mouseClick(button(page, "publish"), Qt::LeftButton);
        QCOMPARE(status_of(id), QStringLiteral("ready"));
        QVERIFY(client.toasts.isEmpty());
        ui::script::answer(Answer::ok);
        QTest::mouseClick(button(page, "publish"), Qt::LeftButton);
        QCOMPARE(status_of(id), QStringLiteral("pub"));
        QCOMPARE(db::get_project(id)->current_stage, QStringLiteral("已交付发布"));
        QCOMPARE(pill(page)->text(), QStringLiteral("已发布"));
    }

    void pause_and_start_again_while_transcoding() {
        Client client;
        // One episode at a time, so that the fake's starts are counted as the specified run has them.
        db::save_settings({{"cpu_budget", "1"}});
        test::FakeFfmpeg ffmpeg("block", "500000");
        const QString folder = client.clips("暂停", 2);
        const qint64 id = db::create_project("暂停", folder, "", 2);
        ProjectsPage* page = client.page();
        page->refresh(true);
        QCOMPARE(enabled(page).start, true);
        QTest::mouseClick(button(page, "start"), Qt::LeftButton);
        QCOMPARE(client.toast_texts().last(), QStringLiteral("已开始处理「暂停」"));
        QVERIFY(ffmpeg.wait_started(1));
        QTRY_COMPARE_WITH_TIMEOUT(pill(page)->text(), QStringLiteral("处理中"), 20000);
        QTRY_COMPARE(enabled(page), (Enabled{false, true, false, false, false, true}));
        QTRY_COMPARE(cell(episodes(page), 0, 2), QStringLiteral("处理中"));

        // A second start while it runs queues nothing, but still says so.
        press(page, "start");
        QCOMPARE(client.toast_texts().last(), QStringLiteral("已开始处理「暂停」"));
        QCOMPARE(pipeline::queue_length(), 0);

        const qint64 pid = ffmpeg.started_pids().first();
        QVERIFY(QTest::qWaitForWindowActive(client.app->root));
        button(page, "stop")->setFocus(Qt::TabFocusReason);
        QTest::mouseClick(button(page, "stop"), Qt::LeftButton);
        QCOMPARE(client.toast_texts().last(), QStringLiteral("已请求暂停，正在终止当前任务…"));
        QCOMPARE(client.toasts.last().second, QStringLiteral("info"));
        QTRY_VERIFY_WITH_TIMEOUT(!test::process_alive(pid), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(row_text(table(page), QString::number(id), 4), QStringLiteral("已暂停"),
                                  20000);
        // Stored back in the queue, and shown as what it is: paused, not waiting for a worker.
        QCOMPARE(status_of(id), QStringLiteral("queue"));
        QCOMPARE(row_text(table(page), QString::number(id), 3), QStringLiteral("已暂停"));
        QCOMPARE(pill(page)->text(), QStringLiteral("已暂停"));
        QCOMPARE(pill(page)->color(), QString(theme::WARN));
        QTRY_COMPARE(cell(episodes(page), 0, 2), QStringLiteral("待处理"));
        QTRY_COMPARE(enabled(page).start, true);
        // The pause button turned itself off under the keyboard focus: the list takes it, not
        // the next button ("删除").
        QVERIFY(!button(page, "stop")->isEnabled());
        QVERIFY(!button(page, "delete")->hasFocus());
        QVERIFY(table(page)->hasFocus());
        QVERIFY(pipeline::wait_idle(std::chrono::seconds(10)));

        ffmpeg.set_mode("");
        QTest::mouseClick(button(page, "start"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(row_text(table(page), QString::number(id), 3), QStringLiteral("待发布"),
                                  120000);
        QCOMPARE(ffmpeg.started(), 3);
    }

    void retry_failed_episodes() {
        Client client;
        test::FakeFfmpeg ffmpeg("crash");
        const QString folder = client.clips("重试", 3);
        const qint64 id = db::create_project("重试", folder, "", 3);
        ProjectsPage* page = client.page();
        page->refresh(true);
        QTest::mouseClick(button(page, "start"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(row_text(table(page), QString::number(id), 4),
                                  QStringLiteral("完成，3 集失败（第 1、2、3 集），可重试"), 120000);
        QVERIFY(pipeline::wait_idle(std::chrono::seconds(10)));
        tick(page);
        QCOMPARE(status_of(id), QStringLiteral("queue"));
        QCOMPARE(enabled(page), (Enabled{true, false, true, true, false, true}));
        QCOMPARE(cell(episodes(page), 1, 2), QStringLiteral("失败"));
        // Stored back in the queue, shown as what it is: nothing will run it until it is retried.
        QCOMPARE(row_text(table(page), QString::number(id), 3), QStringLiteral("有失败"));
        QCOMPARE(pill(page)->text(), QStringLiteral("有失败"));
        QVERIFY(stage_label(page)->text().endsWith(QStringLiteral("已完成 0/3 集")));

        // Two are fixed meanwhile (elsewhere, their files delivered): retry takes the one left.
        sql(QStringLiteral("UPDATE episodes SET status='done' WHERE project_id=%1 AND idx<>2").arg(id));
        const QDir out(QDir(client.output_root()).filePath("重试"));
        for (const char* name : {"第01集.mp4", "第03集.mp4"})
            QVERIFY(QFile::copy(QDir(folder).filePath(name), out.filePath(name)));
        ffmpeg.set_mode("");
        const int before = ffmpeg.started();
        QTest::mouseClick(button(page, "retry"), Qt::LeftButton);
        QCOMPARE(client.toast_texts().last(), QStringLiteral("正在重试 1 个失败分集"));
        QTRY_COMPARE_WITH_TIMEOUT(row_text(table(page), QString::number(id), 3), QStringLiteral("待发布"),
                                  120000);
        QCOMPARE(ffmpeg.started(), before + 1);
        QVERIFY(pipeline::wait_idle(std::chrono::seconds(10)));
        // Four episode runs finished (three failed, one retried): three episodes are done.
        QCOMPARE(db::get_project(id)->done_episodes.value_or(0), 4);
        QTRY_VERIFY(stage_label(page)->text().endsWith(QStringLiteral("已完成 3/3 集")));

        // Nothing failed any more: "无需重试", nothing queued.
        QVERIFY(!button(page, "retry")->isEnabled());
        ui::script::answer(Answer::ok);
        ProjectsPageProbe::retry(page);
        QCOMPARE(last_shown("无需重试")->message, QStringLiteral("该项目没有失败的分集。"));
        QCOMPARE(pipeline::queue_length(), 0);
        QCOMPARE(ffmpeg.started(), before + 1);
    }

    void delete_while_running() {
        Client client;
        test::FakeFfmpeg ffmpeg("block", "500000");
        const qint64 other = add_project({"留下", "", "queue", 0, "", 0, 0, "2024-01-01 00:00:00"});
        const QString folder = client.clips("删除", 2);
        const qint64 id = db::create_project("删除", folder, "", 2);
        ProjectsPage* page = client.page();
        page->refresh(true);
        QCOMPARE(selected(page), id);

        // Declined: nothing happens.
        ui::script::answer(Answer::cancel);
        QTest::mouseClick(button(page, "delete"), Qt::LeftButton);
        QCOMPARE(status_of(id), QStringLiteral("queue"));
        const auto* asked = last_shown("删除项目");
        QVERIFY(asked);
        QVERIFY(asked->danger);
        QCOMPARE(asked->ok_text, QStringLiteral("删除"));
        QCOMPARE(
            asked->message,
            QStringLiteral("确定删除项目「删除」吗？\n仅从列表中移除记录，不会删除源素材与已输出文件。"));

        QTest::mouseClick(button(page, "start"), Qt::LeftButton);
        QVERIFY(ffmpeg.wait_started(1));
        const qint64 pid = ffmpeg.started_pids().first();
        QTRY_COMPARE_WITH_TIMEOUT(status_of(id), QStringLiteral("run"), 20000);

        ui::script::answer(Answer::ok);
        QTest::mouseClick(button(page, "delete"), Qt::LeftButton);
        QCOMPARE(client.toast_texts().last(), QStringLiteral("项目已删除"));
        QCOMPARE(status_of(id), QStringLiteral("deleted"));
        QCOMPARE(selected(page), other);
        QCOMPARE(detail_title(page)->text(), QStringLiteral("留下"));
        QCOMPARE(table(page)->row_count(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!test::process_alive(pid), 10000);
        // The worker records its pause afterwards; the project stays deleted and unlisted.
        QVERIFY(pipeline::wait_idle(std::chrono::seconds(20)));
        QCOMPARE(status_of(id), QStringLiteral("deleted"));
        tick(page);
        QVERIFY(!table(page)->has_iid(QString::number(id)));
        // Nothing on disk was removed.
        QVERIFY(QFile::exists(QDir(folder).filePath("第01集.mp4")));
        QVERIFY(QFileInfo(QDir(client.output_root()).filePath("删除")).isDir());
    }

    void deleting_the_last_project_empties_the_page() {
        Client client;
        add_project({"only", "", "ready", 100, "", 1, 1});
        ProjectsPage* page = client.page();
        page->refresh(true);
        ui::script::answer(Answer::ok);
        QTest::mouseClick(button(page, "delete"), Qt::LeftButton);
        QVERIFY(!selected(page));
        QCOMPARE(table(page)->row_count(), 0);
        QVERIFY(empty_hint(page)->isVisible());
        QCOMPARE(detail_title(page)->text(), QStringLiteral("项目详情"));
        QCOMPARE(enabled(page), (Enabled{false, false, false, false, false, false}));
    }

    void open_output_folders() {
        Client client;
        ProjectsPage* page = client.page();
        const QString root = client.output_root();
        QVERIFY(!QFileInfo::exists(root));
        // Toolbar, root missing: created, then opened.
        QTest::mouseClick(button(page, "open_output"), Qt::LeftButton);
        QVERIFY(QFileInfo(root).isDir());
        QTRY_COMPARE(opener->opened(), QStringList{root});
        opener->clear();
        // Double click with nothing selected behaves like the toolbar.
        ProjectsPageProbe::open_output(page, true);
        QTRY_COMPARE(opener->opened(), QStringList{root});
        opener->clear();

        const qint64 id = add_project({"输出", "", "ready", 100, "", 1, 1});
        page->refresh(true);
        ui::script::answer(Answer::ok);
        const int row = table(page)->row_of(QString::number(id));
        double_click_row(table(page), row);
        QCOMPARE(titles(), QStringList{"暂无输出"});
        QCOMPARE(last_shown("暂无输出")->message, QStringLiteral("该项目还没有生成输出文件。"));

        const QString folder = QDir(root).filePath("输出");
        QDir().mkpath(folder);
        double_click_row(table(page), row);
        QTRY_COMPARE(opener->opened(), QStringList{folder});
        opener->clear();

        // No output root configured: nothing opens and nothing is said.
        db::save_settings({{"output_dir", ""}});
        press(page, "open_output");
        ProjectsPageProbe::open_output(page, true);
        QCOMPARE(titles(), QStringList{"暂无输出"});
        QCoreApplication::processEvents();
        QVERIFY(opener->opened().isEmpty());
    }

    // ---- new project ----------------------------------------------------------------------

    void a_cancelled_dialog_changes_nothing() {
        Client client;
        const qint64 id = add_project({"已有", "", "queue", 0, "", 0, 0});
        ProjectsPage* page = client.page();
        page->refresh(true);
        // Two ways out of the dialog, its cancel button and closing its window, must have the same
        // effect. The name is changed first so that there is something to discard.
        for (int how = 0; how < 2; ++how) {
            ui::script::on_open([how](ui::Dialog& dialog) {
                auto* d = qobject_cast<ProjectDialog*>(&dialog);
                name_entry(d)->setText("不要");
                if (how == 0)
                    QTest::mouseClick(button(d, "cancel"), Qt::LeftButton);
                else
                    d->close();
            });
            QTest::mouseClick(button(page, "new_project"), Qt::LeftButton);
        }
        QCOMPARE(db::list_projects().size(), 1u);
        QCOMPARE(selected(page), id);
        QVERIFY(client.toasts.isEmpty());
    }

    void dropping_a_folder_opens_the_dialog() {
        Client client;
        // The upper-case ending is deliberate: the preview further down must count both files, so
        // video files are recognised whatever the case of their ending.
        const QString folder = client.clips("拖入的剧", 2, "MKV");
        ProjectsPage* page = client.page();

        QString seen_folder;
        QString seen_name;
        QString seen_preview;
        // The hook just records what it sees. A failing comparison in here would leave the lambda
        // before the cancel click and the dialog would stay open, so the comparisons are made
        // afterwards.
        ui::script::on_open([&](ui::Dialog& dialog) {
            auto* d = qobject_cast<ProjectDialog*>(&dialog);
            seen_folder = folder_entry(d)->text();
            seen_name = name_entry(d)->text();
            seen_preview = preview_label(d)->text();
            QTest::mouseClick(button(d, "cancel"), Qt::LeftButton);
        });
        auto* mime = new QMimeData;
        // The trailing slash must not reach the dialog: it would end up in the folder field, and a
        // name taken after the last slash would be blank.
        mime->setUrls({QUrl::fromLocalFile(folder + "/")});
        QVERIFY(drop_on(page, mime));
        // The drop can return before the dialog has been handled, so the recorded values are
        // compared once the script has nothing pending.
        QTRY_COMPARE(ui::script::pending(), 0);
        QCOMPARE(seen_folder, QDir::toNativeSeparators(folder));
        QCOMPARE(seen_name, QStringLiteral("拖入的剧"));
        QVERIFY2(seen_preview.startsWith("已识别 2 个视频文件 · 合计 "), qPrintable(seen_preview));
        delete mime;

        // Anything that is not exactly one local folder is refused.
        QTemporaryDir other;
        const QString file = QDir(folder).filePath("第01集.MKV");
        // The five refusals are a file, two folders at once, a web address, a path given as plain
        // text and a folder that does not exist.
        QList<QMimeData*> refused;
        refused << new QMimeData;
        refused.last()->setUrls({QUrl::fromLocalFile(file)});
        refused << new QMimeData;
        refused.last()->setUrls({QUrl::fromLocalFile(folder), QUrl::fromLocalFile(other.path())});
        refused << new QMimeData;
        refused.last()->setUrls({QUrl("https://example.com/folder/")});
        refused << new QMimeData;
        refused.last()->setText(folder);
        refused << new QMimeData;
        refused.last()->setUrls({QUrl::fromLocalFile(folder + "/missing")});
        for (QMimeData* m : refused) {
            QVERIFY(!drop_on(page, m));
            // The static check is asked as well as the drop event, so both must agree that there
            // is no folder to take.
            QCOMPARE(ProjectsPage::dropped_folder(m), QString());
        }
        qDeleteAll(refused);
        // A dialog opened for a refused drop might come up just from the event loop, so the loop
        // runs once before the test ends.
        QCoreApplication::processEvents();
        QVERIFY(db::list_projects().empty());
    }

    void a_dropped_folder_becomes_a_project() {
        Client client;
        test::FakeFfmpeg ffmpeg("block");
        const QString folder = client.clips("拖放创建", 1);
        ProjectsPage* page = client.page();
        // The hook types nothing: the folder and the name have to come from the drop, and they
        // must be enough to create the project.
        ui::script::on_open(
            [](ui::Dialog& dialog) { QTest::mouseClick(button(&dialog, "create"), Qt::LeftButton); });
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(folder)});
        QVERIFY(drop_on(page, &mime));
        QTRY_COMPARE(db::list_projects().size(), 1u);
        const db::Project created = db::list_projects().front();
        QCOMPARE(created.name, QStringLiteral("拖放创建"));
        QTRY_COMPARE(selected(page), created.id);
        QCOMPARE(client.toast_texts().last(), QStringLiteral("项目已创建，开始批量处理"));
        // The drop leads all the way to a running transcode, not just to a stored project.
        QVERIFY(ffmpeg.wait_started(1));
    }
};

// Qt Test runs the private slots in the order of their declaration. The class with Q_OBJECT is
// defined in this source file, so its moc output has to be included here, after the class.
QTEST_MAIN(TestProjectsActions)
#include "test_projects_actions.moc"
