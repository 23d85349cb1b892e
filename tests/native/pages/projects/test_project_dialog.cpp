// The new-project dialog on a real client: its form, the preview, the licensor choices, the
// checks with their alerts, creation into the real store and the hand-over to the real queue.

#include "tests/native/page_test.h"
#include "tests/native/pages/projects/projects_fixture.h"

#include "app/db/companies.h"
#include "app/db/status.h"
#include "app/rules/start_time.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>

using namespace native;
using namespace projects_test;
using ui::script::Answer;

namespace {

// Sparse files: the size is real for the preview without writing gigabytes.
void sized_file(const QString& path, qint64 size) {
    // A failed QVERIFY returns from this helper only, so the calling test would carry on and fail
    // later at its own checks. The file is closed when the QFile goes out of scope, before any
    // caller looks at the folder.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(size));
}

// Reads the seven characters after the first "color:" in the style sheet, so "color:#a1b2c3;"
// gives "#a1b2c3". The value must follow the colon without a space and be written as #rrggbb. A
// property such as "background-color:" standing earlier in the sheet would match first. A label
// without a colour gives an empty string.
QString colour_of(QLabel* label) {
    const QString sheet = label->styleSheet();
    const int at = sheet.indexOf("color:");
    return at < 0 ? QString() : sheet.mid(at + 6, 7);
}

} // namespace

class TestProjectDialog : public PageTest {
    Q_OBJECT

    std::unique_ptr<Client> client;
    // Built from client->page() and *client->app, so it has to be destroyed before the client. The
    // declaration order gives the same result, as members are destroyed in reverse.
    std::unique_ptr<ProjectDialog> dialog;
    // Lives as long as the test object, not one test, so folders made by one test are still there
    // for the next. Give each test its own folder names, or leftover files will change the counted
    // videos and sizes.
    QTemporaryDir temp;

    QString folder(const QString& name) {
        const QString path = temp.filePath(name);
        QDir().mkpath(path);
        return path;
    }
    // Moves the keyboard focus into the folder entry and out again, as a user tabbing on would.
    void leave_folder_entry() {
        folder_entry(dialog.get())->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(folder_entry(dialog.get())->hasFocus());
        name_entry(dialog.get())->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(name_entry(dialog.get())->hasFocus());
    }
    const ui::script::Shown& last_alert() { return ui::script::shown().back(); }
    QLineEdit* filing_entry() { return dialog->findChild<QLineEdit*>("filing_no"); }
    QLineEdit* band_entry() { return dialog->findChild<QLineEdit*>("ocr_band"); }

private slots:
    void init() {
        // This slot hides the one in the base class, so the base set-up has to be called by name.
        // If a check in here fails, Qt Test skips the test function.
        PageTest::init();
        client = std::make_unique<Client>();
        QVERIFY(client->revealed);
    }
    void cleanup() {
        PageTest::cleanup();
        // The dialog goes first because it was built from the client's page and app.
        dialog.reset();
        client.reset();
    }

    // A dialog shown (not waited for), so focus and visibility behave as for a user.
    void open_dialog() {
        // The new dialog is built before the assignment destroys the previous one, so a test may
        // call this repeatedly and for a moment both exist. As a private slot without arguments,
        // this helper is also run by Qt Test as a case of its own.
        dialog = std::make_unique<ProjectDialog>(client->page(), *client->app);
        // Has to be set before show(), as Qt does not apply a changed modality to a window that is
        // already visible.
        dialog->setWindowModality(Qt::NonModal);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        // Only an active window gives its children keyboard focus, which leave_folder_entry()
        // waits for.
        dialog->activateWindow();
    }

