// The rules both faces of the client share: settings checks, new-project checks, project-name
// safety, the publish rule, and number handling.

#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/numbers.h"
#include "app/rules/new_project.h"
#include "app/rules/output_folder.h"
#include "app/rules/publish_rule.h"
#include "app/rules/settings_rules.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Feeds literal inputs to the rule functions and pins the exact outcome: the accepted value, or
// the title and text of the refusal. The settings tests build a db::Settings map in memory;
// validate_settings returns the refusal and also rewrites the map in place, so a test reads the
// cleaned values back from the map it passed in. The new-project tests work on real temporary
// folders and a temporary store, because a missing output root is taken from the saved settings
// and one case runs the CLI on the same data directory. The publish tests pass project and
// settings in directly.
struct SettingsCase {
    QString key;
    QString typed;
    // Compared only when the row is accepted. An empty text here can be a real expectation: an
    // empty trim_head is accepted and stays empty.
    QString saved;   // value after normalisation, when accepted
    // Doubles as the switch between the outcomes: while it is empty, the loop expects acceptance.
    QString refused; // message, when refused
};

TEST(SettingsRules, ChecksAndNormalisesLikeTheSettingsPage) {
    const std::vector<SettingsCase> cases = {
        {"concurrency", " 03 ", "3", ""},
        {"concurrency", "３", "3", ""},
        {"concurrency", "+4", "4", ""},
        {"concurrency", "0", "", "同时处理数需要在 1–8 之间。"},
        {"concurrency", "9", "", "同时处理数需要在 1–8 之间。"},
        {"concurrency", "abc", "", "「concurrency」需要填写整数。"},
        {"concurrency", "2.0", "", "「concurrency」需要填写整数。"},
        {"concurrency", "", "", "「concurrency」需要填写整数。"},
        {"concurrency", "-0", "", "同时处理数需要在 1–8 之间。"},
        {"concurrency", "99999999999999999999", "", "同时处理数需要在 1–8 之间。"},
        {"concurrency", "3\n", "3", ""},
        {"concurrency", "1\n5", "", "「concurrency」需要填写整数。"},
        {"concurrency", QString(QChar(0x01)) + "3", "", "「concurrency」需要填写整数。"},
        {"cpu_budget", "auto", "auto", ""},
        {"cpu_budget", " 12 ", "12", ""},
        {"cpu_budget", "0", "", "处理器预算需要填写 auto 或不小于 1 的整数（逻辑处理器数）。"},
        {"cpu_budget", "half", "", "处理器预算需要填写 auto 或不小于 1 的整数（逻辑处理器数）。"},
        {"license_remind_days", "０７", "7", ""},
        {"license_remind_days", "-00", "0", ""},
        {"license_remind_days", "123456789012345678901234", "123456789012345678901234", ""},
        {"license_remind_days", "-5", "-5", ""},
        {"license_remind_days", "5.5", "", "「license_remind_days」需要填写整数。"},
        {"trim_head", "", "", ""},
        {"trim_head", "1.5", "1.5", ""},
        {"trim_head", "2e1", "2e1", ""},
        {"trim_head", " 3 ", " 3 ", ""},
        {"trim_head", "1,5", "", "「trim_head」需要填写数字（秒）。"},
        {"trim_tail", "inf", "", "「trim_tail」需要填写数字（秒）。"},
        {"trim_tail", " 2.5\r\n", " 2.5", ""},
        {"trim_tail", "1\n5", "", "「trim_tail」需要填写数字（秒）。"},
        {"trim_tail", "1\t5", "", "「trim_tail」需要填写数字（秒）。"},
        {"output_dir", "   ", "", "默认输出目录不能为空。"},
        {"output_dir", "\r\n", "", "默认输出目录不能为空。"},
        {"output_dir", "\t\u2028", "", "默认输出目录不能为空。"},
        {"output_dir", "D:\\成片\r\n", "D:\\成片", ""},
        {"output_dir", " /out/a\nb ", " /out/ab ", ""},
        {"qc_loudness_target", " -14 ", "-14", ""},
        {"qc_loudness_target", "-23.5", "-23.5", ""},
        {"qc_loudness_target", "-36", "-36", ""},
        {"qc_loudness_target", "-3", "", "响度目标需要填写 -36 到 -5 之间的数字（LUFS）。"},
        {"qc_loudness_target", "-40", "", "响度目标需要填写 -36 到 -5 之间的数字（LUFS）。"},
        {"qc_loudness_target", "响", "", "响度目标需要填写 -36 到 -5 之间的数字（LUFS）。"},
        {"qc_loudness_target", "", "", "响度目标需要填写 -36 到 -5 之间的数字（LUFS）。"},
    };
    for (const auto& c : cases) {
        db::Settings values{{"concurrency", "2"},
                            {"license_remind_days", "30"},
                            {"trim_head", "0"},
                            {"trim_tail", "0"},
                            {"output_dir", "/out"}};
        values.set(c.key, c.typed);
        const auto refusal = rules::validate_settings(values);
        const std::string label = (c.key + "=" + c.typed).toStdString();
        if (c.refused.isEmpty()) {
            EXPECT_FALSE(refusal.has_value()) << label;
            EXPECT_EQ(values.value(c.key), c.saved) << label;
        } else {
            ASSERT_TRUE(refusal.has_value()) << label;
            EXPECT_EQ(refusal->title, "填写有误") << label;
            EXPECT_EQ(refusal->message, c.refused) << label;
        }
    }
}

