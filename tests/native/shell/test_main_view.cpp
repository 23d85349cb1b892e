// Start-up window and main view on real widgets: geometry, title, icon, the sidebar and
// header, lazy page building, navigation and the automatic update check's scheduling.

#include "tests/native/shell/shell_fixture.h"

#include "app/device.h"
#include "native/kit/ui.h"
#include "native/shell/app.h"
#include "native/shell/nav.h"
#include "native/shell/window_geometry.h"
#include "tests/support/http_server.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

using namespace native;
using shell_test::CountingPage;
using shell_test::Store;

namespace {

// No update check may reach a real service from here.
db::Settings quiet(std::initializer_list<db::Settings::Entry> more = {}) {
    // The callers' entries are set after the default one.
    db::Settings s{{"auto_check_update", "0"}};
    for (const auto& [k, v] : more)
        s.set(k, v);
    return s;
}

// The counters are static and outlive a test, so they are cleared just before the options for a
// new App are made. Calling this later, with an App already running, would wipe the count of its
// start page.
App::Options counting() {
    CountingPage::reset();
    return {CountingPage::maker()};
}

// The main view's widgets, found by name as a user's tools would find them.
QPushButton* nav_button(MainView* view, const QString& key) {
    // Gives null when no button has that name, as the other lookups here do, so a renamed widget
    // shows up as a crash or a failed check in the test that uses it.
    return view->findChild<QPushButton*>(QStringLiteral("nav_") + key);
}
QLabel* header_title(MainView* view) {
    return view->findChild<QLabel*>("header_title");
}
QLabel* header_desc(MainView* view) {
    return view->findChild<QLabel*>("header_desc");
}
QPushButton* update_button(MainView* view) {
    return view->findChild<QPushButton*>("check_update");
}
ui::Pill* device_chip(MainView* view) {
    return view->findChild<ui::Pill*>("device_chip");
}

// Draws the whole window into an image and reads one point of it, so the colour is what a user
// sees after style sheets and parents are applied. The point is given in the widget's own
// coordinates and mapped to the window's; image pixels match these at a device pixel ratio of 1.
QColor pixel_at(QWidget* top, QWidget* widget, QPoint local) {
    return top->grab().toImage().pixelColor(widget->mapTo(top, local));
}

} // namespace

class TestMainView : public QObject {
    Q_OBJECT

private slots:
    // Every client of this run is pointed at a local port where nothing listens, so a check that
    // does start fails instead of reaching a service. It has to be set before the first App
    // exists.
    void initTestCase() {
        qputenv("QHYF_SERVER", QStringLiteral("http://127.0.0.1:%1").arg(test::closed_port()).toUtf8());
    }
    // Clears the dialogs of the test before, which the count of shown dialogs further down relies
    // on.
    void init() { ui::script::reset(); }

    // The expected values fit one rule. At least 60 pixels of the width and 80 of the height stay
    // free, the window is centred and then raised by 24, and the minimum size never exceeds the
    // window's own size.
    void geometry_data() {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("window");
        QTest::addColumn<QSize>("minimum");
        // Both sizes fit. Centring gives x = (1920 - 1280) / 2 = 320 and y = (1080 - 820) / 2 =
        // 130, raised by 24 to 106.
        QTest::newRow("1920x1080") << QRect(0, 0, 1920, 1080) << QRect(320, 106, 1280, 820)
                                   << QSize(1120, 720);
        // The height is cut to 768 - 80 = 688, and the minimum of 720 comes down with it. y is 40
        // - 24 = 16.
        QTest::newRow("1366x768") << QRect(0, 0, 1366, 768) << QRect(43, 16, 1280, 688) << QSize(1120, 688);
        // The width is cut too: 1024 - 60 = 964, below the usual minimum of 1120, which follows
        // it.
        QTest::newRow("1024x768") << QRect(0, 0, 1024, 768) << QRect(30, 16, 964, 688) << QSize(964, 688);
        // The same numbers as on the first screen, shifted by the screen's own origin: 1920 + 320
        // = 2240.
        QTest::newRow("a screen right of the first")
            << QRect(1920, 0, 1920, 1080) << QRect(2240, 106, 1280, 820) << QSize(1120, 720);
        QTest::newRow("small screen") << QRect(0, 0, 100, 100) << QRect(30, 16, 40, 20) << QSize(40, 20);
        // Subtracting the margins would give negative sizes, so both stop at 1. Raising the window
        // would put it above the screen, so y stops at 0.
        QTest::newRow("a screen smaller than the margins")
            << QRect(0, 0, 50, 40) << QRect(24, 0, 1, 1) << QSize(1, 1);
    }
    void geometry() {
        QFETCH(QRect, screen);
        QFETCH(QRect, window);
        QFETCH(QSize, minimum);
        const WindowGeometry g = geometry_for(screen, 1280, 820, 1120, 720);
        QCOMPARE(g.rect, window);
        QCOMPARE(g.minimum, minimum);
    }