    void form() {
        db::create_company({{"name", "后建公司"}});
        const qint64 chosen = db::create_company({{"name", "默认公司"}});
        db::create_company({{"name", "后建公司"}}); // same name: one choice
        db::set_default_company(chosen);
        open_dialog();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("新建项目"));
        QCOMPARE(dialog->size(), QSize(560, 700));
        QCOMPARE(dialog->findChild<QLabel*>("title")->text(), QStringLiteral("新建短剧项目"));
        QCOMPARE(dialog->findChild<QLabel*>("desc")->text(),
                 QStringLiteral("选择素材目录后，软件会按文件名顺序自动生成分集并开始批量处理。"));
        QCOMPARE(name_entry(dialog.get())->placeholderText(), QStringLiteral("如：霸总的隐婚妻"));
        QCOMPARE(name_entry(dialog.get())->accessibleName(), QStringLiteral("项目名称"));
        QCOMPARE(folder_entry(dialog.get())->accessibleName(), QStringLiteral("素材目录"));
        QCOMPARE(licensor_box(dialog.get())->accessibleName(), QStringLiteral("授权方（可选）"));
        QCOMPARE(filing_entry()->accessibleName(), QStringLiteral("备案号（可选）"));
        QCOMPARE(filing_entry()->placeholderText(), QStringLiteral("如：（2025）某微短剧备字第 001 号"));
        QCOMPARE(band_entry()->accessibleName(), QStringLiteral("硬字幕区域（可选）"));
        QCOMPARE(band_entry()->placeholderText(), QStringLiteral("画面高度的百分比，如 70-90；留空自动查找"));
        QCOMPARE(preview_label(dialog.get())->text(), QStringLiteral("选择目录后可预览分集数量"));
        QCOMPARE(colour_of(preview_label(dialog.get())), QString(theme::MUTED));
        // Default company first, then by creation; the duplicate name collapses into one entry.
        QStringList shown;
        for (int i = 0; i < licensor_box(dialog.get())->count(); ++i)
            shown << licensor_box(dialog.get())->itemText(i);
        QCOMPARE(shown, (QStringList{"未关联公司", "默认公司", "后建公司"}));
        QCOMPARE(licensor_box(dialog.get())->currentText(), QStringLiteral("未关联公司"));
        QCOMPARE(button(dialog.get(), "cancel")->text(), QStringLiteral("取消"));
        QCOMPARE(button(dialog.get(), "create")->text(), QStringLiteral("创建并开始"));
        QVERIFY(button(dialog.get(), "create")->x() <
                button(dialog.get(), "cancel")->x()); // cancel at the right edge
        QCOMPARE(button(dialog.get(), "cancel")->width(), 84);
        QCOMPARE(button(dialog.get(), "create")->width(), 112);
        QVERIFY(!dialog->created());
    }

    void preview_follows_the_folder() {
        const QString three = folder("霸总");
        // Three files of 2^30 bytes give exactly "3.0 GB", which pins the preview to units of
        // 1024. The upper-case extension shows that matching ignores case.
        for (int i = 1; i <= 3; ++i)
            sized_file(QDir(three).filePath(QStringLiteral("E%1.MP4").arg(i)), qint64(1) << 30);
        QDir(three).mkpath("sub");
        sized_file(QDir(three).filePath("sub/E9.mp4"), 100); // not counted: in a subfolder
        sized_file(QDir(three).filePath("notes.txt"), 100);  // not a video
        open_dialog();

        // The padding checks that the typed path is trimmed both for the search and for the name
        // taken from it.
        folder_entry(dialog.get())->setText(QStringLiteral("  ") + three + QStringLiteral("  "));
        QCOMPARE(preview_label(dialog.get())->text(), QStringLiteral("选择目录后可预览分集数量")); // not yet
        leave_folder_entry();
        QCOMPARE(preview_label(dialog.get())->text(), QStringLiteral("已识别 3 个视频文件 · 合计 3.0 GB"));
        QCOMPARE(colour_of(preview_label(dialog.get())), QString(theme::OK));
        QCOMPARE(name_entry(dialog.get())->text(), QStringLiteral("霸总"));

        // A name the user typed is never replaced.
        name_entry(dialog.get())->setText("我的剧");
        // One byte and two bytes make the expected "3 B", a total small enough to be shown without
        // a larger unit.
        const QString two = folder("另一部");
        test::write_file(QDir(two).filePath("a.webm"), "x");
        test::write_file(QDir(two).filePath("b.m4v"), "yy");
        folder_entry(dialog.get())->setText(two);
        leave_folder_entry();
        QCOMPARE(preview_label(dialog.get())->text(), QStringLiteral("已识别 2 个视频文件 · 合计 3 B"));
        QCOMPARE(name_entry(dialog.get())->text(), QStringLiteral("我的剧"));
        // Blank is only white space: it gets filled.
        name_entry(dialog.get())->setText("   ");
        // The folder text has not changed since the last time, so this also shows that leaving the
        // entry fills a blank name again even without an edit.
        leave_folder_entry();
        QCOMPARE(name_entry(dialog.get())->text(), QStringLiteral("另一部"));

        // An empty folder and a missing one give the same error text. A blank entry is not an
        // error and brings back the first hint in its muted colour.
        const QString empty = folder("空");
        folder_entry(dialog.get())->setText(empty);
        leave_folder_entry();
        QCOMPARE(preview_label(dialog.get())->text(), QStringLiteral("该目录下没有可识别的视频文件"));
        QCOMPARE(colour_of(preview_label(dialog.get())), QString(theme::ERR));
        folder_entry(dialog.get())->setText(temp.filePath("不存在"));
        leave_folder_entry();
        QCOMPARE(preview_label(dialog.get())->text(), QStringLiteral("该目录下没有可识别的视频文件"));
        folder_entry(dialog.get())->setText("   ");
        leave_folder_entry();
        QCOMPARE(preview_label(dialog.get())->text(), QStringLiteral("选择目录后可预览分集数量"));
        QCOMPARE(colour_of(preview_label(dialog.get())), QString(theme::MUTED));
    }

    // Gaps, doubles and entries that are no files are told under the count; they never block.
    void numbering_is_checked_before_creation() {
        // The files carry the numbers 1, 2, 5 and 05. Read as numbers, 5 and 05 are the same
        // episode, so it counts as doubled, and 3 and 4 are missing between 2 and 5. All four
        // files still count in the preview.
        const QString series = folder("编号");
        for (const QString name : {"第1集.mp4", "第2集.mp4", "第5集.mp4", "第05集.mkv"})
            test::write_file(QDir(series).filePath(name), "x");
        // Matches by name but is no regular file, so it must stay out of the count of 4 and be
        // named in the second line of the notes.
        QDir(series).mkpath("第6集.mp4"); // a folder named like a video
        open_dialog();
        auto* notes = dialog->findChild<QLabel*>("numbering");
        QVERIFY(notes);
        folder_entry(dialog.get())->setText(series);
        leave_folder_entry();
        QCOMPARE(preview_label(dialog.get())->text(), QStringLiteral("已识别 4 个视频文件 · 合计 4 B"));
        // isVisibleTo() asks whether the label would show inside the dialog, so the answer does
        // not depend on the state of the window itself.
        QVERIFY(notes->isVisibleTo(dialog.get()));
        QCOMPARE(notes->text(), QStringLiteral("编号检查：缺少第 3、4 集；第 5 集有 2 个文件\n"
                                               "已跳过 1 个不是普通文件的条目：第6集.mp4"));
        QCOMPARE(notes->accessibleName(), notes->text());

        const QString fine = folder("连续");
        for (const QString name : {"第1集.mp4", "第2集.mp4"})
            test::write_file(QDir(fine).filePath(name), "x");
        folder_entry(dialog.get())->setText(fine);
        leave_folder_entry();
        // The notes from the previous folder must disappear once the numbering has no gaps or
        // doubles.
        QVERIFY(!notes->isVisibleTo(dialog.get()));
        QVERIFY(button(dialog.get(), "create")->isEnabled());
    }

    void browsing_previews_the_picked_folder() {
        const QString picked = folder("选中的剧");
        test::write_file(QDir(picked).filePath("01.mkv"), "abc");
        open_dialog();
        // The picked folder is scripted first because the chooser is answered while the click is
        // being handled.
        ui::script::pick(picked);
        QTest::mouseClick(dialog->findChild<QPushButton*>("browse"), Qt::LeftButton);
        QCOMPARE(folder_entry(dialog.get())->text(), picked);
        // No focus change happens here, so browsing has to refresh the preview and fill the name
        // by itself.
        QCOMPARE(preview_label(dialog.get())->text(), QStringLiteral("已识别 1 个视频文件 · 合计 3 B"));
        QCOMPARE(name_entry(dialog.get())->text(), QStringLiteral("选中的剧"));
    }

    void folder_names() {
        // Called without a dialog, as the function is static. It trims white space, ignores a
        // trailing slash and returns the last part of the path; the root has no such part and
        // gives an empty string.
        QCOMPARE(ProjectDialog::folder_name("/素材/霸总"), QStringLiteral("霸总"));
        QCOMPARE(ProjectDialog::folder_name("/素材/霸总/"), QStringLiteral("霸总"));
        QCOMPARE(ProjectDialog::folder_name(" /素材/霸总 "), QStringLiteral("霸总"));
        QCOMPARE(ProjectDialog::folder_name("/"), QString());
#ifdef Q_OS_WIN
        // Checked on Windows only, because elsewhere a backslash is an ordinary character in a
        // file name.
        QCOMPARE(ProjectDialog::folder_name("D:\\素材\\霸总"), QStringLiteral("霸总"));
#endif
    }

    // Qt Test calls this before the test of the same name without "_data" and runs that test once
    // per row. An empty message means that only the alert's title is compared. The "@file" marker
    // stands for a file where a folder is expected.
    void refusals_keep_the_dialog_open_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder"); // "@videos", "@empty", or a path as typed
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        const QString no_name = "项目名称不能为空。";
        const QString bad_folder = "请选择一个包含视频素材的文件夹。";
        const QString no_videos =
            "所选目录中没有可识别的视频文件。\n支持 mp4 / mkv / mov / ts / flv / avi / webm / m4v。";
        QTest::newRow("empty name") << ""
                                    << "@videos"
                                    << "请填写项目名称" << no_name;
        QTest::newRow("blank name") << "   "
                                    << "@videos"
                                    << "请填写项目名称" << no_name;
        QTest::newRow("name with a slash") << "霸总/续集"
                                           << "@videos"
                                           << "项目名称无效"
                                           << "";
        QTest::newRow("name with a backslash") << "a\\b"
                                               << "@videos"
                                               << "项目名称无效"
                                               << "";
        QTest::newRow("name dot-dot") << ".."
                                      << "@videos"
                                      << "项目名称无效"
                                      << "";
        QTest::newRow("name with a colon") << "C:剧"
                                           << "@videos"
                                           << "项目名称无效"
                                           << "";
        QTest::newRow("empty folder text") << "剧"
                                           << ""
                                           << "素材目录无效" << bad_folder;
        QTest::newRow("missing folder") << "剧"
                                        << "/no/such/folder"
                                        << "素材目录无效" << bad_folder;
        QTest::newRow("a file, not a folder") << "剧"
                                              << "@file"
                                              << "素材目录无效" << bad_folder;
        QTest::newRow("no videos") << "剧"
                                   << "@empty"
                                   << "没有视频文件" << no_videos;
        // Both entries are wrong here, so the title shows which check runs first.
        QTest::newRow("name checked before folder") << ""
                                                    << ""
                                                    << "请填写项目名称" << no_name;
    }
    void refusals_keep_the_dialog_open() {
        QFETCH(QString, name);
        // This declares a local variable that hides the helper folder(), which is why the helper
        // is called through this-> below.
        QFETCH(QString, folder);
        QFETCH(QString, title);
        QFETCH(QString, message);
        const QString videos = this->folder("videos");
        test::write_file(QDir(videos).filePath("1.mp4"), "x");
        // Holds a text file, so "@empty" means a folder without videos rather than one without
        // entries. The same text file serves the "@file" row.
        const QString empty = this->folder("empty");
        test::write_file(QDir(empty).filePath("readme.txt"), "x");
        const QString file = QDir(empty).filePath("readme.txt");
        // The markers become real paths under the temporary folder; any other text, including the
        // empty one, is typed as it stands.
        const QString typed = folder == "@videos"  ? videos
                              : folder == "@empty" ? empty
                              : folder == "@file"  ? file
                                                   : folder;
        open_dialog();
        // Set up before the click so that no closing is missed. A count of 0 afterwards means the
        // dialog was neither accepted nor rejected.
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        name_entry(dialog.get())->setText(name);
        folder_entry(dialog.get())->setText(typed);
        ui::script::answer(Answer::ok);
        QTest::mouseClick(button(dialog.get(), "create"), Qt::LeftButton);
        QCOMPARE(last_alert().kind, QStringLiteral("alert"));
        QCOMPARE(last_alert().title, title);
        if (!message.isEmpty())
            QCOMPARE(last_alert().message, message);
        // Open, as typed, nothing created.
        QCOMPARE(finished.count(), 0);
        QVERIFY(dialog->isVisible());
        // The raw text has to survive: the row with three spaces still shows three spaces, so
        // trimming applies to the checks and not to the entry.
        QCOMPARE(name_entry(dialog.get())->text(), name);
        QCOMPARE(folder_entry(dialog.get())->text(), typed);
        QVERIFY(!dialog->created());
        QVERIFY(db::list_projects().empty());
    }

    void creation_stores_and_queues() {
        db::create_company({{"name", "青禾影业"}});
        // In place before the click, because creating the project queues it and a worker may start
        // ffmpeg at once.
        test::FakeFfmpeg ffmpeg("block");
        const QString source = client->clips("新剧", 2);
        open_dialog();
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        // Only the outer spaces are dropped; the one inside the name is kept. The folder below is
        // padded with a tab as well as spaces.
        name_entry(dialog.get())->setText("  新剧 第一季 ");
        folder_entry(dialog.get())->setText("  " + source + "\t");
        // The company has to exist before the dialog opens, so that the box already offers it as a
        // choice.
        licensor_box(dialog.get())->setCurrentText("青禾影业");
        QTest::mouseClick(button(dialog.get(), "create"), Qt::LeftButton);
        // Read straight after the click without waiting, so the project must be stored and the
        // dialog closed while the click is handled.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QVERIFY(dialog->created());
        const auto project = db::get_project(*dialog->created());
        QVERIFY(project);
        QCOMPARE(project->name, QStringLiteral("新剧 第一季"));
        QCOMPARE(project->source_dir, source);
        QCOMPARE(project->licensor.value_or("<null>"), QStringLiteral("青禾影业"));
        QCOMPARE(project->total_episodes.value_or(-1), qint64(2));
        QVERIFY(dialog->queue_error().isEmpty());
        // Queued at once: a worker starts transcoding it without another click.
        QVERIFY(ffmpeg.wait_started(1));
        // The worker changes the status in its own time, so the project is read from the store
        // again on every try.
        QTRY_COMPARE(db::get_project(*dialog->created())->status.stored(), QStringLiteral("run"));
    }

    void the_filing_number_is_stored_or_refused() {
        test::FakeFfmpeg ffmpeg("block");
        const QString source = client->clips("备案", 1);
        open_dialog();
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        name_entry(dialog.get())->setText("备案");
        folder_entry(dialog.get())->setText(source);
        // 65 characters, one more than the limit of 64 named in the alert.
        filing_entry()->setText(QString(65, QChar(0x5907)));
        ui::script::answer(Answer::ok);
        QTest::mouseClick(button(dialog.get(), "create"), Qt::LeftButton);
        QCOMPARE(last_alert().title, QStringLiteral("备案号无效"));
        QCOMPARE(last_alert().message, QStringLiteral("备案号不能超过 64 个字符。"));
        QCOMPARE(finished.count(), 0);
        QVERIFY(db::list_projects().empty());

        // The same dialog is used again after the refusal, with the other entries left as typed.
        // The outer spaces must not reach the store.
        filing_entry()->setText("  （2025）某微短剧备字第 001 号 ");
        QTest::mouseClick(button(dialog.get(), "create"), Qt::LeftButton);
        QCOMPARE(finished.count(), 1);
        QVERIFY(dialog->created());
        QCOMPARE(db::get_project(*dialog->created())->filing_no.value_or("<null>"),
                 QStringLiteral("（2025）某微短剧备字第 001 号"));
    }

    void the_subtitle_band_is_stored_or_refused() {
        test::FakeFfmpeg ffmpeg("block");
        const QString source = client->clips("字幕区", 1);
        open_dialog();
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        name_entry(dialog.get())->setText("字幕区");
        folder_entry(dialog.get())->setText(source);
        band_entry()->setText("90-70");
        ui::script::answer(Answer::ok);
        QTest::mouseClick(button(dialog.get(), "create"), Qt::LeftButton);
        QCOMPARE(last_alert().title, QStringLiteral("字幕区域无效"));
        QCOMPARE(finished.count(), 0);
        QVERIFY(db::list_projects().empty());

        // Typed with a Chinese input method: full-width digits and dash.
        band_entry()->setText(QStringLiteral(" ７０－９０ "));
        QTest::mouseClick(button(dialog.get(), "create"), Qt::LeftButton);
        QCOMPARE(finished.count(), 1);
        QVERIFY(dialog->created());
        QCOMPARE(db::get_project(*dialog->created())->ocr_band.value_or("<null>"), QStringLiteral("70-90"));
    }

    void no_company_stores_an_empty_licensor_and_names_repeat() {
        db::create_company({{"name", "青禾影业"}});
        test::FakeFfmpeg ffmpeg("block");
        const QString source = client->clips("同名", 1);
        // The second round repeats both the name and the source folder, and each round must still
        // give a project of its own.
        for (int round = 0; round < 2; ++round) {
            open_dialog();
            name_entry(dialog.get())->setText("同名");
            folder_entry(dialog.get())->setText(source);
            QTest::mouseClick(button(dialog.get(), "create"), Qt::LeftButton);
            QVERIFY(dialog->created());
            // Tells an empty text from a missing value: a licensor stored as NULL would come out
            // as "<null>" and fail the comparison.
            QCOMPARE(db::get_project(*dialog->created())->licensor.value_or("<null>"), QString());
        }
        QCOMPARE(db::list_projects().size(), 2u);
    }

    void a_store_failure_is_reported_and_can_be_retried() {
        const QString source = client->clips("失败", 1);
        test::FakeFfmpeg ffmpeg("block");
        // The trigger makes SQLite refuse every insert into projects with this text, so the test
        // can check that the store's own reason reaches the alert.
        QVERIFY(sql(
            "CREATE TRIGGER refuse BEFORE INSERT ON projects BEGIN SELECT RAISE(ABORT, '磁盘已满'); END"));
        open_dialog();
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        name_entry(dialog.get())->setText("失败");
        folder_entry(dialog.get())->setText(source);
        ui::script::answer(Answer::ok);
        QTest::mouseClick(button(dialog.get(), "create"), Qt::LeftButton);
        QCOMPARE(last_alert().title, QStringLiteral("创建失败"));
        QVERIFY2(last_alert().message.startsWith("写入项目失败：") &&
                     last_alert().message.contains("磁盘已满"),
                 qPrintable(last_alert().message));
        QCOMPARE(finished.count(), 0);
        QVERIFY(!dialog->created());
        // A failed insert must stop everything after it: nothing is queued and ffmpeg is not
        // started.
        QCOMPARE(pipeline::queue_length(), 0);
        QCOMPARE(ffmpeg.started(), 0);

        // With the trigger gone, the same click on the unchanged form must succeed, which shows
        // that the failure left the dialog usable.
        QVERIFY(sql("DROP TRIGGER refuse"));
        QTest::mouseClick(button(dialog.get(), "create"), Qt::LeftButton);
        QCOMPARE(finished.count(), 1);
        QVERIFY(dialog->created());
        QVERIFY(ffmpeg.wait_started(1));
    }

    // A start time waits in the queue; text that is no time is told as it is typed and creates
    // nothing.
    void start_time_is_stored_and_shown() {
        const QString source = client->clips("定时", 1);
        open_dialog();
        auto* start = dialog->findChild<QLineEdit*>("start_at");
        auto* error = dialog->findChild<QLabel*>("start_at_error");
        QVERIFY(start && error);
        QCOMPARE(start->accessibleName(), QStringLiteral("开始时间（可选）"));
        name_entry(dialog.get())->setText("定时剧");
        folder_entry(dialog.get())->setText(source);
        start->setText("今晚十点");
        QVERIFY(error->isVisibleTo(dialog.get()));
        QVERIFY(error->text().startsWith(QStringLiteral("无法识别开始时间「今晚十点」。")));
        ui::script::answer(Answer::ok);
        QTest::mouseClick(button(dialog.get(), "create"), Qt::LeftButton);
        QCOMPARE(last_alert().title, QStringLiteral("开始时间无效"));
        QVERIFY(!dialog->created());
        QVERIFY(db::list_projects().empty());

        // More than 30 days ahead is refused as it is typed.
        start->setText(QDate::currentDate().addDays(31).toString("yyyy-MM-dd") + " 23:59");
        QVERIFY(error->isVisibleTo(dialog.get()));
        QVERIFY(error->text().startsWith(QStringLiteral("定时开始最多提前 30 天")));

        const QString typed = QDate::currentDate().addDays(12).toString("yyyy-MM-dd") + " 22:00";
        start->setText(typed);
        QVERIFY(!error->isVisibleTo(dialog.get()));
        QTest::mouseClick(button(dialog.get(), "create"), Qt::LeftButton);
        QVERIFY(dialog->created());
        const std::optional<db::Project> made = db::get_project(*dialog->created());
        QCOMPARE(rules::read_start_at(made->start_at), QDateTime::fromString(typed, "yyyy-MM-dd HH:mm"));
        QCOMPARE(made->current_stage, std::optional<QString>("定时 " + typed));
        QCOMPARE(dialog->start_label(), "定时 " + typed);
        QCOMPARE(dialog->queue_error(), QString());
        QCOMPARE(pipeline::queue_length(), 1); // waiting in the pool, not running
        QCOMPARE(made->status, status::Project::queue);
    }

    void cancel_and_close_create_nothing() {
        const QString source = client->clips("取消", 1);
        for (int how = 0; how < 3; ++how) {
            // Built here instead of through open_dialog(), because wait() below opens the dialog
            // itself. Name and folder are valid, so only the way of leaving keeps the project from
            // being created.
            dialog = std::make_unique<ProjectDialog>(client->page(), *client->app);
            name_entry(dialog.get())->setText("取消");
            folder_entry(dialog.get())->setText(source);
            // Registered before wait(), which does not return until the dialog closes, so the
            // closing action has to come from this callback. The three rounds use the cancel
            // button, close() and the Escape key. The cast holds because the only dialog opened
            // here is a ProjectDialog.
            ui::script::on_open([how](ui::Dialog& d) {
                auto& project = static_cast<ProjectDialog&>(d);
                if (how == 0)
                    QTest::mouseClick(button(&project, "cancel"), Qt::LeftButton);
                else if (how == 1)
                    project.close();
                else
                    QTest::keyClick(&project, Qt::Key_Escape);
            });
            dialog->wait();
            QVERIFY(!dialog->created());
        }
        QVERIFY(db::list_projects().empty());
        QCOMPARE(pipeline::queue_length(), 0);
    }
};

// Supplies main() with a QApplication. The .moc include has to follow the class, as a Q_OBJECT
// class defined in a .cpp file gets its meta-object code from there.
QTEST_MAIN(TestProjectDialog)
#include "test_project_dialog.moc"