// The characters are deleted, not replaced by blanks: the tab inside the server_url value leaves
// no gap. The range goes beyond ASCII controls and includes U+2029, U+007F and U+0085.
TEST(SettingsRules, PastedControlCharactersNeverReachAOneLineValue) {
    db::Settings values{{"concurrency", "2"},
                        {"license_remind_days", "30"},
                        {"trim_head", "0"},
                        {"trim_tail", "0"},
                        {"output_dir", "/out"},
                        {"watermark_path", "/素材/logo.png\n"},
                        {"model_api_key", "sk-abc\r\n"},
                        {"server_url", "https://a.example\t/"},
                        {"doc_footer", QString("青禾") + QChar(0x2029) + "影视" + QChar(0x7f) + QChar(0x85)},
                        {"rights_notice_extra", "第一行\n第二行\t。"}};
    // Has to come before the reads below, since this call does the cleaning.
    ASSERT_FALSE(rules::validate_settings(values));
    EXPECT_EQ(values.value("watermark_path"), "/素材/logo.png");
    EXPECT_EQ(values.value("model_api_key"), "sk-abc");
    EXPECT_EQ(values.value("server_url"), "https://a.example/");
    EXPECT_EQ(values.value("doc_footer"), "青禾影视");
    // The one multi-line value keeps its lines.
    EXPECT_EQ(values.value("rights_notice_extra"), "第一行\n第二行\t。");
    // single_line itself trims nothing, not even the ideographic space U+3000, so dropping outer
    // blanks is left to the rules of the single keys.
    EXPECT_EQ(rules::single_line(" a b\u3000"), " a b\u3000");
}

// trim_head and trim_tail are left out here. A missing key is neither refused nor filled in, so a
// caller may validate only the settings it holds.
TEST(SettingsRules, AKeyMissingFromAPartialMapIsNotAdded) {
    db::Settings values{{"concurrency", "2"}, {"license_remind_days", "30"}, {"output_dir", "/out"}};
    ASSERT_FALSE(rules::validate_settings(values));
    EXPECT_EQ(values.keys(), (QStringList{"concurrency", "license_remind_days", "output_dir"}));
}