    void icon_lookup() {
        // The order is a priority: the installed places beside the program come before the source
        // tree.
        QCOMPARE(icon_candidates("/opt/app", "/src/native"),
                 (QStringList{"/opt/app/native/app.ico", "/opt/app/app.ico", "/src/native/app.ico"}));
        QTemporaryDir dir;
        const QStringList candidates = {dir.filePath("a/app.ico"), dir.filePath("app.ico"),
                                        dir.filePath("b.ico")};
        // With none of the files present the result is an empty string, not the first candidate.
        QCOMPARE(first_existing(candidates), QString());
        // The files appear from the last candidate to the first, so each step shows that an
        // earlier one wins over those after it. Opening for writing creates the file, and the
        // temporary object closes it at once.
        QFile(dir.filePath("b.ico")).open(QIODevice::WriteOnly);
        QCOMPARE(first_existing(candidates), dir.filePath("b.ico"));
        QFile(dir.filePath("app.ico")).open(QIODevice::WriteOnly);
        QCOMPARE(first_existing(candidates), dir.filePath("app.ico"));
        // A folder of that name is not an icon.
        QDir(dir.path()).mkpath("a/app.ico");
        QCOMPARE(first_existing(candidates), dir.filePath("app.ico"));

        // The shipped icon is a real multi-size icon.
        const QString shipped = icon_path();
        QVERIFY(!shipped.isEmpty());
        const QIcon icon(shipped);
        QVERIFY(!icon.isNull());
        const QList<QSize> sizes = icon.availableSizes();
        // These sizes are looked for in the file itself, so an icon reduced to a single size fails
        // here.
        QVERIFY(sizes.contains(QSize(16, 16)));
        QVERIFY(sizes.contains(QSize(32, 32)));
        QVERIFY(sizes.contains(QSize(256, 256)));
    }

    void window_starts_hidden_and_is_revealed() {
        Store store(quiet());
        App app(counting());
        QVERIFY(app.root);
        QVERIFY(!app.root->isVisible());
        // The spy is attached after the App was constructed and still sees the signal, because
        // revealing waits for the event loop. A reveal inside the constructor would be missed
        // here.
        QSignalSpy revealed(&app, &App::revealed);
        QTRY_VERIFY(app.root->isVisible());
        QCOMPARE(revealed.count(), 1);
        QCOMPARE(app.root->windowTitle(), QStringLiteral("青禾映坊 · 短剧批量处理工作台  v3.0.1"));
        QCOMPARE(window_title(), app.root->windowTitle());
        QVERIFY(!app.root->windowIcon().isNull());
        // Worked out for the screen the test runs on, so the comparison holds whatever its size.
        const WindowGeometry g = geometry_for(app.root->screen()->geometry(), 1280, 820, 1120, 720);
        QCOMPARE(app.root->geometry(), g.rect);
        QCOMPARE(app.root->minimumSize(), g.minimum);
        QVERIFY(app.view);
        QCOMPARE(app.view->parentWidget(), app.root.data());
        QCOMPARE(app.view->current(), QStringLiteral("projects"));
        QCOMPARE(app.view->built_pages(), QStringList{"projects"});
        // quiet() switched the automatic check off, so none was scheduled.
        QVERIFY(!app.update_checked());
        // Pickers remember their places beside this data directory's store.
        ui::script::pick(store.path());
        // The chosen folder is not used; the call is made for the places file it writes.
        ui::pick_dir(app.root, "选择文件夹", "素材目录");
        QVERIFY(QFile::exists(QDir(store.path()).filePath("places.ini")));
        // The toast belongs to the main window.
        QCOMPARE(app.toast->root(), app.root.data());
    }

