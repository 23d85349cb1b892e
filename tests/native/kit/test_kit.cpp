// The widget kit on real widgets: formatters, pills, toasts, fields, drop-downs, switches,
// tables, placement arithmetic and open_path.

#include "app/db/store.h"
#include "native/kit/ui.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

using namespace ui;

using MinWidths = QMap<QString, int>;

namespace {

// Time for the toast, moved by hand: each scheduled call is due at now + delay.
struct ManualClock {
    // One postponed call. The due time is absolute, in milliseconds; the context is held weakly,
    // so a call whose object has died is dropped; an empty function marks an entry already used
    // up.
    struct Due {
        int at;
        QPointer<QObject> context;
        std::function<void()> fn;
    };
    // Moves only through advance_to(), so no test waits for real time.
    int now = 0;
    // Entries stay here after they have run, which lets a test count them and read their due
    // times.
    std::vector<Due> due;

    // The returned function holds a pointer to this clock, so the clock has to exist for as long
    // as the toast schedules anything.
    Toast::Scheduler scheduler() {
        return [this](int ms, QObject* context, std::function<void()> fn) {
            due.push_back({now + ms, context, std::move(fn)});
        };
    }
    // Runs what is due up to and including t, in the order it was scheduled and not by due time.
    // The calls must not schedule new ones, because growing the vector would invalidate the loop
    // over it.
    void advance_to(int t) {
        now = t;
        for (auto& d : due)
            if (d.fn && d.at <= t) {
                // Taken out and cleared before the call, so each entry runs at most once. The
                // explicit nullptr is needed because a moved-from std::function is not guaranteed
                // to be empty.
                auto fn = std::move(d.fn);
                d.fn = nullptr;
                // With its context gone the entry is still used up, just not called.
                if (d.context)
                    fn();
            }
    }
};

// Renders the widget afresh into an image, so no paint event has to be awaited. Coordinates are
// image pixels, which match widget coordinates only at a scale factor of 1.
QColor pixel(QWidget* widget, int x, int y) {
    return widget->grab().toImage().pixelColor(x, y);
}

} // namespace

class TestKit : public QObject {
    Q_OBJECT

private slots:
    void init() { script::reset(); }

    // ---- formatters ---------------------------------------------------------------------------