TEST(SettingsRules, OptionTables) {
    struct Table {
        QString key;
        // Held as a pointer so the test can compare addresses: choices_for must hand out this same
        // table, not an equal copy.
        const rules::Choices* choices;
        QStringList labels;
        QStringList values;
    };
    const std::vector<Table> tables = {
        {"perf_mode", &rules::PERF, {"均衡（推荐）", "性能优先", "省电静音"}, {"balanced", "turbo", "quiet"}},
        {"hw_accel", &rules::HW, {"自动（显卡优先）", "仅 CPU"}, {"auto", "cpu"}},
        {"output_spec",
         &rules::SPEC,
         {"竖屏 1080×1920", "竖屏 720×1280", "方形 1080×1080", "横屏 1920×1080", "保持原始"},
         {"1080x1920", "720x1280", "1080x1080", "1920x1080", "original"}},
        {"subtitle_mode",
         &rules::SUB,
         {"提取原软字幕", "提取并翻译", "不处理字幕"},
         {"extract", "extract_translate", "none"}},
        {"watermark_pos", &rules::POS, {"右上角", "左上角", "右下角", "左下角"}, {"tr", "tl", "br", "bl"}},
        {"start_page", &rules::START, {"项目列表", "公告"}, {"projects", "notice"}},
        {"translate_provider",
         &rules::TRANSLATE,
         {"不使用", "百度翻译", "DeepL", "OpenAI 兼容"},
         {"none", "baidu", "deepl", "openai"}},
        {"log_level", &rules::LOGLEVEL, {"常规", "详细", "仅错误"}, {"info", "debug", "error"}},
        {"model_provider",
         &rules::PROVIDER,
         {"自定义（OpenAI 兼容接口）", "TOAPIs（中国）", "AICost"},
         {"custom", "toapis", "aicost"}},
    };
    for (const Table& table : tables) {
        QStringList labels, values;
        for (const rules::Choice& choice : *table.choices) {
            labels << choice.label;
            values << choice.value;
        }
        // List equality includes the order, so moving an option fails the test just as renaming it
        // does.
        EXPECT_EQ(labels, table.labels) << table.key.toStdString();
        EXPECT_EQ(values, table.values) << table.key.toStdString();
        EXPECT_EQ(rules::choices_for(table.key), table.choices) << table.key.toStdString();
        // Every stored default of a drop-down key is one of its options.
        EXPECT_TRUE(values.contains(db::default_settings().value(table.key))) << table.key.toStdString();
    }
    // A key without a fixed set of options gives a null pointer, which a caller has to test before
    // going through the choices.
    EXPECT_EQ(rules::choices_for("concurrency"), nullptr);

    // Only one of these four ids has a built-in address. The unknown id gives the same empty
    // string as two known ones, so an empty result doesn't prove that an id is unknown.
    EXPECT_EQ(rules::provider_base("custom"), "");
    EXPECT_EQ(rules::provider_base("toapis"), "https://toapis.com/v1");
    EXPECT_EQ(rules::provider_base("aicost"), "");
    EXPECT_EQ(rules::provider_base("nobody"), "");
}

// All three values are bad, yet a single refusal comes back, the one for concurrency.
TEST(SettingsRules, FirstFailureInPageOrderWins) {
    db::Settings values{{"concurrency", "x"}, {"license_remind_days", "y"}, {"output_dir", ""}};
    EXPECT_EQ(rules::validate_settings(values)->message, "「concurrency」需要填写整数。");
}

// The check returns a refusal, so false means accepted. It compares with the stored value, not the
// label: "720x1280" with the letter x passes, while the label's "×" is refused. Switches take 1 or
// 0 rather than words, and free text such as doc_footer passes.
TEST(SettingsRules, TypedValuesMustBeOneOfTheChoices) {
    EXPECT_FALSE(rules::check_typed_value("perf_mode", "turbo"));
    EXPECT_FALSE(rules::check_typed_value("output_spec", "720x1280"));
    EXPECT_TRUE(rules::check_typed_value("output_spec", "720×1280"));
    EXPECT_TRUE(rules::check_typed_value("watermark_enabled", "yes"));
    EXPECT_FALSE(rules::check_typed_value("watermark_enabled", "1"));
    EXPECT_FALSE(rules::check_typed_value("default_company_id", "12"));
    EXPECT_TRUE(rules::check_typed_value("default_company_id", "甲"));
    EXPECT_FALSE(rules::check_typed_value("doc_footer", "任意文字"));
    EXPECT_FALSE(rules::check_typed_value("qc_enabled", "0"));
    EXPECT_TRUE(rules::check_typed_value("qc_enabled", "否"));
}

