// What the projects page draws, as plain functions of store rows: cell texts, rounding, path
// shortening, search, the redraw signatures and the action table the page enables buttons by.

#include "app/db/status.h"
#include "native/kit/theme.h"
#include "native/pages/projects/project_rows.h"
#include "native/pages/projects/projects_page.h"

#include <QtTest>

using namespace native::projects;

namespace {

// Builds a row with the same status, progress and time on every call, so two calls with equal
// arguments give equal redraw keys and a test changes just the field it is about. The stage and
// the episode counts are not filled here; tests that need them set them afterwards.
db::Project project(qint64 id, const QString& name, std::optional<QString> licensor = std::nullopt) {
    db::Project p;
    p.id = id;
    p.name = name;
    p.source_dir = QStringLiteral("/src/") + name;
    p.licensor = std::move(licensor);
    p.status = status::Project::queue;
    p.progress = 0;
    p.updated_at = QStringLiteral("2024-05-01 08:30:00");
    return p;
}

// Here n counts repetitions of the unit, not QString::size(): an emoji unit takes two UTF-16
// units, so 41 of them have a size of 82. With n at zero or below the result is empty.
QString repeat(const QString& unit, int n) {
    QString out;
    for (int i = 0; i < n; ++i)
        out += unit;
    return out;
}

} // namespace

// addColumn and QFETCH pass values through Qt's meta-type system. The declarations stand at global
// scope, outside any namespace, and before the class that uses these types.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(Actions)