    // Values that are no page key fall back to projects. The match is exact, so "Notice" is as
    // unknown as "dashboard".
    void start_page_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("first");
        QTest::newRow("notice") << "notice"
                                << "notice";
        QTest::newRow("settings") << "settings"
                                  << "settings";
        QTest::newRow("empty") << ""
                               << "projects";
        QTest::newRow("unknown") << "dashboard"
                                 << "projects";
        QTest::newRow("case matters") << "Notice"
                                      << "projects";
    }
    void start_page() {
        QFETCH(QString, setting);
        QFETCH(QString, first);
        // The setting must be in the store before the App is constructed, which is when the start
        // page is chosen.
        Store store(quiet({{"start_page", setting}}));
        App app(counting());
        QCOMPARE(app.view->current(), first);
        // Only the start page is built, and it was shown once.
        QCOMPARE(CountingPage::built(), (QMap<QString, int>{{first, 1}}));
        QCOMPARE(CountingPage::shown(), (QMap<QString, int>{{first, 1}}));
        QCOMPARE(header_title(app.view)->text(), nav_entry(first)->title);
    }

    void navigation_builds_once_and_shows_every_time() {
        Store store(quiet());
        App app(counting());
        MainView* view = app.view;
        QTest::mouseClick(nav_button(view, "companies"), Qt::LeftButton);
        QTest::mouseClick(nav_button(view, "projects"), Qt::LeftButton);
        QTest::mouseClick(nav_button(view, "companies"), Qt::LeftButton);
        // The start counts as one showing of projects. The clicks on companies, projects and
        // companies then bring both pages to two showings, with a single build each.
        QCOMPARE(CountingPage::built(), (QMap<QString, int>{{"projects", 1}, {"companies", 1}}));
        QCOMPARE(CountingPage::shown(), (QMap<QString, int>{{"projects", 2}, {"companies", 2}}));

        // The button of the page already shown changes nothing.
        QTest::mouseClick(nav_button(view, "companies"), Qt::LeftButton);
        QCOMPARE(CountingPage::shown()["companies"], 2);
        QVERIFY(nav_button(view, "companies")->property("active").toBool());

        // Hidden pages are kept, with their place in the one cell.
        Page* projects = view->page("projects");
        Page* companies = view->page("companies");
        // A page that is left is hidden, not deleted, which is why the pointers fetched here stay
        // usable.
        QVERIFY(projects->isHidden());
        QVERIFY(!companies->isHidden());
        QCOMPARE(projects->parentWidget(), view->content());
        QCOMPARE(companies->shell(), view);
        QCOMPARE(&companies->app(), &app);

        // Keys outside NAV have no page.
        view->navigate("dashboard");
        // An unknown key leaves the current page and the list of built pages as they were.
        QCOMPARE(view->current(), QStringLiteral("companies"));
        QCOMPARE(view->built_pages().size(), 2);
    }

    void exactly_one_button_is_active() {
        Store store(quiet());
        App app(counting());
        MainView* view = app.view;
        app.root->resize(1280, 820);
        // Visits every entry and checks all buttons each time, so a highlight left on the button
        // of the page before is found.
        for (const NavEntry& entry : nav_entries()) {
            view->navigate(entry.key);
            int active = 0;
            for (const NavEntry& other : nav_entries()) {
                QPushButton* b = nav_button(view, other.key);
                const bool on = other.key == entry.key;
                // Counted separately from the comparison below it; the total has to be 1.
                active += b->property("active").toBool();
                QCOMPARE(b->property("active").toBool(), on);
                // The property alone does not change the look. Weight and background have to
                // follow it, while the font size stays the same.
                QCOMPARE(b->font().weight(), on ? QFont::Bold : QFont::Normal);
                QCOMPARE(b->font().pixelSize(), 12);
                QCOMPARE(b->styleSheet().contains(theme::SIDEBAR_ACTIVE), on);
            }
            QCOMPARE(active, 1);
            QCOMPARE(header_title(view)->text(), entry.title);
            QCOMPARE(header_desc(view)->text(), entry.desc);
        }
        QCOMPARE(nav_entry("settings")->desc, QStringLiteral("转码、服务、资料与系统偏好"));
    }

    void sidebar_and_header_look() {
        Store store(quiet());
        App app(counting());
        // Sizes and positions are dependable only once the window is shown and its layout has run.
        QTRY_VERIFY(app.root->isVisible());
        // A fixed size makes the numbers below independent of the screen. The wait for the view's
        // width lets the layout catch up with it.
        app.root->resize(1280, 820);
        MainView* view = app.view;
        QWidget* root = app.root;
        QTRY_COMPARE(view->width(), 1280);

        QWidget* sidebar = view->findChild<QWidget*>("sidebar");
        QCOMPARE(sidebar->width(), 216);
        QCOMPARE(sidebar->height(), 820);
        auto* logo = view->findChild<QLabel*>("logo");
        QCOMPARE(logo->size(), QSize(38, 38));
        QCOMPARE(logo->mapTo(view, QPoint(0, 0)), QPoint(18, 22));
        QCOMPARE(logo->text(), QStringLiteral("青"));
        QCOMPARE(view->findChild<QWidget*>("header")->height(), 78);
        // The page area starts where the sidebar's width and the header's height end.
        QCOMPARE(view->content()->mapTo(view, QPoint(0, 0)), QPoint(216, 78));

        QPushButton* first = nav_button(view, "projects");
        QCOMPARE(first->height(), 40);
        // The button leaves 24 of the sidebar's width free.
        QCOMPARE(first->width(), 216 - 24);
        QCOMPARE(first->text(), QStringLiteral("  项目列表"));
        // The accessible name leaves out the two spaces that the visible text starts with.
        QCOMPARE(first->accessibleName(), QStringLiteral("项目列表"));

        QCOMPARE(update_button(view)->size(), QSize(84, 30));
        QCOMPARE(update_button(view)->text(), QStringLiteral("检查更新"));
        // The button's right edge is 26 from the window's.
        QCOMPARE(update_button(view)->mapTo(view, QPoint(84, 0)).x(), 1280 - 26);
        QCOMPARE(device_chip(view)->height(), 30);
        QCOMPARE(device_chip(view)->text(), QStringLiteral("设备 · ") + device::label());
        QCOMPARE(header_title(view)->font().pixelSize(), 20);
        auto* footer = view->findChild<QLabel*>("version_footer");
        QCOMPARE(footer->text(), QStringLiteral("v3.0.1 · 数据保存在本机"));

        // Colours as drawn.
        QCOMPARE(pixel_at(root, sidebar, QPoint(5, 400)), QColor(theme::SIDEBAR));
        // The points lie close to the widgets' edges, away from the text, so that a glyph is not
        // hit instead of the background.
        QCOMPARE(pixel_at(root, logo, QPoint(19, 2)), QColor(theme::ACCENT));
        // projects is the current page and shows the active colour; notice, checked next, is
        // inactive and shows the plain sidebar.
        QCOMPARE(pixel_at(root, first, QPoint(100, 2)), QColor(theme::SIDEBAR_ACTIVE));
        QCOMPARE(pixel_at(root, nav_button(view, "notice"), QPoint(100, 2)), QColor(theme::SIDEBAR));
        QCOMPARE(pixel_at(root, view->content(), QPoint(10, 300)), QColor(theme::BG));
        QCOMPARE(pixel_at(root, device_chip(view), QPoint(4, 15)), QColor(theme::CARD));
    }

    void a_long_device_label_is_shown_whole() {
        Store store(quiet());
        App app(counting());
        // The 80 letters are more than a label may hold. It is cut to 64 characters, and the chip
        // must then show all of those.
        const QString label = device::label_for("linux", QString(80, 'h'));
        QCOMPARE(label.size(), 64);
        QWidget row;
        (new QHBoxLayout(&row))->setSpacing(0);
        // The chips go into the layout of their parent, so the row gets one first. Its spacing is
        // 0, which means the gap measured below comes from the chips.
        ui::Pill* chip = ui::chip(&row, QStringLiteral("设备 · ") + label);
        ui::Pill* second = ui::chip(&row, "second");
        QCOMPARE(chip->text(), QStringLiteral("设备 · ") + label);
        row.show();
        // The label must be at least as wide as its text when drawn, or the end would be cut off.
        QVERIFY(chip->label()->width() >= chip->label()->fontMetrics().horizontalAdvance(chip->text()));
        // Chips follow each other from left to right, 8 apart.
        QCOMPARE(second->x() - (chip->x() + chip->width()), 8);
    }

    void keyboard_reaches_every_control() {
        Store store(quiet());
        App app(counting());
        QTRY_VERIFY(app.root->isVisible());
        MainView* view = app.view;
        // Tab walks the sidebar and then the header button.
        // Names as assistive technology reads them.
        QStringList chain;
        QWidget* start = nav_button(view, "projects");
        QWidget* w = start;
        // The focus chain is a ring, so the walk stops when it is back at the first button.
        // Visible widgets that Tab can reach are kept, by the name a screen reader would get.
        do {
            if (w->focusPolicy() & Qt::TabFocus && w->isVisibleTo(app.root))
                chain << QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
            w = w->nextInFocusChain();
        } while (w && w != start);
        // Only presence is required here, not the order of the stops.
        for (const char* name : {"项目列表", "公司管理", "公告", "设置", "检查更新"})
            QVERIFY2(chain.contains(name), qPrintable(chain.join(",")));
        // Ctrl+2 opens the second page.
        QVERIFY(QTest::qWaitForWindowActive(app.root));
        QTest::keyClick(app.root, Qt::Key_2, Qt::ControlModifier);
        QCOMPARE(view->current(), QStringLiteral("companies"));
    }

    void the_focus_ring_follows_the_page_shown() {
        Store store(quiet());
        App app(counting());
        QTRY_VERIFY(app.root->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(app.root));
        MainView* view = app.view;
        QWidget* projects = nav_button(view, "projects");
        nav_button(view, "settings")->setFocus(Qt::MouseFocusReason);
        projects->setFocus(Qt::TabFocusReason);
        QVERIFY(projects->property("kbfocus").toBool());
        QTest::keyClick(app.root, Qt::Key_2, Qt::ControlModifier);
        QCOMPARE(view->current(), QStringLiteral("companies"));
        // The ring is on the page shown, not left on 项目列表.
        QCOMPARE(QApplication::focusWidget(), nav_button(view, "companies"));
        QVERIFY(nav_button(view, "companies")->property("kbfocus").toBool());
        QVERIFY(!projects->property("kbfocus").toBool());
        // Without the keyboard on the sidebar, the focus stays where it is.
        QLineEdit elsewhere(view->content());
        elsewhere.show();
        elsewhere.setFocus(Qt::MouseFocusReason);
        QTest::keyClick(app.root, Qt::Key_1, Qt::ControlModifier);
        QCOMPARE(view->current(), QStringLiteral("projects"));
        QCOMPARE(QApplication::focusWidget(), &elsewhere);
    }

    void every_entry_builds_its_real_page() {
        Store store(quiet({{"start_page", "notice"}}));
        // Without options the App uses its own page maker, so each navigation here constructs the
        // real page on an almost empty store.
        App app;
        for (const NavEntry& entry : nav_entries()) {
            app.view->navigate(entry.key);
            Page* page = app.view->page(entry.key);
            QVERIFY(page);
            QCOMPARE(page->objectName(), QStringLiteral("page_") + entry.key);
            QCOMPARE(page->parentWidget(), app.view->content());
            QVERIFY(!page->isHidden());
        }
        // Each was built once and is kept.
        QCOMPARE(app.view->built_pages().size(), int(nav_entries().size()));
        Page* notice = app.view->page("notice");
        app.view->navigate("notice");
        // The same pointer proves that the page was kept and not built again.
        QCOMPARE(app.view->page("notice"), notice);
    }

    void a_page_that_fails_to_build_is_reported() {
        Store store(quiet());
        // Only companies fails. The start page still comes from this maker, so the client itself
        // starts normally.
        App app({[](const QString& key, QWidget* content, MainView* shell) -> Page* {
            if (key == "companies")
                throw db::Error("数据库已损坏");
            return new CountingPage(key, content, shell);
        }});
        // Queued before navigating, because the error dialog opens during that call.
        ui::script::answer(ui::script::Answer::ok);
        app.view->navigate("companies");
        QCOMPARE(app.view->current(), QStringLiteral("projects"));
        // The failed page is not recorded as built, and the page shown before stays current.
        QVERIFY(!app.view->built_pages().contains("companies"));
        QCOMPARE(ui::script::shown().size(), 1u);
        QCOMPARE(ui::script::shown()[0].title, QStringLiteral("页面打开失败"));
        QVERIFY(ui::script::shown()[0].message.contains("数据库已损坏"));
    }

    // Only the exact text "1" switches the check on. Nothing is trimmed or read as a boolean, so
    // "1 " and "true" both leave it off.
    void automatic_check_is_scheduled_only_for_exactly_one_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("scheduled");
        QTest::newRow("1") << "1" << true;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("trailing space") << "1 " << false;
        QTest::newRow("true") << "true" << false;
        QTest::newRow("empty") << "" << false;
    }
    void automatic_check_is_scheduled_only_for_exactly_one() {
        QFETCH(QString, value);
        QFETCH(bool, scheduled);
        // quiet() is not used because the setting it fixes is the one under test.
        Store store({{"auto_check_update", value}});
        App app(counting());
        // Read right after construction, without waiting: whether to schedule is decided while the
        // App starts.
        QCOMPARE(app.update_checked(), scheduled);
    }

    void close_button_closes_the_client() {
        Store store(quiet());
        App app(counting());
        QTRY_VERIFY(app.root->isVisible());
        QSignalSpy closed(&app, &App::closed);
        QVERIFY(app.root->close() == false); // the window does not close itself: quit does
        // The signal has already been sent when close() returns.
        QCOMPARE(closed.count(), 1);
        // The root may already be gone or merely hidden at this point, so the pointer is tested
        // before it is used.
        QVERIFY(!app.root || !app.root->isVisible());
        // The window is deleted later through the event loop, and its guarded pointer then reads
        // as null.
        QTRY_VERIFY(!app.root);
        // A second request to close is ignored.
        app.quit();
        QCOMPARE(closed.count(), 1);
    }
};

QTEST_MAIN(TestMainView)
#include "test_main_view.moc"
