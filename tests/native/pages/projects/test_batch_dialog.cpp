// "批量新建" on a real client: real nested folders scanned on the dialog's own thread, the marks
// on names, creation into the real store and the hand-over to the real queue; and "定时开始…" on a
// queued project.

#include "tests/native/page_test.h"
#include "tests/native/pages/projects/projects_fixture.h"

#include "app/db/companies.h"
#include "app/rules/series_folders.h"
#include "app/rules/start_time.h"
#include "native/kit/combo.h"
#include "native/pages/projects/batch_dialog.h"
#include "native/pages/projects/schedule_dialog.h"

#include <QHeaderView>
#include <QMutex>
#include <QSemaphore>
#include <algorithm>
#include <atomic>

using namespace native;
using namespace projects_test;
using ui::script::Answer;

namespace {

// A sub-folder of `parent` holding one tiny file per name (the scan goes by the file names).
void series(const QString& parent, const QString& name, const QStringList& files) {
    // mkpath creates missing parents too, so callers can name a parent folder that does not exist
    // yet.
    const QString folder = QDir(parent).filePath(name);
    QDir().mkpath(folder);
    for (const QString& file : files)
        test::write_file(QDir(folder).filePath(file), "x");
}

// Reads the rows from top to bottom, so comparing the result with a list checks the number of rows
// and their order as well as the texts.
QStringList column(ui::Table* rows, int col) {
    QStringList out;
    for (int i = 0; i < rows->topLevelItemCount(); ++i)
        out << rows->topLevelItem(i)->text(col);
    return out;
}

QString status_text(QWidget* dialog) {
    return dialog->findChild<QLabel*>("scan_status")->text();
}

QString reason_text(QWidget* dialog) {
    return dialog->findChild<QLabel*>("confirm_reason")->text();
}

// A start time as typed, `days` from today (a start is set at most 30 days ahead).
QString typed_day(int days, const char* time) {
    return QDate::currentDate().addDays(days).toString("yyyy-MM-dd") + QLatin1Char(' ') + QLatin1String(time);
}
QString stored(const QString& typed) {
    return rules::stored_start_at(QDateTime::fromString(typed, "yyyy-MM-dd HH:mm"));
}

// What the store holds, in creation order: name, licensor, stored start time, stage.
QStringList stored_projects() {
    QStringList out;
    for (const db::Project& p : db::list_projects())
        out << QStringList{p.name, p.licensor.value_or(QString()), p.start_at.value_or(QString()),
                           p.current_stage.value_or(QString())}
                   .join('|');
    // Sorting the joined lines makes comparisons independent of the order in which the store
    // returns projects. Creation order therefore has to be checked through the ids, as the confirm
    // test does with id_of.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

class TestBatchDialog : public PageTest {
    Q_OBJECT

    std::unique_ptr<Client> client;
    // Held here so that cleanup() can destroy it before the client whose page and app it was
    // given.
    std::unique_ptr<BatchDialog> dialog;
    // One directory for the whole run, shared by all tests, so each test uses folder names of its
    // own.
    QTemporaryDir temp;
    // Starts with no permits: an observer that acquires it stops the scanning thread until a test,
    // or cleanup, releases one.
    QSemaphore go;

    // Replaces the dialog of an earlier call. The modality must be set before show(), since Qt
    // ignores a change on a visible window. A failed check here returns only from this helper, not
    // from the test that called it.
    void open(const QString& parent) {
        dialog = std::make_unique<BatchDialog>(client->page(), *client->app, parent);
        dialog->setWindowModality(Qt::NonModal);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    }
    QTreeWidgetItem* row(int i) { return dialog->rows()->topLevelItem(i); }

private slots:
    // Qt Test runs this before each test function. The base set-up has to be called by hand
    // because this slot takes its place.
    void init() {
        PageTest::init();
        client = std::make_unique<Client>();
        QVERIFY(client->revealed);
    }
    // The order matters. A held scan is let go first, then the observer is removed, because it may
    // refer to locals of a test that has already returned, and then the dialog goes.
    void cleanup() {
        go.release(1000); // a scan held by a failed test must not hang the teardown
        BatchDialog::set_scan_observer({});
        dialog.reset();
        // Drains the leftover permits, for example the 1000 released above when no scan was held.
        // Any left over would let the next test's observer run straight through its hold.
        go.acquire(go.available());
        PageTest::cleanup();
        client.reset();
    }

    void lists_series_with_counts_notes_and_marks() {
        const QString parent = temp.filePath("drive");
        series(parent, "第10部", {"1.mp4"});
        series(parent, "第2部", {"第1集.mp4", "第2集.mp4", "第4集.mkv"});
        series(parent, "第11部", {"a.mp4", "b.mov"});
        series(parent, "说明", {"readme.txt"});
        series(parent, ".隐藏", {"1.mp4"});
        QDir(parent).mkpath("第2部/更深/再深");
        test::write_file(QDir(parent).filePath("第2部/更深/再深/x.mp4"), "x"); // not a direct file
        db::create_project("第11部", "/elsewhere", {}, 1);
        open(parent);
        QTRY_VERIFY(!dialog->scanning());

        ui::Table* rows = dialog->rows();
        // The filing number is seen whole in its column; the mostly empty checks give way.
        const int filing_width =
            rows->fontMetrics().horizontalAdvance(QStringLiteral("（沪）网剧审字（2026）第001号"));
        QVERIFY2(rows->header()->sectionSize(BatchDialog::FILING) >= filing_width + 12,
                 qPrintable(QString::number(rows->header()->sectionSize(BatchDialog::FILING))));
        QVERIFY(rows->header()->sectionSize(BatchDialog::FILING) >
                rows->header()->sectionSize(BatchDialog::NOTES));
        QVERIFY(rows->header()->sectionSize(BatchDialog::NAME) >= 160);
        QCOMPARE(column(rows, BatchDialog::NAME), (QStringList{"第2部", "第10部", "第11部"}));
        QCOMPARE(column(rows, BatchDialog::EPISODES), (QStringList{"3", "1", "2"}));
        QVERIFY(row(0)->text(BatchDialog::NOTES).contains(QStringLiteral("缺少第 3 集")));
        QCOMPARE(row(1)->text(BatchDialog::NOTES), QString());
        QCOMPARE(column(rows, BatchDialog::MARK),
                 (QStringList{"", "", rules::mark_text(rules::NameMark::exists)}));
        QCOMPARE(status_text(dialog.get()), QStringLiteral("3 个子目录含视频文件 · 1 个子目录没有视频文件"));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(row(i)->checkState(BatchDialog::NAME), Qt::Checked);

        // A checked marked row blocks confirming, with the reason beside the button.
        auto* confirm = button(dialog.get(), "confirm");
        QVERIFY(!confirm->isEnabled());
        QCOMPARE(reason_text(dialog.get()), QStringLiteral("有 1 个已勾选的名称需要修改或取消勾选"));
        row(2)->setCheckState(BatchDialog::NAME, Qt::Unchecked);
        QVERIFY(confirm->isEnabled());
        QCOMPARE(reason_text(dialog.get()), QString());
        QCOMPARE(row(2)->text(BatchDialog::MARK), QString()); // left out: not marked
        row(2)->setCheckState(BatchDialog::NAME, Qt::Checked);
        QVERIFY(!confirm->isEnabled());
        row(2)->setText(BatchDialog::NAME, QStringLiteral("第11部（新版）"));
        QCOMPARE(row(2)->text(BatchDialog::MARK), QString());
        QVERIFY(confirm->isEnabled());

        // Names given by hand are checked the same way.
        struct Case {
            QString name;
            QStringList marks;
        };
        const QString repeats = rules::mark_text(rules::NameMark::repeats);
        const QString invalid = rules::mark_text(rules::NameMark::invalid);
        const Case cases[] = {
            {"第2部", {repeats, repeats, ""}},
            {"  第2部  ", {repeats, repeats, ""}},
            {"甲/乙", {"", invalid, ""}},
            {"..", {"", invalid, ""}},
            {"第11部", {"", rules::mark_text(rules::NameMark::exists), ""}},
            {"第10部（重制）", {"", "", ""}},
        };
        for (const Case& c : cases) {
            row(1)->setText(BatchDialog::NAME, c.name);
            QCOMPARE(column(rows, BatchDialog::MARK), c.marks);
            QCOMPARE(confirm->isEnabled(), c.marks.join("").isEmpty());
        }
        // A repeat counts only among checked rows.
        row(1)->setText(BatchDialog::NAME, "第2部");
        row(0)->setCheckState(BatchDialog::NAME, Qt::Unchecked);
        QCOMPARE(column(rows, BatchDialog::MARK), (QStringList{"", "", ""}));
        row(1)->setCheckState(BatchDialog::NAME, Qt::Unchecked);
        row(2)->setCheckState(BatchDialog::NAME, Qt::Unchecked);
        QVERIFY(!confirm->isEnabled());
        QCOMPARE(reason_text(dialog.get()), QStringLiteral("没有勾选要新建的项目"));
        QVERIFY(db::list_projects().size() == 1); // nothing created by looking
    }

    // Through the toolbar as the operator goes: pick the parent, leave one row out, one licensor
    // and a start time for all; a row whose folder went away meanwhile is reported, the others go.
    void confirm_creates_checked_rows_in_order_and_reports_a_failure() {
        db::create_company({{"name", "青禾影业"}});
        const QString parent = temp.filePath("batch");
        for (const QString name : {"剧1", "剧2", "剧3", "剧4"})
            series(parent, name, {"第1集.mp4", "第2集.mp4"});
        ProjectsPage* page = client->page();
        bool hooked = false;
        ui::script::pick(parent);
        ui::script::on_open([&](ui::Dialog& d) {
            auto* batch = qobject_cast<BatchDialog*>(&d);
            QVERIFY(batch);
            hooked = true;
            QTRY_VERIFY(!batch->scanning());
            ui::Table* rows = batch->rows();
            QCOMPARE(column(rows, BatchDialog::NAME), (QStringList{"剧1", "剧2", "剧3", "剧4"}));
            rows->topLevelItem(1)->setCheckState(BatchDialog::NAME, Qt::Unchecked); // 剧2 left out
            rows->topLevelItem(3)->setText(BatchDialog::NAME, "剧4·重制");
            // A filing number per series; one that could not be drawn blocks confirming.
            rows->topLevelItem(3)->setText(BatchDialog::FILING, "京ICP备\t1号");
            QVERIFY(!button(batch, "confirm")->isEnabled());
            QVERIFY(reason_text(batch).startsWith(QStringLiteral("有 1 个已勾选的备案号无效")));
            rows->topLevelItem(3)->setText(BatchDialog::FILING, " 京ICP备2026001号 ");
            QVERIFY(QDir(QDir(parent).filePath("剧3")).removeRecursively());
            licensor_box(batch)->setCurrentText("青禾影业");
            auto* start = batch->findChild<QLineEdit*>("start_at");
            start->setText("明晚");
            auto* error = batch->findChild<QLabel*>("start_at_error");
            QVERIFY(error->isVisibleTo(batch));
            QVERIFY(error->text().contains("YYYY-MM-DD HH:MM"));
            QVERIFY(!button(batch, "confirm")->isEnabled());
            QCOMPARE(reason_text(batch), QStringLiteral("开始时间无效"));
            start->setText(typed_day(10, "22:00"));
            QVERIFY(!error->isVisibleTo(batch));
            ui::script::answer(Answer::ok); // the summary of the failed row
            QTest::mouseClick(button(batch, "confirm"), Qt::LeftButton);
        });
        press(page, "batch_new");
        QVERIFY(hooked);

        const ui::script::Shown& summary = ui::script::shown().back();
        QCOMPARE(summary.title, QStringLiteral("部分项目未能新建"));
        QVERIFY(summary.message.startsWith(QStringLiteral("已新建 2 个项目，1 个出现问题：\n\n剧3：")));
        const std::vector<db::Project> made = db::list_projects();
        QCOMPARE(made.size(), size_t(2));
        // Created in the list's order: the first row has the smaller id.
        const auto id_of = [&](const QString& name) {
            for (const db::Project& p : made)
                if (p.name == name)
                    return p.id;
            return qint64(0);
        };
        QVERIFY(id_of("剧1") > 0 && id_of("剧4·重制") > id_of("剧1"));
        QCOMPARE(db::get_project(id_of("剧4·重制"))->filing_no.value_or(""),
                 QStringLiteral("京ICP备2026001号"));
        QCOMPARE(db::get_project(id_of("剧1"))->filing_no.value_or("-"), QString());
        const QString when = typed_day(10, "22:00");
        const QString label = QStringLiteral("定时 ") + when;
        QCOMPARE(stored_projects(), (QStringList{"剧1|青禾影业|" + stored(when) + "|" + label,
                                                 "剧4·重制|青禾影业|" + stored(when) + "|" + label}));
        QCOMPARE(client->toast_texts().last(), QStringLiteral("已新建 2 个项目，%1 开始处理").arg(label));
        QCOMPARE(selected(page), std::optional<qint64>(id_of("剧1")));
        QCOMPARE(row_text(table(page), QString::number(id_of("剧4·重制")), 4), label);
        QCOMPARE(pipeline::queue_length(), 2); // both waiting in the client's pool
    }

    void scanning_shows_progress_and_can_be_stopped() {
        const QString parent = temp.filePath("many");
        for (int i = 1; i <= 300; ++i)
            series(parent, QStringLiteral("剧%1").arg(i), {"1.mp4"});
        // Held on the scanning thread after the twentieth sub-folder until the test lets it go.
        BatchDialog::set_scan_observer([this](int done, int) {
            // Only the twentieth call blocks, so a single release lets the scan run on.
            if (done == 20)
                go.acquire();
        });
        open(parent);
        QTRY_COMPARE(status_text(dialog.get()), QStringLiteral("正在扫描 20/300…"));
        QVERIFY(dialog->scanning());
        QVERIFY(!button(dialog.get(), "confirm")->isEnabled());
        QCOMPARE(reason_text(dialog.get()), QStringLiteral("正在扫描，请稍候"));
        // Stop is pressed while the scan is still held and the permit comes afterwards. The other
        // way round, the scan could read more folders before it saw the stop, and the exact count
        // of 20 would not hold.
        QTest::mouseClick(button(dialog.get(), "stop_scan"), Qt::LeftButton);
        go.release();
        QTRY_VERIFY(!dialog->scanning());
        QCOMPARE(dialog->rows()->topLevelItemCount(), 20);
        QCOMPARE(status_text(dialog.get()),
                 QStringLiteral("扫描已停止（已扫描 20/300 个子目录） · 20 个子目录含视频文件"));
        QVERIFY(button(dialog.get(), "confirm")->isEnabled()); // what was found can still be created

        // Left to run, it counts up to every folder and lists them all.
        QMutex lock;
        // Filled on the scanning thread and read on the test's thread, hence the mutex on both
        // sides.
        std::vector<std::pair<int, int>> counts;
        BatchDialog::set_scan_observer([&](int done, int total) {
            QMutexLocker locked(&lock);
            counts.emplace_back(done, total);
        });
        open(parent);
        QTRY_VERIFY(!dialog->scanning());
        QCOMPARE(dialog->rows()->topLevelItemCount(), 300);
        QCOMPARE(status_text(dialog.get()), QStringLiteral("300 个子目录含视频文件"));
        QMutexLocker locked(&lock);
        QCOMPARE(counts.size(), size_t(300));
        // Expects (1, 300), (2, 300) up to (300, 300): each sub-folder reported once, in order,
        // with the total known from the first call.
        for (size_t i = 0; i < counts.size(); ++i)
            QCOMPARE(counts[i], std::make_pair(int(i) + 1, 300));
        QVERIFY(db::list_projects().empty());
    }

    void closing_stops_the_scan() {
        const QString parent = temp.filePath("closed");
        for (int i = 1; i <= 40; ++i)
            series(parent, QStringLiteral("剧%1").arg(i), {"1.mp4"});
        // Tells the test that the scan has arrived at the fifth folder; `go` then holds it there.
        QSemaphore reached;
        // Atomic because the scanning thread writes it and the test reads it.
        std::atomic<int> last{0};
        BatchDialog::set_scan_observer([&](int done, int) {
            last = done;
            if (done == 5) {
                // Signalled before blocking; in the reverse order the test would wait for a scan
                // that is itself waiting for the test.
                reached.release();
                go.acquire();
            }
        });
        open(parent);
        // Blocks this thread without running its event loop, so the scan has to reach the fifth
        // folder without help from it. The limit is one minute.
        QVERIFY(reached.tryAcquire(1, 60000));
        QTest::mouseClick(button(dialog.get(), "cancel"), Qt::LeftButton);
        // Checked while the scan is still held, so closing must hide the dialog without waiting
        // for the scanning thread.
        QVERIFY(!dialog->isVisible());
        go.release();
        QTRY_VERIFY(!dialog->scanning());
        QCOMPARE(last.load(), 5); // not one sub-folder read after the close
        QVERIFY(dialog->results().empty());
        QVERIFY(db::list_projects().empty());
    }

    // Covers a missing path, a file in place of a folder, an empty folder, and one whose two
    // sub-folders have no videos. A file is reported just like a missing folder, and only the last
    // case adds a count of folders without videos.
    void bad_parents_create_nothing() {
        const QString file = temp.filePath("一个文件.mp4");
        test::write_file(file, "x");
        const QString empty = temp.filePath("空");
        QDir().mkpath(empty);
        const QString hollow = temp.filePath("只有空子目录");
        QDir().mkpath(hollow + "/甲");
        QDir().mkpath(hollow + "/乙");
        struct Case {
            QString parent;
            QString status;
        };
        const Case cases[] = {
            {temp.filePath("不存在"), QStringLiteral("目录不存在：%1（未新建任何项目）")
                                          .arg(QDir::toNativeSeparators(temp.filePath("不存在")))},
            {file, QStringLiteral("目录不存在：%1（未新建任何项目）").arg(QDir::toNativeSeparators(file))},
            {empty, QStringLiteral("没有找到含视频文件的子目录")},
            {hollow, QStringLiteral("没有找到含视频文件的子目录 · 2 个子目录没有视频文件")},
        };
        for (const Case& c : cases) {
            open(c.parent);
            QTRY_VERIFY(!dialog->scanning());
            QCOMPARE(status_text(dialog.get()), c.status);
            QCOMPARE(dialog->rows()->topLevelItemCount(), 0);
            QVERIFY(!button(dialog.get(), "confirm")->isEnabled());
            QCOMPARE(reason_text(dialog.get()), QStringLiteral("没有勾选要新建的项目"));
        }
        QVERIFY(db::list_projects().empty());
    }

    void schedule_start_on_a_queued_project() {
        ProjectsPage* page = client->page();
        Row queued{.name = "等待中", .licensor = {}, .stage = "排队中", .total = 2};
        Row busy{.name = "处理中", .licensor = {}, .status = "run", .stage = "转码中", .total = 2};
        const qint64 waiting = add_project(queued);
        const qint64 running = add_project(busy);
        refresh_and_select(page, running);
        QVERIFY(!button(page, "schedule")->isEnabled());
        refresh_and_select(page, waiting);
        QVERIFY(button(page, "schedule")->isEnabled());

        ui::script::on_open([&](ui::Dialog& d) {
            auto* schedule = qobject_cast<ScheduleDialog*>(&d);
            QVERIFY(schedule);
            auto* entry = schedule->findChild<QLineEdit*>("start_at");
            QVERIFY(!button(schedule, "save")->isEnabled()); // nothing typed yet
            entry->setText("25:61");
            QVERIFY(schedule->findChild<QLabel*>("start_at_error")->isVisibleTo(schedule));
            QVERIFY(!button(schedule, "save")->isEnabled());
            // Full-width digits from an input method.
            QString full_width;
            for (const QChar c : typed_day(5, "08:00"))
                full_width += c.isDigit() ? QChar(0xFF10 + c.digitValue()) : c;
            entry->setText(full_width);
            QTest::mouseClick(button(schedule, "save"), Qt::LeftButton);
        });
        press(page, "schedule");
        QCOMPARE(db::get_project(waiting)->start_at, std::optional<QString>(stored(typed_day(5, "08:00"))));
        QCOMPARE(row_text(table(page), QString::number(waiting), 4), "定时 " + typed_day(5, "08:00"));
        QCOMPARE(client->toast_texts().last(), "已设置「等待中」：定时 " + typed_day(5, "08:00"));

        // Pausing by hand clears it; so does starting by hand.
        press(page, "stop");
        QCOMPARE(db::get_project(waiting)->start_at.value_or(QString()), QString());
        QTRY_COMPARE(row_text(table(page), QString::number(waiting), 4), QStringLiteral("已暂停"));
        ui::script::on_open([&](ui::Dialog& d) {
            d.findChild<QLineEdit*>("start_at")->setText(typed_day(6, "08:00"));
            QTest::mouseClick(button(&d, "save"), Qt::LeftButton);
        });
        press(page, "schedule");
        QCOMPARE(row_text(table(page), QString::number(waiting), 4), "定时 " + typed_day(6, "08:00"));
        press(page, "start");
        QCOMPARE(db::get_project(waiting)->start_at.value_or(QString()), QString());
    }

private:
    // The refresh comes first because the rows were written straight to the store and the page's
    // table may not list them yet. Rows are found by the project id as text.
    void refresh_and_select(ProjectsPage* page, qint64 id) {
        page->refresh(true);
        QVERIFY(table(page)->select_iid(QString::number(id)));
        QTRY_COMPARE(selected(page), std::optional<qint64>(id));
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its generated moc code has to be included
// here, after the class.
QTEST_MAIN(TestBatchDialog)
#include "test_batch_dialog.moc"
