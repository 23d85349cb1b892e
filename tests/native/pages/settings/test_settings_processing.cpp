// From the settings page to the work queue and FFmpeg: what a user saves is what the next
// projects are processed with, by as many workers as they asked for.

#include "tests/native/page_test.h"
#include "tests/native/pages/settings/settings_fixture.h"

#include "app/db/projects.h"
#include "app/media/probe.h"
#include "app/rules/output_folder.h"
#include "tests/support/http_server.h"
#include "tests/support/media.h"

#include <QDir>

using namespace native;
using namespace settings_test;

class TestSettingsProcessing : public PageTest {
    Q_OBJECT

private slots:

    void the_next_projects_follow_the_saved_size_and_concurrency() {
        Client client;
        SettingsPage* page = client.page();
        QTRY_COMPARE(pipeline::worker_ids().size(), size_t(2));

        open_section(page, "transcode");
        type(entry(page, "concurrency"), "3");
        QVERIFY(choose(combo(page, "output_spec"), "竖屏 720×1280"));
        // A watermark image that does not exist is saved, and processing treats it as absent.
        QTest::mouseClick(toggle(page, "watermark_enabled"), Qt::LeftButton);
        type(entry(page, "watermark_path"), "/不存在/水印.png");
        save(page);
        QVERIFY2(ui::script::shown().empty(), qPrintable(alert_messages().join(",")));
        QCOMPARE(hint(page), QStringLiteral("已保存 · 3 路并发"));
        QCOMPARE(pipeline::worker_ids().size(), size_t(3)); // at once, before any project

        std::vector<std::pair<qint64, QString>> projects;
        for (int i = 1; i <= 3; ++i) {
            const QString name = QStringLiteral("剧%1").arg(i);
            const QString folder = QDir(client.data_dir()).filePath(QStringLiteral("素材%1").arg(i));
            QVERIFY(QDir().mkpath(folder));
            test::make_clip(QDir(folder).filePath("第01集.mp4"), 1.0, "64x64");
            projects.emplace_back(db::create_project(name, folder, {}, 1), name);
        }
        for (const auto& [id, name] : projects)
            pipeline::enqueue_project(id);
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(projects.begin(), projects.end(),
                                             [](const auto& p) {
                                                 return db::get_project(p.first)->status ==
                                                        status::Project::ready;
                                             }),
                                 180000);
        QCOMPARE(pipeline::worker_ids().size(), size_t(3));

        for (const auto& [id, name] : projects) {
            const QString out =
                QDir(rules::project_output_dir(stored("output_dir"), name)).filePath("第01集.mp4");
            const media::MediaMap media = media::probe_media(out);
            QVERIFY2(media.contains("width"), qPrintable(out));
            QCOMPARE(media["width"].get<int>(), 720);
            QCOMPARE(media["height"].get<int>(), 1280);
        }
    }
};

QTEST_MAIN(TestSettingsProcessing)
#include "test_settings_processing.moc"