TEST(Numbers, ShortestRoundTripDecimal) {
    EXPECT_EQ(numbers::shortest_decimal(5), "5.0");
    EXPECT_EQ(numbers::shortest_decimal(2.5), "2.5");
    EXPECT_EQ(numbers::shortest_decimal(60.04 - 8), "52.04");
    EXPECT_EQ(numbers::shortest_decimal(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(numbers::shortest_decimal(1e-5), "0.00001");
    EXPECT_EQ(numbers::shortest_decimal(0), "0.0");
}

TEST(ProjectNames, UnsafeNamesAreRefusedAndMendedInsideTheRoot) {
    // Windows cannot hold the last four either: the operators open every series there.
    for (const QString& name : QStringList{"a/b", "a\\b", "C:", "..", ".", "a\tb", QString("a") + QChar(0x7f),
                                           "A&B<剧>'\"集", "...", " 空格 "})
        EXPECT_FALSE(rules::is_safe_project_name(name)) << name.toStdString();
    for (const QString& name :
         QStringList{"霸总的隐婚妻", "A&B'剧集", "a.b", " 空格", "CON剧", "COM10", "LPT0"})
        EXPECT_TRUE(rules::is_safe_project_name(name)) << name.toStdString();

    EXPECT_EQ(rules::project_output_dir("/out", "霸总"), "/out/霸总");
    EXPECT_EQ(rules::project_output_dir("/out", "../../etc"), "/out/.._.._etc");
    EXPECT_EQ(rules::project_output_dir("/out", ".."), "/out/__");
    EXPECT_EQ(rules::project_output_dir("/out", "."), "/out/_");
    EXPECT_EQ(rules::project_output_dir("/out", "/abs"), "/out/_abs");
    EXPECT_TRUE(QDir::cleanPath(rules::project_output_dir("/out", "..")).startsWith("/out/"));
}

// A name Windows cannot hold as a folder is refused on every platform, with the reason.
TEST(ProjectNames, WhatWindowsCannotHoldIsRefusedWithTheReason) {
    const QString reserved = "「%1」是 Windows 的保留设备名";
    const QString chars = "不能包含 < > : \" / \\ | ? * 这些字符";
    const QString ending = "不能以句点或空格结尾";
    struct Case {
        QString name;
        QString reason; // a part of the reason
    };
    const std::vector<Case> cases = {
        {"CON", reserved.arg("CON")},
        {"con", reserved.arg("con")},
        {"Prn.txt", reserved.arg("Prn")},
        {"AUX.剧.mp4", reserved.arg("AUX")},
        {"nul", reserved.arg("nul")},
        {"COM1", reserved.arg("COM1")},
        {"com9.x", reserved.arg("com9")},
        {"LPT1", reserved.arg("LPT1")},
        {"lpt9", reserved.arg("lpt9")},
        {"CON .txt", reserved.arg("CON")},
        {"霸总?", chars},
        {"霸总*2", chars},
        {"<剧>", chars},
        {"他说\"好\"", chars},
        {"甲|乙", chars},
        {"C:剧", chars},
        {"a/b", chars},
        {"a\\b", chars},
        {"剧.", ending},
        {"剧 ", ending},
        {"..", "不能是 . 或 .."},
        {"a\x01b", "不能包含控制字符"},
    };
    for (const Case& c : cases) {
        const QString problem = rules::project_name_problem(c.name);
        EXPECT_TRUE(problem.contains(c.reason)) << c.name.toStdString() << ": " << problem.toStdString();
        EXPECT_FALSE(rules::is_safe_project_name(c.name)) << c.name.toStdString();
    }
    EXPECT_EQ(rules::project_name_problem("霸总的隐婚妻"), QString());

    QTemporaryDir source;
    test::write_file(source.filePath("第1集.mp4"), "x");
    const auto refused = rules::check_new_project("CON", source.path(), "/out");
    ASSERT_TRUE(std::holds_alternative<rules::Refusal>(refused));
    EXPECT_EQ(std::get<rules::Refusal>(refused).title, "项目名称无效");
    EXPECT_EQ(std::get<rules::Refusal>(refused).message,
              "项目名称会作为输出文件夹名：「CON」是 Windows 的保留设备名，不能作为文件夹名。");
    // Existing projects keep their names and their folders.
    EXPECT_EQ(rules::project_output_dir("/out", "CON"), "/out/CON");
    EXPECT_EQ(rules::project_output_dir("/out", "剧?"), "/out/剧?");
}

// Adds nothing to TempStore; check_new_project needs a store to read output_dir from when it gets
// no root.
class NewProjectRules : public test::TempStore {};

TEST_F(NewProjectRules, ChecksInTheDialogsOrder) {
    QTemporaryDir source;
    QTemporaryDir empty;
    QFile video(source.filePath("E01.MP4"));
    ASSERT_TRUE(video.open(QIODevice::WriteOnly));
    video.close();
    QFile text(empty.filePath("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.close();

    auto refusal = [](const QString& name, const QString& folder) {
        const auto result = rules::check_new_project(name, folder);
        return std::holds_alternative<rules::Refusal>(result) ? std::get<rules::Refusal>(result).title
                                                              : QString();
    };
    EXPECT_EQ(refusal("  ", source.path()), "请填写项目名称");
    EXPECT_EQ(refusal("a/b", source.path()), "项目名称无效");
    EXPECT_EQ(refusal("剧", ""), "素材目录无效");
    EXPECT_EQ(refusal("剧", source.filePath("E01.MP4")), "素材目录无效");
    EXPECT_EQ(refusal("剧", empty.path()), "没有视频文件");

    const auto ok = rules::check_new_project(" 剧 ", "  " + source.path() + " ");
    ASSERT_TRUE(std::holds_alternative<rules::NewProject>(ok));
    const auto& project = std::get<rules::NewProject>(ok);
    EXPECT_EQ(project.name, "剧");
    EXPECT_EQ(project.source_dir, source.path());
    EXPECT_EQ(project.files.size(), 1);

    const auto unsafe = std::get<rules::Refusal>(rules::check_new_project("..", source.path()));
    EXPECT_EQ(unsafe.message, "项目名称会作为输出文件夹名：不能是 . 或 ..。");
    const auto no_videos = std::get<rules::Refusal>(rules::check_new_project("剧", empty.path()));
    EXPECT_EQ(no_videos.message,
              "所选目录中没有可识别的视频文件。\n支持 mp4 / mkv / mov / ts / flv / avi / webm / m4v。");
}

// The output folder is the root plus the project name, so the root "par" with the name "霸总" lands
// exactly on the source folder.
TEST_F(NewProjectRules, AnOutputFolderThatIsTheSourceFolderIsRefused) {
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath("par/霸总"));
    QFile video(root.filePath("par/霸总/1.mp4"));
    ASSERT_TRUE(video.open(QIODevice::WriteOnly));
    video.close();
    // Through this link the same folder has a path that text clean-up alone can't match; the link
    // has to be resolved.
    ASSERT_TRUE(QFile::link(root.filePath("par"), root.filePath("link")));
    const QString source = root.filePath("par/霸总");

    // The output root is the source's parent however it is written, and the name is the
    // folder's own name, as the dialog suggests it.
    for (const QString& output_root : {root.filePath("par"), root.path() + "/./par/",
                                       root.filePath("par/../par"), root.filePath("link")}) {
        SCOPED_TRACE(output_root.toStdString());
        const auto result = rules::check_new_project("霸总", source, output_root);
        ASSERT_TRUE(std::holds_alternative<rules::Refusal>(result));
        const auto& refusal = std::get<rules::Refusal>(result);
        EXPECT_EQ(refusal.title, "输出目录无效");
        EXPECT_TRUE(refusal.message.contains("就是素材目录")) << refusal.message.toStdString();
    }
    // Another name, or another root, is a folder of its own.
    EXPECT_TRUE(std::holds_alternative<rules::NewProject>(
        rules::check_new_project("霸总2", source, root.filePath("par"))));
    // The folder "out" is never created, so a root that doesn't exist yet is accepted.
    EXPECT_TRUE(std::holds_alternative<rules::NewProject>(
        rules::check_new_project("霸总", source, root.filePath("out"))));

    // Without a root given, the output_dir setting decides, as for both faces of the client.
    db::save_settings({{"output_dir", root.path() + "/./par"}});
    EXPECT_TRUE(std::holds_alternative<rules::Refusal>(rules::check_new_project("霸总", source)));
    // Runs on this test's data directory, so the CLI sees the output_dir saved above.
    const test::CliRun cli =
        test::run_cli(dir(), {"project", "create", "--name", "霸总", "--source", source});
    EXPECT_EQ(cli.code, 1);
    EXPECT_TRUE(cli.err.startsWith("输出目录无效：")) << cli.err.toStdString();
    // The refusal comes before anything is stored, so no project row is left behind.
    EXPECT_TRUE(db::list_projects().empty());
}

TEST(PublishRule, OnlyReadyAndTheLicenceCheck) {
    db::Project project;
    project.status = status::Project::ready;
    project.licensor = "";
    const db::Settings check_on{{"license_check_before_publish", "1"}};
    const db::Settings check_off{{"license_check_before_publish", "0"}};

    const auto refused = rules::check_publish(project, check_on);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->title, "无法发布");
    EXPECT_EQ(refused->message, "发布前授权校验未通过：该项目未关联授权方。\n"
                                "请先在「公司管理」维护授权主体，并在新建项目时选择授权方。");
    EXPECT_FALSE(rules::check_publish(project, check_off));
    // force skips the licence check for this call although the setting is on.
    EXPECT_FALSE(rules::check_publish(project, check_on, /*force=*/true));
    project.licensor = "青禾影视";
    EXPECT_FALSE(rules::check_publish(project, check_on));

    for (const char* status : {"queue", "run", "pub", "deleted"}) {
        project.status = status::Stored<status::Project>::read(QString(status));
        // The licence check is both switched off and forced here, so this refusal can only come
        // from the status: force never makes an unready project publishable in these cases.
        const auto not_ready = rules::check_publish(project, check_off, true);
        ASSERT_TRUE(not_ready) << status;
        EXPECT_TRUE(not_ready->message.startsWith("只有「待发布」的项目可以发布")) << status;
    }
}

} // namespace