    void size_text_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << QVariant(0) << "0 B";
        // A missing value counts as nothing stored and reads as zero, whereas text that is no
        // number gives a dash.
        QTest::newRow("null") << QVariant() << "0 B";
        QTest::newRow("empty text") << QVariant("") << "0 B";
        QTest::newRow("1023") << QVariant(1023) << "1023 B";
        // The fraction goes before the unit is chosen, so 1023.9 stays below 1024 and in bytes.
        QTest::newRow("fraction of a byte is cut") << QVariant(1023.9) << "1023 B";
        QTest::newRow("1024") << QVariant(1024) << "1.0 KB";
        QTest::newRow("1536") << QVariant(1536) << "1.5 KB";
        // 1048575 / 1024 is 1023.999, which one decimal rounds up to 1024.0. The unit was chosen
        // before rounding, so it stays KB and does not turn into 1.0 MB.
        QTest::newRow("one byte short of a MB") << QVariant(1048575) << "1024.0 KB";
        QTest::newRow("3 MB") << QVariant(3 * 1024 * 1024) << "3.0 MB";
        // 3 * 1024^3 is 3221225472, beyond a 32-bit int, so the product has to be computed as
        // qint64 from its first factor.
        QTest::newRow("3 GB as a 64-bit count") << QVariant(qint64(3) * 1024 * 1024 * 1024) << "3.0 GB";
        // 5 * 1024^4 bytes is 5 * 1024 = 5120 GB; with no larger unit the number simply grows.
        QTest::newRow("GB is the largest unit")
            << QVariant(qint64(5) * 1024 * 1024 * 1024 * 1024) << "5120.0 GB";
        QTest::newRow("numeric text") << QVariant(" 2048 ") << "2.0 KB";
        // A negative count is below 1024 and so is never divided.
        QTest::newRow("negative stays in bytes") << QVariant(-5) << "-5 B";
        QTest::newRow("not a number") << QVariant("abc") << "—";
        // Text such as "nan" can pass as a number, so being finite is a condition of its own.
        QTest::newRow("nan text") << QVariant("nan") << "—";
        QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity()) << "—";
    }
    void size_text() {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QCOMPARE(fmt_size(value), text);
    }

    void duration_text_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("5") << QVariant(5) << "00:05";
        QTest::newRow("59.9 is cut") << QVariant(59.9) << "00:59";
        QTest::newRow("61") << QVariant(61) << "01:01";
        // Minutes do not wrap at 60: 3725 = 62 * 60 + 5.
        QTest::newRow("no hours") << QVariant(3725) << "62:05";
        // The minutes take as many digits as they need, while the seconds keep two.
        QTest::newRow("many minutes") << QVariant(6000 * 60 + 7) << "6000:07";
        QTest::newRow("numeric text") << QVariant("61.5") << "01:01";
        QTest::newRow("zero") << QVariant(0) << "—";
        // 0.9 is cut to 0 seconds, and zero shows a dash. This differs from sizes, where zero is a
        // valid "0 B".
        QTest::newRow("under a second") << QVariant(0.9) << "—";
        QTest::newRow("negative") << QVariant(-3) << "—";
        QTest::newRow("null") << QVariant() << "—";
        QTest::newRow("empty") << QVariant("") << "—";
        // Text that already has the form minutes:seconds is not parsed back.
        QTest::newRow("not a number") << QVariant("1:05") << "—";
    }
    void duration_text() {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QCOMPARE(fmt_duration(value), text);
    }

    void pill_texts() {
        // Reads raw text the way a stored project status is read. Known values get their label, an
        // unknown one is shown as it stands so that it is not lost, and an empty one becomes a
        // dash.
        const auto stored = [](const char* value) {
            return status::Stored<status::Project>::read(QString(value));
        };
        QCOMPARE(pill_text(stored("ready")), QStringLiteral("待发布"));
        QCOMPARE(pill_text(stored("run")), QStringLiteral("处理中"));
        QCOMPARE(pill_text(stored("archived")), QStringLiteral("archived"));
        QCOMPARE(pill_text(stored("")), QStringLiteral("—"));
    }

    // ---- pills and cards ----------------------------------------------------------------------

    void pill_radius_data() {
        // The radius is a third of the height, rounded down, with 4 in place of a result of 0: 23
        // / 3 gives 7, 3 / 3 gives 1, and 2 / 3 gives 0 and so 4.
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("radius");
        QTest::newRow("30") << 30 << 10;
        QTest::newRow("22") << 22 << 7;
        QTest::newRow("23 floors") << 23 << 7;
        QTest::newRow("3") << 3 << 1;
        QTest::newRow("2 gives 0, so 4") << 2 << 4;
        QTest::newRow("0 gives 0, so 4") << 0 << 4;
    }
    void pill_radius() {
        QFETCH(int, height);
        QFETCH(int, radius);
        // The host is declared first, so the pill on the stack is destroyed before it and leaves
        // its child list. The other way round the host would try to delete a stack object.
        QWidget host;
        Pill pill(&host, "x", "#ff0000", "#000000", height);
        QCOMPARE(pill.radius(), radius);
        QCOMPARE(pill.height(), height);
        QVERIFY(pill.styleSheet().contains(QStringLiteral("border-radius:%1px").arg(radius)));
    }

    void pill_draws_its_rounded_background() {
        QWidget host;
        // A white host makes the cut corner distinguishable from the red fill.
        host.setStyleSheet("background:#ffffff;");
        auto* layout = new QVBoxLayout(&host);
        auto* pill = new Pill(&host, "排队中", "#ff0000", "#0000ff", 30, 9.5, 12);
        layout->addWidget(pill);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The corner is cut by the 10-pixel radius; the middle of the left edge is filled.
        const QImage shot = host.grab().toImage();
        // The picture is of the host, so the pill's points have to be shifted by its position
        // there.
        const QPoint origin = pill->mapTo(&host, QPoint(0, 0));
        QCOMPARE(shot.pixelColor(origin + QPoint(0, 0)), QColor("#ffffff"));
        // Row 15 is the middle of the 30-pixel height, away from both rounded corners.
        QCOMPARE(shot.pixelColor(origin + QPoint(1, 15)), QColor("#ff0000"));
        // With a radius of 10 the corner's curve ends at x = 10, so the top edge is filled from
        // there on.
        QCOMPARE(shot.pixelColor(origin + QPoint(10, 1)), QColor("#ff0000"));
        // The label sits inside the padding and is 4 lower than the pill.
        QCOMPARE(pill->label()->height(), 26);
        QCOMPARE(pill->label()->x(), 12);
        // Pixel sizes are whole numbers, so the 9.5 passed in becomes 10.
        QCOMPARE(pill->label()->font().pixelSize(), 10);
    }

    // The arguments are text, fg and color, and std::nullopt or an omitted one keeps the present
    // value. Here fg is the fill behind the text and color is the text itself.
    void pill_set_changes_only_what_is_given() {
        QWidget host;
        Pill pill(&host, "待发布", theme::WARN_SOFT, theme::WARN);
        pill.set("已发布");
        QCOMPARE(pill.text(), QStringLiteral("已发布"));
        QCOMPARE(pill.fg(), QString(theme::WARN_SOFT));
        QCOMPARE(pill.color(), QString(theme::WARN));
        pill.set(std::nullopt, QString(theme::OK_SOFT));
        QCOMPARE(pill.text(), QStringLiteral("已发布"));
        QCOMPARE(pill.fg(), QString(theme::OK_SOFT));
        QCOMPARE(pill.color(), QString(theme::WARN));
        pill.set(std::nullopt, std::nullopt, QString(theme::OK));
        QCOMPARE(pill.color(), QString(theme::OK));
        // The getters alone would not show it: the style sheet has to be rebuilt with the new
        // colours as well.
        QVERIFY(pill.styleSheet().contains(theme::OK_SOFT));
        QVERIFY(pill.styleSheet().contains(QStringLiteral("color:%1").arg(theme::OK)));
    }

    void card_options_replace_defaults() {
        QWidget host;
        Card plain(&host);
        QVERIFY(plain.styleSheet().contains("border-radius:14px"));
        QVERIFY(plain.styleSheet().contains(QStringLiteral("1px solid %1").arg(theme::LINE)));
        // An options object starts from the defaults seen on the plain card, so a page sets only
        // what differs. As with the pill, fg is the fill.
        CardOptions soft;
        soft.fg = theme::SOFT;
        soft.corner_radius = 10;
        soft.border_width = 0;
        soft.height = 58;
        Card note(&host, soft);
        QVERIFY(note.styleSheet().contains(QStringLiteral("background:%1").arg(theme::SOFT)));
        QVERIFY(note.styleSheet().contains("border-radius:10px"));
        QCOMPARE(note.height(), 58);
        // The page keeps the object name for itself.
        note.setObjectName("toolbar");
        // The style rule selects by class, with Qt writing ui::Card as ui--Card. It therefore
        // survives a changed object name and does not put the card's border on the labels inside.
        QVERIFY(note.styleSheet().startsWith("ui--Card"));
    }

    // ---- placement ----------------------------------------------------------------------------

    void centring_data() {
        QTest::addColumn<QRect>("master");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("at");
        // x = 100 + (1280 - 440) / 2 = 520, y = 50 + (820 - 210) / 2 = 355.
        QTest::newRow("alert over the main window")
            << QRect(100, 50, 1280, 820) << QSize(440, 210) << QPoint(520, 355);
        // (101 - 50) / 2 is 25.5 and becomes 25.
        QTest::newRow("odd difference floors") << QRect(0, 0, 101, 101) << QSize(50, 50) << QPoint(25, 25);
        // Centring would start at 100 + (400 - 440) / 2 = 80, left of the master, so x is held at
        // 100. The height fits, and y is centred as usual.
        QTest::newRow("wider than the master: its left edge")
            << QRect(100, 50, 400, 820) << QSize(440, 210) << QPoint(100, 355);
        // Here y would be 50 + (100 - 210) / 2 = -5 and is held at the master's top, 50.
        QTest::newRow("taller than the master: its top edge")
            << QRect(100, 50, 1280, 100) << QSize(440, 210) << QPoint(520, 50);
        // Centring gives x = -300 + 30 = -270 and y = -200 + 30 = -170, and both are raised to 0.
        // This limit has to come after the one to the master's edge, which is itself off the
        // screen here.
        QTest::newRow("never left of or above the screen")
            << QRect(-300, -200, 100, 100) << QSize(40, 40) << QPoint(0, 0);
    }
    void centring() {
        QFETCH(QRect, master);
        QFETCH(QSize, size);
        QFETCH(QPoint, at);
        QCOMPARE(center_rect(master, size.width(), size.height()), QRect(at, size));
    }

    void centring_over_a_live_window() {
        // Without a master there is nothing to centre over, so a fixed position is used. The text
        // form is width x height + x + y.
        QCOMPARE(center_geometry(nullptr, 440, 210), QStringLiteral("440x210+240+140"));
        QWidget window;
        window.setGeometry(100, 50, 1280, 820);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(center_geometry(&window, 440, 210), QStringLiteral("440x210+520+355"));
    }

    // ---- toast --------------------------------------------------------------------------------

    void toast_replacement_keeps_the_earlier_timer() {
        QWidget root;
        root.resize(800, 600);
        root.show();
        Toast toast(&root);
        ManualClock clock;
        toast.set_scheduler(clock.scheduler());

        toast("第一条");
        QPointer<QFrame> first = toast.frame();
        QVERIFY(first);
        QCOMPARE(toast.text(), QStringLiteral("第一条"));

        clock.advance_to(2000);
        toast("第二条", ToastKind::info);
        // The first strip is gone at once, the second is showing.
        QVERIFY(!first);
        QCOMPARE(toast.text(), QStringLiteral("第二条"));
        QCOMPARE(clock.due.size(), 2u);
        QCOMPARE(clock.due[0].at, 2600);
        QCOMPARE(clock.due[1].at, 4600);

        clock.advance_to(2599);
        QVERIFY(toast.frame());
        // The first message's time runs out 600 ms after the second appeared, and takes it.
        clock.advance_to(2600);
        QVERIFY(!toast.frame());
        clock.advance_to(4600);
        QVERIFY(!toast.frame());

        toast("第三条", ToastKind::info);
        QVERIFY(toast.frame());
        clock.advance_to(4600 + Toast::HIDE_AFTER_MS);
        QVERIFY(!toast.frame());
    }

    void an_error_stays_until_clicked_or_its_own_time() {
        QWidget root;
        root.resize(800, 600);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        Toast toast(&root);
        ManualClock clock;
        toast.set_scheduler(clock.scheduler());

        toast("第一条");
        clock.advance_to(2000);
        toast("检查更新失败：无法连接服务器", ToastKind::err);
        QCOMPARE(clock.due.back().at, 2000 + Toast::ERR_HIDE_AFTER_MS);
        // The first message's time runs out; the error stays.
        clock.advance_to(2600);
        QCOMPARE(toast.text(), QStringLiteral("检查更新失败：无法连接服务器"));
        clock.advance_to(2000 + Toast::ERR_HIDE_AFTER_MS - 1);
        QVERIFY(toast.frame());
        clock.advance_to(2000 + Toast::ERR_HIDE_AFTER_MS);
        QVERIFY(!toast.frame());

        // Clicked, it goes at once.
        toast("生成失败", ToastKind::err);
        QPointer<QFrame> strip = toast.frame();
        QVERIFY(strip && !strip->testAttribute(Qt::WA_TransparentForMouseEvents));
        QTest::mouseClick(strip, Qt::LeftButton, {}, strip->rect().center());
        QVERIFY(!toast.frame());
        QTRY_VERIFY(!strip);
        // A note lets clicks through to what lies beneath.
        toast("已复制到剪贴板");
        QVERIFY(toast.frame()->testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    void a_toast_keeps_off_the_row_under_the_pointer() {
        QWidget root;
        root.resize(800, 600);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        Toast toast(&root);
        toast.set_scheduler([](int, QObject*, std::function<void()>) {});
        QCursor::setPos(root.mapToGlobal(QPoint(10, 10)));
        QTRY_COMPARE(root.mapFromGlobal(QCursor::pos()), QPoint(10, 10));
        toast("已保存");
        QVERIFY(std::abs(toast.frame()->geometry().center().y() - 570) <= 1);
        // The pointer on the rows beneath its place: the note moves up to the top.
        QCursor::setPos(root.mapToGlobal(QPoint(400, 560)));
        QTRY_VERIFY(std::abs(toast.frame()->geometry().center().y() - 36) <= 1);
        QCursor::setPos(root.mapToGlobal(QPoint(400, 300)));
        QTRY_VERIFY(std::abs(toast.frame()->geometry().center().y() - 570) <= 1);
        // An error shown while the pointer is there starts at the top.
        QCursor::setPos(root.mapToGlobal(QPoint(400, 575)));
        QTRY_COMPARE(root.mapFromGlobal(QCursor::pos()), QPoint(400, 575));
        toast("保存失败", ToastKind::err);
        QVERIFY(std::abs(toast.frame()->geometry().center().y() - 36) <= 1);
        QCursor::setPos(root.mapToGlobal(QPoint(10, 10)));
    }

    void toast_colour_and_place_data() {
        QTest::addColumn<ToastKind>("kind");
        QTest::addColumn<QString>("color");
        QTest::newRow("ok") << ToastKind::ok << theme::OK;
        QTest::newRow("err") << ToastKind::err << theme::ERR;
        QTest::newRow("info") << ToastKind::info << theme::ACCENT;
    }
    void toast_colour_and_place() {
        QFETCH(ToastKind, kind);
        QFETCH(QString, color);
        QCOMPARE(Toast::color_for(kind), color);

        QWidget root;
        root.resize(800, 600);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        Toast toast(&root);
        // Drops every scheduled call, so the strip stays up for the whole test.
        toast.set_scheduler([](int, QObject*, std::function<void()>) {});
        toast("已复制到剪贴板", kind);
        QFrame* strip = toast.frame();
        QCOMPARE(pixel(strip, 4, strip->height() / 2), QColor(color));
        // Centred at 50 % of the width and 95 % of the height, above its siblings.
        QCOMPARE(strip->geometry().center().x(), 400 - (strip->width() % 2 == 0 ? 1 : 0));
        // 600 * 0.95 = 570, with one pixel of slack for rounding. The x check corrects exactly
        // instead: a strip 200 wide at x = 300 covers 300 to 499, and QRect gives its centre as
        // 399, not 400.
        QVERIFY(std::abs(strip->geometry().center().y() - 570) <= 1);
        auto* label = strip->findChild<QLabel*>();
        QCOMPARE(label->font().pixelSize(), 12);
        QCOMPARE(label->text(), QStringLiteral("已复制到剪贴板"));

        // A window that grows keeps the strip at its bottom centre.
        root.resize(1000, 700);
        // 700 * 0.95 = 665 and 1000 / 2 = 500. No new message is shown in between, so the strip
        // has to follow the resize by itself.
        QVERIFY(std::abs(strip->geometry().center().y() - 665) <= 1);
        QVERIFY(std::abs(strip->geometry().center().x() - 500) <= 1);
    }

    // ---- buttons and fields -------------------------------------------------------------------

    void buttons_keep_their_sizes_and_names() {
        QWidget host;
        int pressed = 0;
        QPushButton* primary = primary_button(&host, "＋ 新建项目", [&] { ++pressed; });
        // An empty callback is allowed, for a button that is only measured or connected later.
        QPushButton* ghost = ghost_button(&host, "刷新", {}, 64);
        QPushButton* danger = danger_button(&host, "删除", {}, 72, 32);
        QPushButton* padded = ghost_button(&host, "  项目列表");
        QCOMPARE(primary->minimumWidth(), 118);
        QCOMPARE(primary->height(), 36);
        QCOMPARE(ghost->minimumWidth(), 64);
        QCOMPARE(danger->height(), 32);
        QCOMPARE(primary->font().weight(), QFont::Bold);
        QCOMPARE(ghost->font().pixelSize(), 12);
        QVERIFY(primary->styleSheet().contains(theme::ACCENT_HOVER));
        QVERIFY(danger->styleSheet().contains("#fecaca"));
        // The blanks that pad the caption on screen are left out of the name a screen reader gets.
        QCOMPARE(padded->accessibleName(), QStringLiteral("项目列表"));
        QTest::mouseClick(primary, Qt::LeftButton);
        QCOMPARE(pressed, 1);
        // Keyboard users reach it and press it with space.
        QCOMPARE(primary->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        // This adds to the mouse click, so the total expected is 2.
        QTest::keyClick(primary, Qt::Key_Space);
        QCOMPARE(pressed, 2);
    }

    void field_is_labelled_and_masked() {
        QWidget host;
        QLineEdit* name = field(&host, "项目名称", {}, "如：霸总的隐婚妻");
        // The last argument is the mask character; giving one switches the entry to password
        // display, while text() still returns the real value.
        QLineEdit* key = field(&host, "API Key", "sk-secret", {}, "•");
        QCOMPARE(name->accessibleName(), QStringLiteral("项目名称"));
        QCOMPARE(name->placeholderText(), QStringLiteral("如：霸总的隐婚妻"));
        QCOMPARE(name->height(), 36);
        QCOMPARE(name->font().pixelSize(), 13);
        QCOMPARE(key->text(), QStringLiteral("sk-secret"));
        QCOMPARE(key->echoMode(), QLineEdit::Password);
        // The style sheet takes the mask as a decimal code point: "•" is U+2022, which is written
        // as 8226.
        QVERIFY(key->styleSheet().contains(QStringLiteral("lineedit-password-character:%1").arg(0x2022)));
        // Children are listed in the order they were created, so the first label belongs to the
        // first field.
        auto* label = host.findChildren<QLabel*>().first();
        QCOMPARE(label->buddy(), name);
        QCOMPARE(label->font().pixelSize(), 11);
        // Fields stack in the parent in call order.
        auto* layout = qobject_cast<QVBoxLayout*>(host.layout());
        QVERIFY(layout);
        // Each field adds a single item, its label and entry together, so two calls give two
        // items.
        QCOMPARE(layout->count(), 2);
    }

    void path_field_browse() {
        QWidget host;
        QLineEdit* folder = path_field(&host, "素材目录", "D:/素材/旧");
        QLineEdit* image = path_field(&host, "公章图片", {}, "file");
        QCOMPARE(folder->accessibleName(), QStringLiteral("素材目录"));
        // Both buttons share one object name and come in creation order: index 0 belongs to the
        // folder field, index 1 to the image field.
        const auto browse = host.findChildren<QPushButton*>("browse");
        QCOMPARE(browse.size(), 2);
        QCOMPARE(browse[0]->text(), QStringLiteral("浏览"));
        QCOMPARE(browse[0]->minimumWidth(), 58);

        // A cancelled picker keeps what was typed.
        folder->setText("typed by hand");
        // An empty answer stands for a cancelled picker.
        script::pick("");
        QTest::mouseClick(browse[0], Qt::LeftButton);
        QCOMPARE(folder->text(), QStringLiteral("typed by hand"));
        // A chosen folder replaces the whole text.
        script::pick("/data/霸总");
        QTest::mouseClick(browse[0], Qt::LeftButton);
        QCOMPARE(folder->text(), QStringLiteral("/data/霸总"));
        // The file kind asks for a file.
        script::pick("/data/stamp.png");
        QTest::mouseClick(browse[1], Qt::LeftButton);
        QCOMPARE(image->text(), QStringLiteral("/data/stamp.png"));

        const auto& shown = script::shown();
        // The cancelled picker is recorded too, so the three clicks give three entries, each with
        // the kind its field was made with.
        QCOMPARE(shown.size(), 3u);
        QCOMPARE(shown[0].kind, QStringLiteral("dir"));
        QCOMPARE(shown[1].kind, QStringLiteral("dir"));
        QCOMPARE(shown[2].kind, QStringLiteral("file"));
        QCOMPARE(media_filters().first(),
                 QStringLiteral("图片 / 视频 (*.png *.jpg *.jpeg *.webp *.mp4 *.mov)"));
        QCOMPARE(script::pending(), 0);
    }

    void path_fields_remember_their_own_places() {
        QTemporaryDir data;
        // A file of this test's own keeps its memory apart from that of other tests.
        set_places_file(data.filePath("places.ini"));
        QTemporaryDir media;
        QVERIFY(QDir().mkpath(media.filePath("剧集/霸总")));
        QVERIFY(QDir().mkpath(media.filePath("水印")));
        QWidget host;
        QLineEdit* folder = path_field(&host, "素材目录");
        QLineEdit* watermark = path_field(&host, "水印图片", {}, "file");
        const auto browse = host.findChildren<QPushButton*>("browse");

        script::pick(media.filePath("剧集/霸总"));
        QTest::mouseClick(browse[0], Qt::LeftButton);
        // Only the folder 水印 was created; logo.png need not exist for its folder to be remembered.
        script::pick(media.filePath("水印/logo.png"));
        QTest::mouseClick(browse[1], Qt::LeftButton);
        QCOMPARE(folder->text(), media.filePath("剧集/霸总"));
        QCOMPARE(watermark->text(), media.filePath("水印/logo.png"));
        // Each field is remembered under its label: the next dialog's pickers open there.
        QCOMPARE(start_dir("素材目录"), media.filePath("剧集"));
        QCOMPARE(start_dir("水印图片"), media.filePath("水印"));

        // An entry without a label is remembered under what it picks; an explicit place wins.
        QLineEdit bare;
        script::pick(media.filePath("水印/a.png"));
        browse_into(&bare, "file");
        QCOMPARE(start_dir("file"), media.filePath("水印"));
        script::pick(media.filePath("剧集/霸总"));
        // The field is labelled 素材目录, but the place passed in takes precedence and the choice is
        // stored under 公司资料.
        browse_into(folder, "dir", "公司资料");
        QCOMPARE(start_dir("公司资料"), media.filePath("剧集"));
        QCOMPARE(script::pending(), 0);
    }

    void combo_lists_values() {
        QWidget host;
        Combo* licensor = combo(&host, "授权方（可选）", {"未关联公司", "甲公司", "乙公司"}, "甲公司");
        QCOMPARE(licensor->count(), 3);
        QCOMPARE(licensor->currentText(), QStringLiteral("甲公司"));
        QCOMPARE(licensor->accessibleName(), QStringLiteral("授权方（可选）"));
        QVERIFY(!licensor->isEditable());
        QCOMPARE(licensor->height(), 36);
        QVERIFY(licensor->minimumWidth() >= 260);

        // An empty list still gives one blank entry, so the box is never without an item.
        Combo* empty = combo(&host, {}, {});
        QCOMPARE(empty->count(), 1);
        QCOMPARE(empty->itemText(0), QString());
        // No label: the box holds the drop-down alone.
        QCOMPARE(empty->parentWidget()->findChildren<QLabel*>().size(), 0);

        Combo* unknown = combo(&host, "日志级别", {"常规", "详细"}, "不存在");
        // A current value that is not in the list leaves nothing selected. Falling back to the
        // first entry would present a choice nobody made.
        QCOMPARE(unknown->currentIndex(), -1);

        // Keyboard: the arrow keys walk the list.
        licensor->setFocus();
        // From index 1, 甲公司, one step down reaches 乙公司.
        QTest::keyClick(licensor, Qt::Key_Down);
        QCOMPARE(licensor->currentText(), QStringLiteral("乙公司"));
    }

    void switch_holds_one_or_zero() {
        QWidget host;
        // The state is held as the text "1" or "0" and not as a bool.
        Switch* toggle = make_switch(&host, "1", "启动后静默检查新版本");
        QCOMPARE(toggle->value(), QStringLiteral("1"));
        QCOMPARE(toggle->accessibleName(), QStringLiteral("启动后静默检查新版本"));
        QStringList seen;
        connect(toggle, &Switch::value_changed, this, [&](const QString& v) { seen << v; });
        // It starts at "1", so space turns it off and the click turns it on again, each reporting
        // the new value once.
        QTest::keyClick(toggle, Qt::Key_Space);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(seen, (QStringList{"0", "1"}));
        // Only the exact text "1" means on; anything else, even "true", is off.
        toggle->set_value("true");
        QCOMPARE(toggle->value(), QStringLiteral("0"));
        toggle->set_value("1");
        QVERIFY(toggle->isChecked());

        // It paints itself: accent track when on, grey when off.
        Switch painted(nullptr, "开启");
        // It has no layout to size it, so it takes its preferred size before it is painted.
        painted.resize(painted.sizeHint());
        painted.set_value("1");
        QCOMPARE(pixel(&painted, 8, painted.height() / 2), QColor(theme::ACCENT));
        painted.set_value("0");
        QCOMPARE(pixel(&painted, 30, painted.height() / 2), QColor("#cbd5e1"));
    }

    void title_block_and_line() {
        QWidget host;
        QWidget* block = title_block(&host, "新建短剧项目", "选择素材目录后……");
        QFrame* line = hline(&host);
        auto* title = block->findChild<QLabel*>("title");
        auto* desc = block->findChild<QLabel*>("desc");
        QCOMPARE(title->font().pixelSize(), 17);
        QCOMPARE(title->font().weight(), QFont::Bold);
        QCOMPARE(desc->maximumWidth(), 760);
        QVERIFY(desc->wordWrap());
        QCOMPARE(line->height(), 1);
        // With no description the label is left out altogether, so it takes no room as an empty
        // line.
        QWidget* bare = title_block(&host, "只有标题", {}, 13);
        QVERIFY(!bare->findChild<QLabel*>("desc"));
        QLabel* note = hint(&host, "提示");
        QCOMPARE(note->maximumWidth(), 620);
        QCOMPARE(note->font().pixelSize(), 10);
    }

    // ---- table --------------------------------------------------------------------------------

    void tree_minimum_widths_data() {
        QTest::addColumn<MinWidths>("minwidths");
        QTest::addColumn<QList<int>>("minimum");
        QTest::newRow("start widths are the minimum") << MinWidths{} << QList<int>{210, 156, 80};
        // The 60 is below the start width of 156: an entry replaces the minimum, so a column may
        // become narrower than it starts.
        QTest::newRow("an entry changes its column only")
            << MinWidths{{"licensor", 60}} << QList<int>{210, 60, 80};
        QTest::newRow("unknown keys are ignored") << MinWidths{{"nope", 5}} << QList<int>{210, 156, 80};
    }
    void tree_minimum_widths() {
        // The MinWidths alias is needed because the comma in QMap<QString, int> would split the
        // macro's arguments.
        QFETCH(MinWidths, minwidths);
        QFETCH(QList<int>, minimum);
        QWidget host;
        auto [table, wrapper] = make_tree(
            &host, {{"name", "项目名称"}, {"licensor", "授权方"}, {"progress", "进度", ui::Align::center}},
            {210, 156, 80}, 7, minwidths, "项目列表");
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(table->min_width(i), minimum[i]);
            // Dragging a border below the minimum stops at the minimum.
            table->header()->resizeSection(i, 5);
            QCOMPARE(table->header()->sectionSize(i), minimum[i]);
        }
        // The wrapper is what a page places in its layout; it holds the table along with the
        // separate scroll bar.
        QCOMPARE(wrapper->parentWidget(), &host);
    }

    void tree_shape_and_rows() {
        QWidget host;
        host.resize(900, 220);
        auto [table, wrapper] =
            make_tree(&host, {{"idx", "集", ui::Align::center}, {"src", "源文件"}}, {44, 250}, 5, {}, "分集");
        // Column widths and the bar's position are real only once the window has been shown and
        // laid out.
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(table->accessibleName(), QStringLiteral("分集"));
        QCOMPARE(table->columnCount(), 2);
        QCOMPARE(table->headerItem()->text(0), QStringLiteral("集"));
        QCOMPARE(table->headerItem()->textAlignment(0) & Qt::AlignHCenter, int(Qt::AlignHCenter));
        QCOMPARE(table->selectionMode(), QAbstractItemView::SingleSelection);
        QVERIFY(!table->rootIsDecorated());
        // Only the first column takes the slack.
        QCOMPARE(table->header()->sectionSize(1), 250);
        // The second column keeps its 250, and the first gets all that is left of the viewport.
        QCOMPARE(table->header()->sectionSize(0), table->viewport()->width() - 250);
        // Five rows of 34 under the heading row.
        QCOMPARE(table->sizeHint().height(), table->header()->sizeHint().height() + 5 * 34 + 2);
        // The separate bar stands 4 to the right of the table.
        auto* bar = wrapper->findChild<QScrollBar*>("tree_scroll");
        QVERIFY(bar);
        QCOMPARE(bar->x() - (table->x() + table->width()), 4);

        // Only "done" has a colour when the rows go in; "pending" follows later, so both orders of
        // tagging and colouring are covered.
        table->tag_configure("done", QColor(theme::OK));
        // Twelve rows in a table meant for five make it scroll. The ids run from 1 while item
        // indexes run from 0: item 0 has id 1, an odd number, and so the tag "done".
        for (int i = 1; i <= 12; ++i)
            table->insert(QString::number(i), {QString::number(i), QStringLiteral("第%1集.mp4").arg(i)},
                          i % 2 ? "done" : "pending");
        QCOMPARE(table->topLevelItemCount(), 12);
        QCOMPARE(table->visualItemRect(table->topLevelItem(0)).height(), 34);
        QCOMPARE(table->topLevelItem(0)->foreground(1).color(), QColor(theme::OK));
        QCOMPARE(table->tag(table->topLevelItem(1)), QStringLiteral("pending"));
        // A tag configured later colours the rows already there.
        table->tag_configure("pending", QColor(theme::MUTED));
        QCOMPARE(table->topLevelItem(1)->foreground(0).color(), QColor(theme::MUTED));

        // The visible bar follows the table and drives it.
        QTRY_VERIFY(bar->maximum() > 0);
        // The table's own bar and the separate one must share a range, or the last rows could not
        // be reached.
        QCOMPARE(bar->maximum(), table->verticalScrollBar()->maximum());
        bar->setValue(bar->maximum());
        QCOMPARE(table->verticalScrollBar()->value(), bar->maximum());

        QVERIFY(table->select_iid("3"));
        QCOMPARE(table->selected_iid(), QStringLiteral("3"));
        // An unknown id is refused and leaves the selection alone: the Down key afterwards still
        // moves from row 3 to row 4.
        QVERIFY(!table->select_iid("99"));
        table->setFocus();
        QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(table->selected_iid(), QStringLiteral("4"));
        QCOMPARE(table->selectedItems().size(), 1);
        table->clear_rows();
        // With no row selected the id is an empty string.
        QCOMPARE(table->selected_iid(), QString());
    }

    // ---- open_path ----------------------------------------------------------------------------

    void open_path_hands_the_desktop_a_file_url() {
        QList<QUrl> opened;
        // Replaces the hand-over to the desktop, so the test records the addresses and starts no
        // program.
        ui::set_opener([&](const QUrl& url) { opened << url; });
        // The opener is global and refers to the local list. The guard is declared after the list
        // and so runs before the list is destroyed, on a failed check as well.
        auto restore = qScopeGuard([] { ui::set_opener({}); });

        // An empty path must not be resolved to the current directory and opened.
        open_path("");
        QVERIFY(opened.isEmpty());
        // Shell syntax, blanks and CJK stay part of the one path.
        QTemporaryDir dir;
        // In a URL "#" would start a fragment, "?" a query, and "%20" would decode to a blank.
        // Getting the same path back shows that each was escaped. The file is never created, so
        // opening does not depend on its existence.
        const QString tricky = dir.filePath("片头 a;$(touch pwned) `id` #1?x=%20");
        open_path(tricky);
        QCOMPARE(opened.size(), 1);
        QVERIFY(opened[0].isLocalFile());
        QCOMPARE(opened[0].toLocalFile(), tricky);
        // An option-like relative path reaches the desktop as an absolute one.
        open_path("-n");
        QCOMPARE(opened.size(), 2);
        // Resolved against the current directory, the path no longer begins with a dash and cannot
        // be taken for an option.
        QCOMPARE(opened[1].toLocalFile(), QDir::current().absoluteFilePath("-n"));
    }
};

// Supplies main() with the application object that widgets need. The .moc include must follow the
// class, since it holds the generated code for its Q_OBJECT.
QTEST_MAIN(TestKit)
#include "test_kit.moc"
