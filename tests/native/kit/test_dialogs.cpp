// Modal dialogs: real alert and confirm windows driven from inside their own event loop through
// the kit's seam, and pre-answered ones that never open.

#include "app/db/store.h"
#include "native/kit/ui.h"

#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <thread>

using namespace ui;

namespace {

// Matches the whole caption exactly, among all descendants of the dialog, so a button in the
// footer is found too. Callers use the result without a null check: a caption changed in the kit
// has to be changed in these tests as well.
QPushButton* named_button(Dialog& dialog, const QString& text) {
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace

// All tests share one shown window. Each starts from a reset script, and opens its dialogs as
// children of that window or of a widget inside it.
class TestDialogs : public QObject {
    Q_OBJECT

    QWidget* window = nullptr;

private slots:
    void initTestCase() {
        window = new QWidget();
        // The expected dialog positions below are worked out from this rectangle, so changing it
        // means recalculating them.
        window->setGeometry(100, 50, 1280, 820);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    void cleanupTestCase() { delete window; }
    void init() { script::reset(); }
    // An answer still queued here means that a dialog the test counted on was never asked for.
    void cleanup() { QCOMPARE(script::pending(), 0); }

    // The call to alert() returns only once the dialog is closed, so the callback copies what it
    // sees into locals and the comparisons follow afterwards. A failed QCOMPARE inside the
    // callback would return from it before the click and leave the dialog open.
    void alert_shows_its_message_over_the_main_window() {
        QRect geometry;
        bool modal = false;
        QString message;
        int wrap = 0;
        QString ok_sheet;
        script::on_open([&](Dialog& d) {
            geometry = d.geometry();
            // Modal from the first moment: the window behind takes no input.
            modal = d.isModal() && d.windowModality() == Qt::ApplicationModal &&
                    QApplication::activeModalWidget() == &d &&
                    QGuiApplication::modalWindow() == d.windowHandle();
            auto* label = d.findChild<QLabel*>("message");
            message = label->text();
            wrap = label->maximumWidth();
            QPushButton* ok = named_button(d, "确定");
            ok_sheet = ok->styleSheet();
            QTest::mouseClick(ok, Qt::LeftButton);
        });
        // A child deep in the window still centres the dialog over the whole window.
        auto* inner = new QWidget(window);
        alert(inner, "无需重试", "该项目没有失败的分集。");
        // Centred over the 1280x820 window at (100, 50): x = 100 + (1280 - 440) / 2 = 520 and y =
        // 50 + (820 - 210) / 2 = 355.
        QCOMPARE(geometry, QRect(520, 355, 440, 210));
        QVERIFY(modal);
        QCOMPARE(message, QStringLiteral("该项目没有失败的分集。"));
        QCOMPARE(wrap, 380);
        QVERIFY(ok_sheet.contains(QStringLiteral("background:%1").arg(theme::ACCENT)));
        QCOMPARE(script::shown().size(), 1u);
        QCOMPARE(script::shown()[0].kind, QStringLiteral("alert"));
        QCOMPARE(script::shown()[0].title, QStringLiteral("无需重试"));
        // No answer was queued, so the record must say that a real window was shown.
        QVERIFY(!script::shown()[0].scripted);
        // Nothing of the dialog is left behind.
        QTRY_COMPARE(window->findChildren<Dialog*>().size(), 0);
        // The window lives on into the next tests, so the extra child has to go here.
        delete inner;
    }

    void danger_alert_has_a_red_button() {
        QString sheet;
        script::on_open([&](Dialog& d) {
            sheet = named_button(d, "确定")->styleSheet();
            // Closing the window without pressing its button must also let alert() return.
            d.close();
        });
        alert(window, "生成失败", "生成交付资料时出错：项目不存在", true);
        QVERIFY(sheet.contains(QStringLiteral("background:%1").arg(theme::ERR)));
        QVERIFY(script::shown()[0].danger);
    }

    // Only an explicit OK, by mouse or by Enter on the default button, counts as consent; every
    // other way out gives false.
    void confirm_result_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("result");
        QTest::newRow("OK button") << "ok" << true;
        QTest::newRow("cancel button") << "cancel" << false;
        QTest::newRow("window close button") << "close" << false;
        QTest::newRow("Escape") << "escape" << false;
        QTest::newRow("Enter presses the default OK") << "enter" << true;
    }
    void confirm_result() {
        QFETCH(QString, how);
        QFETCH(bool, result);
        QStringList footer_order;
        QRect geometry;
        script::on_open([&](Dialog& d) {
            geometry = d.geometry();
            QPushButton* ok = named_button(d, "确认发布");
            QPushButton* cancel = named_button(d, "取消");
            // Builds the captions in left to right order from the real positions, so the
            // comparison below fails if the two buttons swap places.
            footer_order = {cancel->x() < ok->x() ? "取消" : "确认发布",
                            cancel->x() < ok->x() ? "确认发布" : "取消"};
            // The Enter row sends the key to whichever widget has the focus, so it also proves
            // that OK has it at the start. If the window never becomes active, the last branch
            // rejects the dialog and the row fails instead of hanging.
            if (how == "ok")
                QTest::mouseClick(ok, Qt::LeftButton);
            else if (how == "cancel")
                QTest::mouseClick(cancel, Qt::LeftButton);
            else if (how == "close")
                d.close();
            else if (how == "escape")
                QTest::keyClick(&d, Qt::Key_Escape);
            else if (QTest::qWaitForWindowActive(&d) && d.focusWidget())
                QTest::keyClick(d.focusWidget(), Qt::Key_Return);
            else
                d.reject();
        });
        QCOMPARE(confirm(window, "发布交付", "确认将「霸总」标记为已交付发布？", "确认发布"), result);
        // x = 100 + (1280 - 460) / 2 = 510 and y = 50 + (820 - 220) / 2 = 350.
        QCOMPARE(geometry, QRect(510, 350, 460, 220));
        // From the right: OK, then cancel 10 to its left.
        QCOMPARE(footer_order, (QStringList{"取消", "确认发布"}));
    }

    // With the danger flag the initial focus moves from OK to cancel, so the same Enter key that
    // confirms in the test above must give false here.
    void danger_confirm_needs_a_deliberate_press() {
        QString ok_sheet;
        QString focused;
        script::on_open([&](Dialog& d) {
            QPushButton* ok = named_button(d, "删除");
            ok_sheet = ok->styleSheet();
            // A failed check must not leave the dialog waiting forever.
            auto closer = qScopeGuard([&] {
                // When the checks pass, Enter has already closed the dialog and the guard does
                // nothing.
                if (d.isVisible())
                    d.reject();
            });
            // The focus is only settled once the window is active, so this wait has to come before
            // focusWidget() is read.
            QVERIFY(QTest::qWaitForWindowActive(&d));
            QVERIFY(d.focusWidget());
            focused = qobject_cast<QPushButton*>(d.focusWidget())->text();
            // Enter presses the focused button, which is "取消".
            QTest::keyClick(d.focusWidget(), Qt::Key_Return);
            QVERIFY(!d.isVisible());
        });
        QVERIFY(!confirm(window, "删除项目", "确定删除项目「霸总」吗？", "删除", true));
        QCOMPARE(focused, QStringLiteral("取消"));
        QVERIFY(ok_sheet.contains(QStringLiteral("background:%1").arg(theme::ERR)));
        QVERIFY(ok_sheet.contains("#991b1b"));
    }

    void the_event_loop_runs_while_a_dialog_is_open() {
        // A hand-back from a background thread and a timer both arrive while the dialog waits.
        bool handed_back = false;
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
        timer.start(5);
        script::on_open([&](Dialog& d) {
            auto closer = qScopeGuard([&] {
                if (d.isVisible())
                    d.reject();
            });
            // The flag is a plain bool, so this relies on hand_back running the closure on the
            // dialog's own thread and not on the worker. The wait that follows spins the event
            // loop until the closure has run.
            std::thread([&handed_back] { hand_back([&handed_back] { handed_back = true; }); }).detach();
            QTRY_VERIFY(handed_back);
            // The timer starts before the dialog opens, and nothing returns to the event loop in
            // between; two ticks therefore show that it keeps repeating while the dialog waits.
            QTRY_VERIFY(ticks >= 2);
            QTest::mouseClick(named_button(d, "确定"), Qt::LeftButton);
        });
        alert(window, "提示", "后台任务继续运行");
        QVERIFY(handed_back);
    }

    void answered_dialogs_never_open() {
        // Answers are used up in the order they are queued: ok, cancel and close go to the three
        // confirms, and the last ok to the alert.
        script::answer(script::Answer::ok);
        script::answer(script::Answer::cancel);
        script::answer(script::Answer::close);
        script::answer(script::Answer::ok);
        QVERIFY(confirm(window, "发布交付", "确认？", "确认发布"));
        QVERIFY(!confirm(window, "删除公司", "确定删除？", "删除", true));
        QVERIFY(!confirm(window, "删除公司", "确定删除？", "删除", true));
        alert(window, "创建失败", "写入项目失败：磁盘已满");
        // No Dialog was left under the window, as an answered call needs none.
        QCOMPARE(window->findChildren<Dialog*>().size(), 0);
        // Recorded in call order: index 1 is the first delete question, index 3 the alert.
        const auto& shown = script::shown();
        QCOMPARE(shown.size(), 4u);
        QCOMPARE(shown[1].ok_text, QStringLiteral("删除"));
        QVERIFY(shown[1].danger);
        QCOMPARE(shown[3].message, QStringLiteral("写入项目失败：磁盘已满"));
        for (const auto& s : shown)
            QVERIFY(s.scripted);
    }

    void strict_mode_closes_what_nobody_answered() {
        script::set_strict(true);
        // The expected warning has to be registered before the call that prints it. Qt fails the
        // test if the message does not arrive, so this also checks the exact wording.
        QTest::ignoreMessage(QtWarningMsg, "ui: a dialog opened that the test did not answer; closing it");
        QVERIFY(!confirm(window, "发现新版本 v3.0.2", "说明", "打开下载"));
        QTest::ignoreMessage(QtWarningMsg, "ui: a picker opened that the test did not answer; cancelling it");
        QCOMPARE(pick_dir(window), QString());
        // Both are still recorded, although strict mode closed them.
        QCOMPARE(script::shown().size(), 2u);
    }

    void pickers_start_where_the_last_choice_was_made() {
        QTemporaryDir data;
        // The "data" folder does not exist yet; the check for places.ini further down therefore
        // also proves that the kit creates the missing folder.
        set_places_file(data.filePath("data/places.ini"));
        QTemporaryDir media;
        const QString series = media.filePath("素材/霸总");
        const QString logo = media.filePath("图标/水印.png");
        QVERIFY(QDir().mkpath(series));
        QVERIFY(QDir().mkpath(QFileInfo(logo).path()));
        // An empty file is enough, as only its path matters.
        QFile(logo).open(QIODevice::WriteOnly);

        // Nothing chosen yet: the system's own starting place.
        QCOMPARE(start_dir("素材目录"), QString());
        script::pick(series);
        // The last argument is the place, the key under which the choice is remembered and which
        // start_dir() takes.
        QCOMPARE(pick_dir(window, "选择文件夹", "素材目录"), series);
        // A folder picker opens on the chosen folder's parent, among its siblings.
        QCOMPARE(start_dir("素材目录"), media.filePath("素材"));
        // Each place keeps its own memory; a file picker opens in the file's folder.
        QCOMPARE(start_dir("水印图片"), QString());
        script::pick(logo);
        QCOMPARE(pick_file(window, media_filters(), "选择文件", "水印图片"), logo);
        QCOMPARE(start_dir("水印图片"), media.filePath("图标"));
        QCOMPARE(start_dir("素材目录"), media.filePath("素材"));
        // Without a place the title names it.
        script::pick(logo);
        // Only a title is passed, so "选择公章" itself becomes the key.
        pick_file(window, media_filters(), "选择公章");
        QCOMPARE(start_dir("选择公章"), media.filePath("图标"));

        // A cancelled picker forgets nothing.
        script::pick("");
        QCOMPARE(pick_dir(window, "选择文件夹", "素材目录"), QString());
        QCOMPARE(start_dir("素材目录"), media.filePath("素材"));

        // Kept in its file, so the next run (and only a client using that file) remembers.
        QVERIFY(QFile::exists(data.filePath("data/places.ini")));
        // Memory belongs to the current file: another file knows no place, and switching back
        // brings the earlier one up again.
        set_places_file(data.filePath("other/places.ini"));
        QCOMPARE(start_dir("素材目录"), QString());
        set_places_file(data.filePath("data/places.ini"));
        QCOMPARE(start_dir("素材目录"), media.filePath("素材"));

        // A remembered folder that is gone: the nearest folder above it that still exists.
        QVERIFY(QDir(media.filePath("素材")).removeRecursively());
        // The remembered folder was media/素材. It has been removed, so the search climbs one level
        // to the temporary folder itself.
        QCOMPARE(start_dir("素材目录"), media.path());
    }

    void a_real_folder_picker_opens_in_the_remembered_place() {
        QTemporaryDir data;
        set_places_file(data.filePath("places.ini"));
        QTemporaryDir media;
        QVERIFY(QDir().mkpath(media.filePath("第一季/原片")));
        // This scripted choice only fills the memory: picking 第一季/原片 stores its parent 第一季, where
        // the next picker should open.
        script::pick(media.filePath("第一季/原片"));
        pick_dir(window, "选择文件夹", "素材目录");

        // The seam answers no real picker; read where the real one opened, then cancel it.
        QString opened_in;
        // The second pick_dir() blocks in the picker's own event loop, so a timer started
        // beforehand is what gets in. It polls because the picker may take several ticks to
        // appear.
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                opened_in = dialog->directory().absolutePath();
                dialog->reject();
            }
        });
        poll.start(20);
        QCOMPARE(pick_dir(window, "选择文件夹", "素材目录"), QString());
        QCOMPARE(opened_in, QDir(media.filePath("第一季")).absolutePath());
    }

    void a_page_dialog_fills_body_and_footer() {
        // How pages build their own dialogs on the base.
        struct NameDialog : Dialog {
            QLineEdit* name;
            bool saved = false;
            // Buttons are laid out from the right in the order they are added, so cancel, added
            // first, ends up to the right of save.
            explicit NameDialog(QWidget* master) : Dialog(master, "新增公司", 620, 600) {
                name = field(body, "公司名称（全称）", {}, "与营业执照一致");
                add_button(ghost_button(
                    footer, "取消", [this] { reject(); }, 84));
                add_button(primary_button(
                    footer, "保存",
                    [this] {
                        // A blank name returns without accept(), so the dialog stays open and the
                        // user can correct it. Spaces alone count as blank because of trimmed().
                        if (name->text().trimmed().isEmpty()) {
                            alert(this, "请填写公司名称", "公司名称不能为空。");
                            return;
                        }
                        saved = true;
                        accept();
                    },
                    96));
            }
        };
        // The fields are read after wait() returns, so the dialog must outlive its own closing;
        // the test deletes it at the end.
        QPointer<NameDialog> dialog = new NameDialog(window);
        script::on_open([&](Dialog& d) {
            auto closer = qScopeGuard([&] {
                if (d.isVisible())
                    d.reject();
            });
            QCOMPARE(d.windowTitle(), QStringLiteral("新增公司"));
            QCOMPARE(d.size(), QSize(620, 600));
            auto* save = named_button(d, "保存");
            auto* cancel = named_button(d, "取消");
            QVERIFY(save->x() < cancel->x());
            // An alert over the dialog, answered, leaves the dialog open.
            script::answer(script::Answer::ok);
            // The name is still empty, so this click raises the alert, which takes the queued
            // answer and never opens a window.
            QTest::mouseClick(save, Qt::LeftButton);
            QVERIFY(d.isVisible());
            QTest::keyClicks(dialog->name, "Qinghe Pictures");
            QTest::mouseClick(save, Qt::LeftButton);
        });
        dialog->wait();
        QVERIFY(dialog->saved);
        // Only the alert is in the record; a page's own dialog run through wait() is not.
        QCOMPARE(script::shown().size(), 1u);
        QCOMPARE(script::shown()[0].title, QStringLiteral("请填写公司名称"));
        QCOMPARE(dialog->name->accessibleName(), QStringLiteral("公司名称（全称）"));
        delete dialog.data();
    }
};

// Supplies main() with the application object. The .moc include that follows is needed because a
// Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
