// When the end of a run is announced: a table of readings of one project (its status and stage,
// whether the main window was active) and the notices they give.

#include "native/pages/projects/run_notices.h"

#include <QtTest>

using native::projects::RunNotices;

namespace {

// One reading: "status" or "status|stage", prefixed by "*" when the main window is active;
// "-" for a reading in which the project is not listed (deleted).
db::Project project_from(const QString& step) {
    db::Project p;
    p.id = 7;
    p.name = QStringLiteral("青禾");
    // The "*" only marks the window as active, so it is cut off before the split: "*ready" is read
    // as the status "ready", and the caller takes the flag from the raw step.
    QString text = step.startsWith('*') ? step.mid(1) : step;
    const QStringList parts = text.split('|');
    p.status = status::Stored<status::Project>::read(parts.value(0));
    // A step without "|" splits into one part, and the stage then keeps its default.
    if (parts.size() > 1)
        p.current_stage = parts.value(1);
    return p;
}

} // namespace

// A table drives one project through successive readings, and a separate test follows two projects
// at once, where one may end while the other still runs.
class TestRunNotices : public QObject {
    Q_OBJECT

private slots:
    void notices_data() {
        QTest::addColumn<QStringList>("readings");
        QTest::addColumn<QStringList>("expected");
        const QString ready = QStringLiteral("「青禾」转码完成，待发布");
        QTest::newRow("run then ready")
            << QStringList{"run", "run", "ready|转码完成，待发布"} << QStringList{ready};
        // This ending has the same status as a pause, "queue", so the stage text has to tell them
        // apart; its leading "完成" becomes "处理结束" in the notice.
        QTest::newRow("run then failures")
            << QStringList{"run", "queue|完成，2 集失败（第 3、5 集），可重试"}
            << QStringList{QStringLiteral("「青禾」处理结束，2 集失败（第 3、5 集），可重试")};
        QTest::newRow("run then processing error")
            << QStringList{"run", "queue|处理出错：无法写入 manifest.json"}
            << QStringList{QStringLiteral("「青禾」处理出错：无法写入 manifest.json")};
        QTest::newRow("pause") << QStringList{"run", "queue|已暂停"} << QStringList{};
        QTest::newRow("ends while the window is active") << QStringList{"*run", "*ready"} << QStringList{};
        // An end read while the window is active is used up: the inactive readings after it must
        // not bring the notice back.
        QTest::newRow("active at the end, inactive after")
            << QStringList{"run", "*ready", "ready", "ready"} << QStringList{};
        // Only the reading that shows the end decides, and this "ready" has no stage, yet the full
        // text is expected.
        QTest::newRow("active while running only") << QStringList{"*run", "ready"} << QStringList{ready};
        QTest::newRow("later readings do not repeat")
            << QStringList{"run", "ready", "ready", "ready"} << QStringList{ready};
        QTest::newRow("a new run is announced again")
            << QStringList{"run", "ready", "run", "run", "ready"} << QStringList{ready, ready};
        QTest::newRow("never seen running") << QStringList{"queue", "ready"} << QStringList{};
        // The "-" reading passes an empty list, after which the project's earlier "run" must no
        // longer count.
        QTest::newRow("deleted while running") << QStringList{"run", "-", "ready"} << QStringList{};
        QTest::newRow("published while running is no run end") << QStringList{"run", "pub"} << QStringList{};
    }
    void notices() {
        QFETCH(QStringList, readings);
        QFETCH(QStringList, expected);
        // One object lives through the whole row, since an end shows only against the readings
        // before it.
        RunNotices notices;
        QStringList got;
        for (const QString& step : readings) {
            std::vector<db::Project> listed;
            if (step != "-")
                listed.push_back(project_from(step));
            for (const RunNotices::Notice& notice : notices.update(listed, step.startsWith('*'))) {
                QCOMPARE(notice.project_id, qint64(7));
                got << notice.text;
            }
        }
        // Compared once after the last reading, so a missing, repeated or extra notice fails the
        // row.
        QCOMPARE(got, expected);
    }

    void only_the_projects_that_ended_are_named() {
        RunNotices notices;
        db::Project a = project_from("run");
        db::Project b = project_from("run");
        b.id = 8;
        b.name = QStringLiteral("山海");
        QVERIFY(!notices.watching());
        QVERIFY(notices.update({a, b}, false).empty());
        QVERIFY(notices.watching());
        b.status = status::Project::ready;
        const auto shown = notices.update({a, b}, false);
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(shown[0], (RunNotices::Notice{8, QStringLiteral("「山海」转码完成，待发布")}));
        // The first project still runs, so watching goes on after the other's end.
        QVERIFY(notices.watching());
        // A pause gives no notice but does end the watching, as no project is left running.
        a.status = status::Project::queue;
        a.current_stage = QStringLiteral("已暂停");
        QVERIFY(notices.update({a, b}, false).empty());
        QVERIFY(!notices.watching());
        QCOMPARE(RunNotices::TITLE, QStringLiteral("青禾映坊"));
    }
};

QTEST_GUILESS_MAIN(TestRunNotices)
#include "test_run_notices.moc"