class TestProjectsRows : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs a slot named with the _data suffix before its namesake, then calls the namesake
    // once for each row. The column names must match the names given to QFETCH exactly, as they
    // are looked up at run time.
    void progress_text_data() {
        QTest::addColumn<std::optional<double>>("progress");
        QTest::addColumn<QString>("text");
        QTest::newRow("missing") << std::optional<double>() << "0%";
        QTest::newRow("zero") << std::optional<double>(0) << "0%";
        // 12.5 lies midway between 12 and 13 and goes to the even 12; rounding halves upwards
        // would give 13 and fail this row.
        QTest::newRow("half to even, down") << std::optional<double>(12.5) << "12%";
        QTest::newRow("half to even, up") << std::optional<double>(99.5) << "100%";
        QTest::newRow("0.5") << std::optional<double>(0.5) << "0%";
        QTest::newRow("1.5") << std::optional<double>(1.5) << "2%";
        QTest::newRow("below half") << std::optional<double>(12.4) << "12%";
        QTest::newRow("above half") << std::optional<double>(12.6) << "13%";
        // Rounding is not held back near the end, so a project can show 100% before its stored
        // progress reaches 100.
        QTest::newRow("99.9 while running") << std::optional<double>(99.9) << "100%";
        QTest::newRow("100") << std::optional<double>(100) << "100%";
        // The text is not clamped, unlike progress_fraction, which stops at 1.0 for the same kind
        // of value.
        QTest::newRow("above 100 as stored") << std::optional<double>(130) << "130%";
    }
    // The call below needs its full namespace: inside the class the plain name finds this slot,
    // which takes no arguments and hides the function under test.
    void progress_text() {
        QFETCH(std::optional<double>, progress);
        QFETCH(QString, text);
        QCOMPARE(native::projects::progress_text(progress), text);
    }

    // The fraction is progress divided by 100 and held within 0 to 1, with a missing value as 0.
    // For example, 250 gives 2.5 and is clamped to 1.0.
    void progress_fraction_data() {
        QTest::addColumn<std::optional<double>>("progress");
        QTest::addColumn<double>("fraction");
        QTest::newRow("missing") << std::optional<double>() << 0.0;
        QTest::newRow("negative") << std::optional<double>(-4) << 0.0;
        QTest::newRow("half") << std::optional<double>(50) << 0.5;
        QTest::newRow("100 fills") << std::optional<double>(100) << 1.0;
        QTest::newRow("above 100 fills once") << std::optional<double>(250) << 1.0;
    }
    void progress_fraction() {
        QFETCH(std::optional<double>, progress);
        QFETCH(double, fraction);
        // QCOMPARE on doubles allows a tiny relative difference, but that tolerance shrinks to
        // nothing at zero, so the rows expecting 0.0 need an exact zero.
        QCOMPARE(native::projects::progress_fraction(progress), fraction);
    }

    // A path longer than the limit keeps limit / 2 - 2 characters at each end around one ellipsis.
    // A limit of 40 gives 18 + 1 + 18 = 37 characters and 46 gives 21 + 1 + 21 = 43, so a cut path
    // ends up shorter than the limit.
    void short_path_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("shown");
        // One slash and 39 letters make exactly 40 characters, the longest path that a limit of 40
        // leaves untouched.
        const QString forty = QStringLiteral("/") + repeat("a", 39);
        QTest::newRow("empty") << QString() << 40 << "—";
        QTest::newRow("40 of 40 stays whole") << forty << 40 << forty;
        // 3 + 17 + 1 + 20 makes 41 characters with the X in the exact middle. Keeping 18 at each
        // end drops two b, the X and two c.
        const QString forty_one = QStringLiteral("D:/") + repeat("b", 17) + "X" + repeat("c", 20);
        // Guards the sample itself: if an edit changed its length, the row below would no longer
        // test one character over the limit.
        QCOMPARE(forty_one.size(), 41);
        QTest::newRow("41 of 40 is cut")
            << forty_one << 40 << QStringLiteral("D:/") + repeat("b", 15) + "…" + repeat("c", 18);
        QTest::newRow("default limit 46 keeps 46") << repeat("x", 46) << 46 << repeat("x", 46);
        QTest::newRow("default limit cuts 47 to 21+21")
            << repeat("x", 47) << 46 << repeat("x", 21) + "…" + repeat("x", 21);
        // Characters, not bytes: a Chinese path of 41 characters is cut like a Latin one.
        QTest::newRow("chinese") << repeat("素", 20) + "/" + repeat("材", 20) << 40
                                 << repeat("素", 18) + "…" + repeat("材", 18);
        // A character outside the basic plane counts once and is never split.
        QTest::newRow("emoji") << repeat(QStringLiteral("🎬"), 41) << 40
                               << repeat(QStringLiteral("🎬"), 18) + "…" + repeat(QStringLiteral("🎬"), 18);
    }
    void short_path() {
        QFETCH(QString, path);
        QFETCH(int, limit);
        QFETCH(QString, shown);
        QCOMPARE(native::projects::short_path(path, limit), shown);
    }

    // The data rows pass their limit explicitly, so only this test notices a change of the default
    // argument.
    void short_path_defaults_to_46() {
        QCOMPARE(native::projects::short_path(repeat("y", 47)), repeat("y", 21) + "…" + repeat("y", 21));
    }

    // Pins the column order as well as the texts: name, licensor, progress, status label, stage,
    // time. The time cell drops the year and the seconds, so 2024-05-01 08:30:00 becomes 05-01
    // 08:30.
    void project_row_cells() {
        db::Project p = project(7, "霸总的隐婚妻", QStringLiteral("青禾影业"));
        p.status = status::Project::run;
        p.progress = 12.5;
        p.current_stage = QStringLiteral("第 2/8 集 · 转码中 40%");
        QCOMPARE(project_row(p), (QStringList{"霸总的隐婚妻", "青禾影业", "12%", "处理中",
                                              "第 2/8 集 · 转码中 40%", "05-01 08:30"}));
        // Missing values: a dash, 0%, the raw status, an empty time.
        db::Project bare;
        bare.id = 1;
        bare.name = "x";
        // This optional holds a value, but the value is a null string. It must show the same dash
        // as an optional with no value, which the resets below check.
        bare.licensor = QString();
        // A stored word outside the known statuses is kept by read() and shown as it stands, so an
        // unexpected row still displays something.
        bare.status = status::Stored<status::Project>::read(QStringLiteral("archived"));
        bare.current_stage = QString();
        QCOMPARE(project_row(bare), (QStringList{"x", "—", "0%", "archived", "—", ""}));
        bare.licensor.reset();
        bare.current_stage.reset();
        QCOMPARE(project_row(bare), (QStringList{"x", "—", "0%", "archived", "—", ""}));
    }

    void episode_row_cells() {
        db::Episode e;
        e.id = 3;
        e.idx = 12;
        e.src_name = QStringLiteral("第12集.mp4");
        e.status = status::Episode::run;
        e.stage = QStringLiteral("转码中 40%");
        e.duration = 125.7;
        QCOMPARE(episode_row(e),
                 (QStringList{"12", "第12集.mp4", "处理中", "转码中 40%", "02:05", "无", "—"}));
        e.status = status::Episode::pending;
        e.stage = QString();
        e.duration.reset();
        QCOMPARE(episode_row(e), (QStringList{"12", "第12集.mp4", "待处理", "—", "—", "无", "—"}));
        e.status = status::Stored<status::Episode>::read(QStringLiteral("odd"));
        QCOMPARE(episode_row(e)[2], QStringLiteral("odd"));
        // The 字幕 cell: where the subtitle came from.
        struct Case {
            qint64 has;
            QString from;
            QString text;
        };
        for (const Case& c : {Case{1, "picture", "识别"}, Case{1, "track", "有"}, Case{1, "", "有"},
                              Case{0, "picture", "无"}, Case{0, "", "无"}}) {
            e.has_subtitle = c.has;
            e.subtitle_from = c.from;
            QCOMPARE(episode_row(e)[5], c.text);
        }
    }

    // Feeds stored JSON through check_mark and compares text, colour and tooltip. Empty text and
    // text that is not JSON both give a plain dash without colour or tooltip. Where there are
    // reasons, the tooltip lists them one per line under a heading for the verdict; a pass without
    // reasons gets a fixed sentence.
    void check_marks() {
        struct Case {
            QString stored;
            QString text;
            QString colour;
            QString tip;
        };
        const std::vector<Case> cases = {
            {"", "—", "", ""},
            {"not json", "—", "", ""},
            {R"({"verdict":"通过","reasons":[]})", "● 通过", theme::OK, "质检通过：各项测量均在范围内"},
            {R"({"verdict":"需复核","reasons":["第 12.0–20.0 秒无声","真峰值 -0.3 dBTP，高于 -1 dBTP"]})",
             "● 需复核", theme::WARN, "质检需复核：\n第 12.0–20.0 秒无声\n真峰值 -0.3 dBTP，高于 -1 dBTP"},
            {R"({"verdict":"不通过","reasons":["时长比预期短 3.2 秒"]})", "● 不通过", theme::ERR,
             "质检不通过：\n时长比预期短 3.2 秒"},
        };
        for (const Case& c : cases) {
            db::Episode e;
            e.qc_json = c.stored;
            const CheckMark mark = check_mark(e);
            QCOMPARE(mark.text, c.text);
            QCOMPARE(mark.colour, c.colour);
            QCOMPARE(mark.tip, c.tip);
            // The last cell of the episode row must be the same text as the mark, so the table and
            // check_mark cannot drift apart.
            QCOMPARE(episode_row(e).last(), c.text);
        }
    }

    void search_filter() {
        const std::vector<db::Project> all = {project(1, "Alpha 霸总", QStringLiteral("青禾 Studio")),
                                              project(2, "beta", std::nullopt),
                                              project(3, "Gamma", QStringLiteral("ALPHA pictures"))};
        // Returns ids in the order the filter yields them, so the comparisons below also check
        // that matching rows keep their original order.
        const auto ids = [&](const QString& search) {
            QList<qint64> out;
            for (const db::Project& p : filter_projects(all, search))
                out << p.id;
            return out;
        };
        QCOMPARE(ids(""), (QList<qint64>{1, 2, 3}));
        // The search text is trimmed before matching, so blanks alone count as no search and keep
        // every row.
        QCOMPARE(ids("   "), (QList<qint64>{1, 2, 3}));
        QCOMPARE(ids("alpha"), (QList<qint64>{1, 3})); // name or licensor, any case
        // Trimming and ignoring case work together here: the padded capitals match the licensor of
        // project 1.
        QCOMPARE(ids("  STUDIO "), (QList<qint64>{1}));
        QCOMPARE(ids("霸总"), (QList<qint64>{1}));
        QCOMPARE(ids("BET"), (QList<qint64>{2})); // without licensor: by name only
        QCOMPARE(ids("nothing"), QList<qint64>{});
    }

    // Equal keys mean the table need not be redrawn, so a key must change with whatever should
    // trigger a redraw and stay equal for differences that should not.
    void signatures() {
        db::Project a = project(1, "a");
        db::Project b = a;
        QCOMPARE(row_key(a), row_key(b));
        // Progress is compared at one decimal.
        a.progress = 12.34;
        // 12.34 and 12.31 both become 12.3 and share a key, while 12.36 below becomes 12.4 and
        // differs.
        b.progress = 12.31;
        QCOMPARE(row_key(a), row_key(b));
        b.progress = 12.36;
        QVERIFY(row_key(a) != row_key(b));
        // Missing progress is 0, missing stage and time are empty.
        db::Project c = project(1, "a");
        // The other row, d, keeps the helper's progress of 0, so equal keys show that a missing
        // value and a zero are treated alike.
        c.progress.reset();
        c.current_stage.reset();
        db::Project d = project(1, "a");
        d.current_stage = QString();
        QCOMPARE(row_key(c), row_key(d));
        // Each change is applied to a fresh row, so every field has to alter the key by itself.
        // The time differs by one second only: the cell shows minutes and would look the same, yet
        // the key still changes.
        for (auto change : std::vector<std::function<void(db::Project&)>>{
                 [](db::Project& p) { p.status = status::Project::run; },
                 [](db::Project& p) { p.current_stage = QStringLiteral("开始处理"); },
                 [](db::Project& p) { p.updated_at = QStringLiteral("2024-05-01 08:30:01"); },
                 [](db::Project& p) { p.id = 2; }}) {
            db::Project e = project(1, "a");
            change(e);
            QVERIFY(row_key(e) != row_key(project(1, "a")));
        }
        // Order is part of the table's signature.
        QVERIFY(signature({project(1, "a"), project(2, "b")}) !=
                signature({project(2, "b"), project(1, "a")}));

        // The baseline for the episode keys; y is set back to it before the error and the check
        // result are tried, so one difference cannot hide behind another.
        db::Episode x;
        x.id = 5;
        x.status = status::Episode::run;
        x.stage = QStringLiteral("转码中 10%");
        db::Episode y = x;
        y.duration = 99; // not shown by the key: it only changes together with the status
        QCOMPARE(episode_key(x), episode_key(y));
        y.stage = QStringLiteral("转码中 11%");
        QVERIFY(episode_key(x) != episode_key(y));
        // A reason arriving after the failure redraws the row (its tooltip).
        y = x;
        y.error = QStringLiteral("磁盘空间不足");
        QVERIFY(episode_key(x) != episode_key(y));
        // So does the check's result, which arrives after the episode is done.
        y = x;
        y.qc_json = QStringLiteral(R"({"verdict":"通过","reasons":[]})");
        QVERIFY(episode_key(x) != episode_key(y));
    }

    // Covers the chain from one episode's reason to the one-line summary and the full details.
    // Episodes that have not failed are skipped in both, so a list without failures gives an empty
    // summary.
    void failure_texts() {
        db::Episode ok;
        ok.idx = 1;
        ok.status = status::Episode::done;
        ok.error = QStringLiteral("stale"); // only a failed episode has a reason to show
        QCOMPARE(status::failure_text(ok), QString());
        QCOMPARE(failure_summary({ok}), QString());
        db::Episode bad;
        bad.idx = 12;
        bad.status = status::Episode::failed;
        // With no error text stored, the stage serves as the reason; once an error is set below,
        // it takes the stage's place.
        bad.stage = QStringLiteral("转码失败");
        QCOMPARE(status::failure_text(bad), QStringLiteral("转码失败"));
        // A long reason (an FFmpeg line of its own) is cut in the line, whole in the details.
        bad.error =
            QStringLiteral("[libx264 @ 0x55] 甲乙丙丁戊己庚辛壬癸 width not divisible by 2 (1081x1920)");
        // The limit counts the ellipsis but not the episode prefix: 19 characters of the reason
        // plus the ellipsis make 20.
        const QString line = failure_summary({ok, bad}, 20);
        QCOMPARE(line, QStringLiteral("第 12 集：[libx264 @ 0x55] 甲乙…"));
        QCOMPARE(failure_details({ok, bad}), QStringLiteral("第 12 集：") + *bad.error);
        // The limit applies to each reason separately, not to the joined line: two characters and
        // the ellipsis make 3. Equal entries are listed twice, not merged.
        QCOMPARE(failure_summary({bad, bad}, 3), QStringLiteral("第 12 集：[l…；第 12 集：[l…"));
    }

    // The rows show these rules for a selected project: start is off only for run, stop is on only
    // for run, retry needs failed episodes and a project that is not running, docs needs processed
    // episodes and no generation under way, publish depends on ready alone, and delete is always
    // on.
    void action_table_data() {
        QTest::addColumn<std::optional<QString>>("status");
        QTest::addColumn<bool>("processed");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<bool>("generating");
        QTest::addColumn<Actions>("expected");
        //                                                        start  stop  retry  docs  publish delete
        const auto row = [](const char* name, std::optional<QString> status, bool processed, bool failed,
                            bool generating, Actions a) {
            QTest::newRow(name) << status << processed << failed << generating << a;
        };
        const std::optional<QString> none;
        row("nothing selected", none, false, false, false, {false, false, false, false, false, false});
        // The flags are all true here to show that without a selection they count for nothing.
        row("nothing selected, generating", none, true, true, true,
            {false, false, false, false, false, false});
        row("run", QStringLiteral("run"), false, false, false, {false, true, false, false, false, true});
        row("run processed", QStringLiteral("run"), true, false, false,
            {false, true, false, true, false, true});
        // Failed episodes do not enable retry during a run, while docs is already available
        // because some episodes are processed.
        row("run with failed episodes", QStringLiteral("run"), true, true, false,
            {false, true, false, true, false, true});
        row("queue", QStringLiteral("queue"), false, false, false, {true, false, false, false, false, true});
        row("queue failed", QStringLiteral("queue"), true, true, false,
            {true, false, true, true, false, true});
        row("ready", QStringLiteral("ready"), true, false, false, {true, false, false, true, true, true});
        row("ready failed (retry though ready)", QStringLiteral("ready"), true, true, false,
            {true, false, true, true, true, true});
        // Publish stays on without processed episodes, since it follows the status; only docs is
        // lost.
        row("ready unprocessed", QStringLiteral("ready"), false, false, false,
            {true, false, false, false, true, true});
        row("pub", QStringLiteral("pub"), true, false, false, {true, false, false, true, false, true});
        row("pub failed", QStringLiteral("pub"), true, true, false, {true, false, true, true, false, true});
        // Compared with the plain ready row, generation turns off docs and nothing else.
        row("ready while generating", QStringLiteral("ready"), true, false, true,
            {true, false, false, false, true, true});
        row("run while generating", QStringLiteral("run"), true, true, true,
            {false, true, false, false, false, true});
    }
    void action_table() {
        QFETCH(std::optional<QString>, status);
        QFETCH(bool, processed);
        QFETCH(bool, failed);
        QFETCH(bool, generating);
        QFETCH(Actions, expected);
        // The status text goes through the same read() as a stored value, and an empty optional
        // stands for no selection.
        const Actions got =
            actions_for(status ? std::optional(status::Stored<status::Project>::read(*status)) : std::nullopt,
                        processed, failed, generating);
        // On failure the message prints the six flags actually returned as 1 or 0, in the column
        // order of the table, so they can be compared with the expected row by eye.
        QVERIFY2(got == expected, qPrintable(QStringLiteral("%1 %2 %3 %4 %5 %6")
                                                 .arg(got.start)
                                                 .arg(got.stop)
                                                 .arg(got.retry)
                                                 .arg(got.docs)
                                                 .arg(got.publish)
                                                 .arg(got.remove)));
    }

    // A queued project's start time is shown in the local time of the moment it is shown, not
    // as the label was written (in another time zone, on another day).
    void a_start_time_shows_in_local_time() {
        db::Project p = project(3, "定时剧");
        const QDateTime when = QDateTime::currentDateTime().addDays(5);
        const QDateTime utc = when.toUTC();
        p.start_at = utc.toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QStringLiteral("Z");
        p.current_stage = QStringLiteral("定时 22:00");
        const QString label = QStringLiteral("定时 ") + when.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        QCOMPARE(project_row(p)[4], label);
        QCOMPARE(stage_text(p, {}), label + QStringLiteral("\n已完成 0/0 集"));
        QCOMPARE(row_key(p).stage, label);
        // Once it runs, the stage is the run's.
        p.status = status::Project::run;
        p.current_stage = QStringLiteral("开始处理");
        QCOMPARE(project_row(p)[4], QStringLiteral("开始处理"));
    }

    void stage_text_lines() {
        db::Project p = project(1, "a");
        p.current_stage = QStringLiteral("开始处理");
        // Five episode runs finished: three episodes delivered, one of them after a retry of its
        // failure, and one failed still. The count is of episodes done, never above the total.
        p.done_episodes = 5;
        p.total_episodes = 8;
        std::vector<db::Episode> rows(8);
        for (int i = 0; i < 3; ++i)
            rows[size_t(i)].status = status::Episode::done;
        rows[3].status = status::Episode::failed;
        QCOMPARE(stage_text(p, rows), QStringLiteral("开始处理\n已完成 3/8 集"));
        p.current_stage.reset();
        p.done_episodes.reset();
        p.total_episodes.reset();
        QCOMPARE(stage_text(p, {}), QStringLiteral("—\n已完成 0/0 集"));
    }
};

// This main creates no application object, which suffices for plain functions; a test that needs
// widgets or an event loop would require another macro. The moc include after it is needed because
// the Q_OBJECT class is defined in a source file.
QTEST_APPLESS_MAIN(TestProjectsRows)
#include "test_projects_rows.moc"
