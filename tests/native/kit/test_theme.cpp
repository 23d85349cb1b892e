// Colours by status, the font family choice and its cache, and the size rounding of F and tf.

#include "native/kit/theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QtTest>
#include <cmath>

using namespace theme;

// The family query and the cached family are shared by the whole process, so without cleanup() one
// test's choice would leak into the next. A slot ending in _data supplies the rows for the slot it
// is named after.
class TestTheme : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this after each test function and each data row. Dropping the query matters
    // because the lambdas in the cache test capture a local counter by reference, which is gone
    // once that test returns.
    void cleanup() { set_family_query({}); }

    // A half goes to the even neighbour, so 12.5 and 11.5 both give 12, and a result below 1 is
    // raised to 1. Qt refuses a pixel or point size of zero or less.
    void rounding_data() {
        QTest::addColumn<double>("size");
        QTest::addColumn<int>("whole");
        QTest::newRow("12.5 to even 12") << 12.5 << 12;
        QTest::newRow("11.5 to even 12") << 11.5 << 12;
        QTest::newRow("10.5 to even 10") << 10.5 << 10;
        QTest::newRow("9.5 to even 10") << 9.5 << 10;
        QTest::newRow("2.5 to even 2") << 2.5 << 2;
        QTest::newRow("whole stays") << 13.0 << 13;
        QTest::newRow("below half up") << 12.49 << 12;
        QTest::newRow("above half up") << 12.51 << 13;
        QTest::newRow("0.4 raised to 1") << 0.4 << 1;
        QTest::newRow("0.5 to even 0, raised") << 0.5 << 1;
        QTest::newRow("zero raised") << 0.0 << 1;
        QTest::newRow("negative raised") << -3.0 << 1;
        // NaN fails every ordered comparison and has no nearest whole number, so it gets its own
        // row; it must come out as 1 like the other unusable sizes.
        QTest::newRow("not a number") << std::nan("") << 1;
    }
    void rounding() {
        QFETCH(double, size);
        QFETCH(int, whole);
        QCOMPARE(round_size(size), whole);
        QCOMPARE(font_px(size).pixelSize(), whole);
        QCOMPARE(table_font(size).size, whole);
    }

    void widget_and_table_fonts() {
        // A fixed list of installed faces makes the result independent of the fonts on the
        // machine.
        set_family_query([] { return QStringList{"DejaVu Sans"}; });
        const QFont plain = font_px();
        QCOMPARE(plain.family(), QStringLiteral("DejaVu Sans"));
        QCOMPARE(plain.pixelSize(), 13);
        QCOMPARE(plain.weight(), QFont::Normal);
        QCOMPARE(font_px(12.5, bold).weight(), QFont::Bold);
        // 12.5 and 12 give the same font.
        QCOMPARE(font_px(12.5), font_px(12));

        QCOMPARE(table_font(), (TableFont{"DejaVu Sans", 10, normal}));
        QCOMPARE(table_font(10.5, bold), (TableFont{"DejaVu Sans", 10, bold}));
        // A TableFont is a plain description that can be compared; font() turns it into a QFont,
        // sized in points where font_px uses pixels.
        const QFont table = table_font(11.5, bold).font();
        QCOMPARE(table.pointSize(), 12);
        QCOMPARE(table.weight(), QFont::Bold);
        QCOMPARE(table.family(), QStringLiteral("DejaVu Sans"));
    }

    void family_preference_data() {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("chosen");
        // In this row and the next a lower-ranked face is installed ahead of the right one, so
        // simply taking the first known face from the installed list would fail.
        QTest::newRow("YaHei UI before YaHei")
            << QStringList{"Arial", "Microsoft YaHei", "Microsoft YaHei UI"} << "Microsoft YaHei UI";
        QTest::newRow("list order, not install order")
            << QStringList{"DejaVu Sans", "WenQuanYi Micro Hei", "Noto Sans CJK SC"} << "Noto Sans CJK SC";
        QTest::newRow("only DejaVu") << QStringList{"Liberation Sans", "DejaVu Sans"} << "DejaVu Sans";
        QTest::newRow("case must match") << QStringList{"noto sans cjk sc", "DEJAVU SANS"} << "fallback";
        QTest::newRow("a longer name is not a match") << QStringList{"Noto Sans CJK SC Medium"} << "fallback";
        QTest::newRow("nothing installed") << QStringList{} << "fallback";
    }
    void family_preference() {
        QFETCH(QStringList, installed);
        QFETCH(QString, chosen);
        QCOMPARE(choose_family(installed, "fallback"), chosen);
    }

    void family_is_cached_including_the_fallback() {
        int queries = 0;
        set_family_query([&] {
            ++queries;
            return QStringList{"Some Latin Face"};
        });
        // The one face offered is not a preferred one, so family() falls back to the application
        // font's family.
        const QString fallback = QGuiApplication::font().family();
        QCOMPARE(family(), fallback);
        QCOMPARE(font_px(12).family(), fallback);
        table_font(10);
        font_px(20, bold);
        QCOMPARE(queries, 1);

        // A new query (a new run, in effect) is asked again, once.
        set_family_query([&] {
            ++queries;
            return QStringList{"PingFang SC", "Microsoft YaHei"};
        });
        // PingFang SC comes first in the list but ranks below Microsoft YaHei. The count going
        // from 1 to 2 shows that setting a query also drops the cached family.
        QCOMPARE(family(), QStringLiteral("Microsoft YaHei"));
        QCOMPARE(family(), QStringLiteral("Microsoft YaHei"));
        QCOMPARE(queries, 2);
    }

    void installed_cjk_face_is_chosen_here() {
        if (!QFontDatabase::families().contains("Noto Sans CJK SC"))
            QSKIP("Noto Sans CJK SC is not installed on this machine");
        const QStringList before = {"Microsoft YaHei UI", "Microsoft YaHei", "PingFang SC"};
        for (const QString& name : before)
            if (QFontDatabase::families().contains(name))
                QSKIP("a face ranked before Noto Sans CJK SC is installed");
        QCOMPARE(family(), QStringLiteral("Noto Sans CJK SC"));
        // QFontInfo reports the face Qt really matched, whereas QFont::family() repeats the name
        // asked for.
        QVERIFY(QFontInfo(font_px(13)).family().startsWith("Noto Sans CJK"));
    }

    void status_style_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("fg");
        QTest::addColumn<QString>("bg");
        QTest::newRow("queue") << "queue" << MUTED << "#eef1f5";
        QTest::newRow("run") << "run" << ACCENT << ACCENT_SOFT;
        QTest::newRow("ready") << "ready" << WARN << WARN_SOFT;
        QTest::newRow("pub") << "pub" << OK << OK_SOFT;
        QTest::newRow("failed") << "failed" << ERR << ERR_SOFT;
        QTest::newRow("deleted is not in the table") << "deleted" << MUTED << "#eef1f5";
        QTest::newRow("empty") << "" << MUTED << "#eef1f5";
        QTest::newRow("keys are case-sensitive") << "RUN" << MUTED << "#eef1f5";
    }
    void status_style() {
        QFETCH(QString, status);
        QFETCH(QString, fg);
        QFETCH(QString, bg);
        // A stored project status as the detail's pill shows it; a failed episode by its type.
        const StatusColors got = status == "failed"
                                     ? theme::status_style(status::Episode::failed)
                                     : theme::stored_style(status::Stored<status::Project>::read(status));
        QCOMPARE(got, (StatusColors{fg, bg}));
    }

    // deleted has a word but no colours of its own, and failed is looked up as an Episode status,
    // so the colour table follows neither enum exactly.
    void status_table_order_and_texts() {
        QStringList keys;
        for (const auto& [key, colors] : status_colors())
            keys << status_tag(key);
        QCOMPARE(keys, (QStringList{"queue", "run", "ready", "pub", "failed"}));
        // The queue background is its own shade, not the page background.
        QVERIFY(QString(QUEUE_BG) != QString(BG));
        QCOMPARE(status::text(status::Project::ready), QStringLiteral("待发布"));
        QCOMPARE(status::text(status::Project::deleted), QStringLiteral("已删除"));
        QCOMPARE(status::PROJECT_WORDS.size(), 5u);
        QCOMPARE(status::text(status::Episode::failed), QStringLiteral("失败"));
        QCOMPARE(status::EPISODE_WORDS.size(), 4u);
    }
};

// QTEST_MAIN creates the QApplication before the tests run; the font database and
// QGuiApplication::font() need it.
QTEST_MAIN(TestTheme)
#include "test_theme.moc"
