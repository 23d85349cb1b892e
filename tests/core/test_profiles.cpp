// Delivery profiles as data: the built-ins, the operator's own in the store (and an older store
// gaining the tables with every row kept), what a profile may hold, the choice of a project, the
// graph that splits one decode, and the CLI's profile commands.

#include "app/db/companies.h"
#include "app/db/licenses.h"
#include "app/db/profiles.h"
#include "app/db/projects.h"
#include "app/db/store.h"
#include "app/life/project_details.h"
#include "app/media/filter_graph.h"
#include "app/pipeline/publish_check.h"
#include "app/qc/analysis.h"
#include "app/rules/delivery_profiles.h"
#include "app/rules/profile_book.h"
#include "app/rules/variant_state.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"

#include <QDir>
#include <QFile>
#include <nlohmann/json.hpp>

using test::raw_sql;
using test::raw_text;
using test::run_cli;

namespace {

db::Profile typed(const QString& name, const QString& size) {
    db::Profile p = rules::new_profile();
    p.name = name;
    p.output_spec = size;
    return p;
}

TEST(DeliveryProfiles, TheBuiltInsCarryThePlatformsFigures) {
    const auto& builtins = rules::builtin_profiles();
    ASSERT_EQ(builtins.size(), 3u);
    const db::Profile& tiktok = builtins[0];
    EXPECT_EQ(tiktok.name, "TikTok");
    EXPECT_EQ(tiktok.output_spec, "720x1280");
    EXPECT_EQ(tiktok.fps_limit.value(), "30");
    EXPECT_EQ(tiktok.bitrate.value(), "2000k");
    ASSERT_TRUE(tiktok.crf);
    EXPECT_GE(*tiktok.crf, 25);
    EXPECT_LE(*tiktok.crf, 30);
    EXPECT_EQ(rules::subtitle_languages(tiktok), QStringList{"en"});
    EXPECT_EQ(builtins[1].output_spec, "1080x1920");
    EXPECT_EQ(builtins[1].output_naming.value(), "episode");
    EXPECT_EQ(builtins[2].name, "YouTube");
    EXPECT_EQ(rules::subtitle_formats(builtins[2]), QStringList{"srt"});
    for (const db::Profile& p : builtins) {
        EXPECT_EQ(p.id, 0);
        // Each passes the checks an operator's own profile passes, its values as they are.
        db::Profile copy = p;
        copy.name = p.name + "副本";
        const auto checked = rules::check_profile(copy, {});
        ASSERT_TRUE(std::holds_alternative<db::Profile>(checked)) << p.name.toStdString();
        EXPECT_EQ(rules::profile_signature(std::get<db::Profile>(checked)), rules::profile_signature(p));
    }
    EXPECT_EQ(rules::profile_summary(tiktok), "720×1280 · 30 fps · ≤2 Mbit/s · CRF 27 · 字幕 srt（含 en）");
}

TEST(DeliveryProfiles, WhatAProfileMayHold) {
    struct Case {
        std::function<void(db::Profile&)> change;
        QString refusal; // the start of the message; empty: accepted
    };
    const Case cases[] = {
        {[](db::Profile&) {}, ""},
        {[](db::Profile& p) { p.output_spec = "720×1280"; }, ""},
        {[](db::Profile& p) { p.output_spec = "original"; }, ""},
        {[](db::Profile& p) { p.output_spec = "721x1280"; }, "分辨率需要填写"},
        {[](db::Profile& p) { p.output_spec = "8x8"; }, "分辨率需要填写"},
        {[](db::Profile& p) { p.output_spec = "720"; }, "分辨率需要填写"},
        {[](db::Profile& p) { p.name = "  "; }, "交付配置名称不能为空"},
        {[](db::Profile& p) { p.name = "a/b"; }, "交付配置名称会用作文件夹名"},
        {[](db::Profile& p) { p.name = ".."; }, "交付配置名称会用作文件夹名"},
        {[](db::Profile& p) { p.name = "tiktok"; }, "已有名为「TikTok」的交付配置"},
        {[](db::Profile& p) { p.name = "已有"; }, "已有名为「已有」的交付配置"},
        {[](db::Profile& p) { p.name = "Logs"; }, "「logs」是输出目录自用的子目录名"},
        {[](db::Profile& p) { p.name = "交付资料"; }, "「交付资料」是输出目录自用的子目录名"},
        {[](db::Profile& p) { p.fps_limit = "200"; }, "帧率上限需要填写"},
        {[](db::Profile& p) { p.bitrate = "fast"; }, "码率上限需要填写"},
        {[](db::Profile& p) { p.crf = 52; }, "恒定质量（CRF）需要在 0–51 之间"},
        {[](db::Profile& p) { p.output_naming = "title"; }, "文件命名只能是"},
        {[](db::Profile& p) { p.subtitle_formats = "srt,ass"; }, "字幕格式只支持 srt 和 vtt：ass"},
        {[](db::Profile& p) { p.subtitle_languages = "english"; }, "字幕语言需要填写语言代码"},
        {[](db::Profile& p) {
             p.subtitle_formats = "";
             p.subtitle_languages = "en";
         },
         "要求了字幕语言，却没有字幕格式"},
    };
    for (const Case& c : cases) {
        db::Profile p = typed("竖屏", "720x1280");
        c.change(p);
        const auto checked = rules::check_profile(p, {"已有"});
        if (c.refusal.isEmpty()) {
            EXPECT_TRUE(std::holds_alternative<db::Profile>(checked))
                << std::get<rules::Refusal>(checked).message.toStdString();
        } else {
            ASSERT_TRUE(std::holds_alternative<rules::Refusal>(checked)) << c.refusal.toStdString();
            EXPECT_TRUE(std::get<rules::Refusal>(checked).message.startsWith(c.refusal))
                << std::get<rules::Refusal>(checked).message.toStdString();
        }
    }
    // Values come back in their stored form.
    db::Profile p = typed(" 竖屏 ", "720×1280");
    p.subtitle_formats = "SRT， vtt,srt";
    p.fps_limit = " ";
    const db::Profile stored = std::get<db::Profile>(rules::check_profile(p, {}));
    EXPECT_EQ(stored.name, "竖屏");
    EXPECT_EQ(stored.output_spec, "720x1280");
    EXPECT_EQ(stored.subtitle_formats.value(), "srt,vtt");
    EXPECT_EQ(stored.fps_limit.value(), "auto");
}

TEST(DeliveryProfiles, TheSignatureFollowsWhatTheFilesAreMadeFromButNotTheName) {
    const db::Profile a = typed("甲", "720x1280");
    db::Profile renamed = a;
    renamed.name = "乙";
    EXPECT_EQ(rules::profile_signature(a), rules::profile_signature(renamed));
    const std::function<void(db::Profile&)> changes[] = {
        [](db::Profile& p) { p.output_spec = "720x1290"; },
        [](db::Profile& p) { p.fps_limit = "24"; },
        [](db::Profile& p) { p.bitrate = "1M"; },
        [](db::Profile& p) { p.crf = 20; },
        [](db::Profile& p) { p.output_naming = "episode"; },
        [](db::Profile& p) { p.subtitle_formats = "vtt"; },
        [](db::Profile& p) { p.subtitle_languages = "en"; },
        [](db::Profile& p) { p.burn_subtitles = 1; },
        [](db::Profile& p) { p.watermark = 0; },
        [](db::Profile& p) { p.filing_number = 0; },
    };
    for (const auto& change : changes) {
        db::Profile b = a;
        change(b);
        EXPECT_NE(rules::profile_signature(a), rules::profile_signature(b));
    }
}

TEST(SplitGraph, OneDecodeFeedsTheMasterAndEachDelivery) {
    media::TranscodeFilters f;
    f.video = "scale=96:160";
    f.watermark_position = "W-w-20:20";
    f.audio = "loudnorm=I=-16";
    f.splits = {{"scale=64:112", "", "vx1", "ax1"}, {"scale=48:80", "20:20", "vx2", "ax2"}};
    const QStringList args = media::filter_args(f);
    ASSERT_EQ(args.size(), 6);
    EXPECT_EQ(args[1], "[0:v]split=3[vin0][vin1][vin2];[1:v]split=2[wm0][wm1];"
                       "[vin0]scale=96:160,null[bg0];[bg0][wm0]overlay=W-w-20:20[vout];"
                       "[vin1]scale=64:112[vx1];"
                       "[vin2]scale=48:80,null[bg2];[bg2][wm1]overlay=20:20[vx2];"
                       "[0:a]loudnorm=I=-16,aresample=48000,asplit=3[aout][ax1][ax2]");
    EXPECT_EQ(args.mid(2), (QStringList{"-map", "[vout]", "-map", "[aout]"}));

    // A delivery with the check's branches sees its own picture and sound.
    f.splits[0].picture_branch = "blackdetect@p1,nullsink";
    f.splits[0].sound_branch = "ebur128@p1,anullsink";
    const QString graph = media::filter_args(f)[1];
    EXPECT_TRUE(graph.contains("[vin1]scale=64:112[vs0];")) << graph.toStdString();
    EXPECT_TRUE(graph.contains("[vs0]split[vx1][vq0];[vq0]blackdetect@p1,nullsink")) << graph.toStdString();
    EXPECT_TRUE(graph.contains("asplit=3[aout][as0][ax2];[as0]asplit[ax1][aq0];[aq0]ebur128@p1,anullsink"))
        << graph.toStdString();
    f.splits[0].picture_branch.clear();
    f.splits[0].sound_branch.clear();

    // Alone: no master chain, nothing of it mapped; a source without sound splits no sound.
    f.master = false;
    f.source_audio = false;
    f.splits.resize(1);
    EXPECT_EQ(media::filter_args(f),
              (QStringList{"-filter_complex", "[0:v]null[vin0];[vin0]scale=64:112[vx1]"}));
}

TEST(SplitGraph, EachDeliverysAnalysisLinesAreKeptApart) {
    const QByteArray log =
        "[Parsed_blackdetect_3 @ 0x1] black_start:1 black_end:2 black_duration:1\n"
        "[blackdetect@p1 @ 0x2] black_start:5 black_end:6 black_duration:1\n"
        "[ebur128@p1 @ 0x3] Summary:\n\n  Integrated loudness:\n    I:         -20.0 LUFS\n"
        "  True peak:\n    Peak:       -3.0 dBFS\n"
        "[Parsed_ebur128_7 @ 0x4] Summary:\n    I:         -16.0 LUFS\n    Peak:       -1.0 dBFS\n"
        "[blackdetect@p2 @ 0x5] black_start:8 black_end:9 black_duration:1\n";
    qc::AnalysisLines master, first("p1");
    master.add(log);
    first.add(log);
    EXPECT_TRUE(master.lines().contains("black_start:1"));
    EXPECT_FALSE(master.lines().contains("black_start:5"));
    EXPECT_TRUE(master.lines().contains("-16.0 LUFS"));
    EXPECT_FALSE(master.lines().contains("-20.0 LUFS"));
    EXPECT_TRUE(first.lines().contains("black_start:5"));
    EXPECT_TRUE(first.lines().contains("-20.0 LUFS"));
    EXPECT_FALSE(first.lines().contains("-16.0 LUFS"));
    EXPECT_FALSE(first.lines().contains("black_start:8"));
    EXPECT_EQ(qc::picture_analysis("p1").count("@p1="), 2);
    EXPECT_FALSE(qc::picture_analysis().contains('@'));
}

class Profiles : public test::TempStore {};

TEST_F(Profiles, TheOperatorsOwnAreKeptAndTheBuiltInsCannotBeChangedOrLost) {
    const auto saved = rules::save_profile(std::nullopt, typed("小屏", "540x960"));
    ASSERT_TRUE(std::holds_alternative<db::Profile>(saved));
    EXPECT_GT(std::get<db::Profile>(saved).id, 0);
    const auto all = rules::all_profiles();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all.back().name, "小屏");

    for (const QString builtin : {"TikTok", "小程序", "youtube"}) {
        EXPECT_TRUE(
            std::holds_alternative<rules::Refusal>(rules::save_profile(builtin, typed(builtin, "64x64"))));
        const auto refusal = rules::remove_profile(builtin);
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->title, "内置交付配置不能修改");
    }
    EXPECT_EQ(rules::all_profiles().size(), 4u);
    EXPECT_TRUE(
        std::holds_alternative<rules::Refusal>(rules::save_profile(std::nullopt, typed("小屏", "64x64"))));
    EXPECT_TRUE(rules::remove_profile("没有"));

    // While a project delivers under it, it keeps its name and stays.
    const qint64 id = db::create_project("剧", "/素材", "", 1);
    const auto chosen = life::edit_details(id, {.profiles = QStringList{"小屏", "tiktok"}}, false);
    ASSERT_TRUE(std::holds_alternative<db::Project>(chosen));
    EXPECT_EQ(db::project_profiles(id), (QStringList{"小屏", "TikTok"}));
    db::Profile renamed = *db::get_profile("小屏");
    renamed.name = "中屏";
    const auto refused = rules::save_profile(QStringLiteral("小屏"), renamed);
    ASSERT_TRUE(std::holds_alternative<rules::Refusal>(refused));
    EXPECT_TRUE(std::get<rules::Refusal>(refused).message.contains("已被 1 个项目选用，不能改名"));
    EXPECT_TRUE(rules::remove_profile("小屏"));
    ASSERT_TRUE(db::get_profile("小屏"));
    // Its values may still change.
    db::Profile edited = *db::get_profile("小屏");
    edited.bitrate = "1.5M";
    ASSERT_TRUE(std::holds_alternative<db::Profile>(rules::save_profile(QStringLiteral("小屏"), edited)));
    EXPECT_EQ(db::get_profile("小屏")->bitrate.value(), "1.5M");

    // A deleted project holds on to nothing.
    db::delete_project(id);
    EXPECT_FALSE(rules::remove_profile("小屏"));
    EXPECT_FALSE(db::get_profile("小屏"));

    // An unknown name is refused and changes nothing.
    const qint64 other = db::create_project("剧二", "/素材", "", 1);
    const auto unknown = life::edit_details(other, {.profiles = QStringList{"TikTok", "不存在"}}, false);
    ASSERT_TRUE(std::holds_alternative<rules::Refusal>(unknown));
    EXPECT_TRUE(db::project_profiles(other).isEmpty());
}

TEST_F(Profiles, AStoreBeforeProfilesGainsTheTablesAndKeepsEveryRow) {
    const qint64 id = db::create_project("旧剧", "/素材", "青禾", 2);
    db::replace_episodes(id, {"第1集.mp4", "第2集.mp4"});
    db::update_episode(id, 1, {{"status", "done"}, {"sha256", QString(64, 'a')}});
    db::save_settings({{"concurrency", "3"}});
    for (const char* table : {"profiles", "project_profiles", "variant_episodes"})
        raw_sql(QStringLiteral("DROP TABLE %1").arg(table));
    raw_sql("PRAGMA user_version = 8");

    db::init_db();
    db::init_db();
    EXPECT_EQ(raw_text("PRAGMA user_version"), QString::number(db::SCHEMA_VERSION));
    EXPECT_EQ(db::get_project(id)->licensor.value_or(""), "青禾");
    ASSERT_EQ(db::list_episodes(id).size(), 2u);
    EXPECT_EQ(db::list_episodes(id)[0].sha256.value_or(""), QString(64, 'a'));
    EXPECT_EQ(db::get_settings()["concurrency"], "3");
    EXPECT_TRUE(db::list_profiles().empty());
    db::set_project_profiles(id, {"YouTube"});
    db::update_variant_episode(id, "YouTube", 1, {{"status", "done"}, {"out_name", "第1集.mp4"}});
    EXPECT_EQ(db::list_variant_episodes(id).size(), 1u);
    EXPECT_EQ(raw_text("SELECT count(*) FROM variant_episodes WHERE idx = 1 AND profile = 'YouTube'"), "1");
}

TEST_F(Profiles, AFailedDeliveryUnderAProfileNoLongerChosenCountsForNothing) {
    const qint64 id = db::create_project("剧", "/素材", "", 1);
    db::replace_episodes(id, {"第1集.mp4"});
    db::set_project_profiles(id, {"TikTok"});
    db::update_variant_episode(id, "TikTok", 1, {{"status", "failed"}});
    EXPECT_EQ(db::failed_variant_episodes(id).size(), 1u);
    db::set_project_profiles(id, {});
    EXPECT_TRUE(db::failed_variant_episodes(id).empty());
}

TEST_F(Profiles, ThePublishGateNamesEachProfilesFailedUncheckedAndStaleDeliveries) {
    db::create_company({{"name", "星河"}});
    const qint64 id = db::create_project("剧", path("素材"), "星河", 4, "备字 1 号");
    db::replace_episodes(id, {"1.mp4", "2.mp4", "3.mp4", "4.mp4"});
    db::create_license({.name = "本剧", .end_date = "2027-01-01"}, {id});
    const QDir out(QDir(db::get_settings().value("output_dir")).filePath("剧"));
    const QDir folder(out.filePath("甲"));
    QDir().mkpath(folder.path());
    db::Profile own = typed("甲", "64x112");
    ASSERT_TRUE(std::holds_alternative<db::Profile>(rules::save_profile(std::nullopt, own)));
    const QString signature = rules::profile_signature(*db::get_profile("甲"));
    for (qint64 i = 1; i <= 4; ++i) {
        const QString name = QStringLiteral("%1.mp4").arg(i);
        test::write_file(out.filePath(name), "mp4");
        test::write_file(folder.filePath(name), "mp4");
        db::update_episode(id, i, {{"status", "done"}, {"qc_verdict", "通过"}, {"out_name", name}});
    }
    // 1 delivered; 2 failed; 3 failing its check; 4 made before the profile was edited.
    const std::pair<const char*, const char*> made[] = {
        {"done", "通过"}, {"failed", ""}, {"done", "不通过"}, {"done", "通过"}};
    for (qint64 i = 1; i <= 4; ++i)
        db::update_variant_episode(id, "甲", i,
                                   {{"status", made[i - 1].first},
                                    {"qc_verdict", made[i - 1].second},
                                    {"out_name", QStringLiteral("%1.mp4").arg(i)},
                                    {"made_with", i == 4 ? QStringLiteral("old") : signature}});
    db::set_project_profiles(id, {"甲", "TikTok"});
    test::raw_sql("UPDATE project_profiles SET profile = '已删' WHERE profile = 'TikTok'");

    using rules::Obstacle;
    using rules::Weight;
    EXPECT_EQ(pipeline::publish_obstacles(*db::get_project(id), db::get_settings(), QDate(2026, 12, 10)),
              (std::vector<Obstacle>{{Weight::serious, "交付配置「甲」转码失败 1 集：第 2 集"},
                                     {Weight::serious, "交付配置「甲」未处理完成 1 集：第 4 集"},
                                     {Weight::serious, "交付配置「甲」质检不通过 1 集：第 3 集"},
                                     {Weight::serious, "交付配置「已删」已不存在"}}));
    // Its file gone, a delivered one is missing as the master's would be.
    QFile::remove(folder.filePath("1.mp4"));
    const auto facts = pipeline::publish_facts(*db::get_project(id), db::get_settings(), QDate(2026, 12, 10));
    ASSERT_EQ(facts.profiles.size(), 2u);
    ASSERT_EQ(facts.profiles[0].episodes.size(), 4u);
    EXPECT_FALSE(facts.profiles[0].episodes[0].output_present);
    EXPECT_TRUE(facts.profiles[0].episodes[2].output_present);
}

TEST_F(Profiles, TheCliManagesProfilesAndAProjectsChoice) {
    auto ok = [&](const QStringList& args) {
        const auto run = run_cli(dir(), QStringList{"--json"} + args);
        EXPECT_EQ(run.code, 0) << args.join(' ').toStdString() << ": " << run.err.toStdString();
        return nlohmann::json::parse(run.out.toStdString().empty() ? "null" : run.out.toStdString());
    };
    const auto listed = ok({"profile", "list"});
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0]["name"], "TikTok");
    EXPECT_EQ(listed[0]["id"], 0);
    EXPECT_EQ(listed[0]["output_spec"], "720x1280");

    EXPECT_GT(ok({"profile", "add", "--name", "小红书", "--from", "tiktok", "--fps", "25"})["id"], 0);
    const auto shown = ok({"profile", "show", "小红书"});
    EXPECT_EQ(shown["fps_limit"], "25");
    EXPECT_EQ(shown["bitrate"], "2000k"); // from TikTok
    EXPECT_EQ(ok({"profile", "edit", "小红书", "--crf", "", "--subtitle-formats", "srt,vtt"})["crf"],
              nullptr);

    const auto duplicate = run_cli(dir(), {"profile", "add", "--name", "YOUTUBE"});
    EXPECT_EQ(duplicate.code, 1);
    EXPECT_TRUE(duplicate.err.contains("已有名为「YouTube」的交付配置")) << duplicate.err.toStdString();
    EXPECT_EQ(run_cli(dir(), {"profile", "edit", "TikTok", "--fps", "24"}).code, 1);
    EXPECT_EQ(run_cli(dir(), {"profile", "add", "--name", "坏", "--size", "7x7"}).code, 1);

    // An unknown profile refuses the project and creates nothing.
    QDir().mkpath(path("素材"));
    test::write_file(path("素材/第1集.mp4"), "video");
    const auto refused =
        run_cli(dir(), {"project", "create", "--name", "剧", "--source", path("素材"), "--profile", "抖音"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.contains("没有名为「抖音」的交付配置")) << refused.err.toStdString();
    EXPECT_TRUE(db::list_projects().empty());

    const qint64 id = ok({"project", "create", "--name", "剧", "--source", path("素材"), "--profile",
                          "小红书", "--profile", "小程序"})["id"];
    EXPECT_EQ(db::project_profiles(id), (QStringList{"小红书", "小程序"}));
    auto variants = ok({"project", "show", QString::number(id)})["variants"];
    ASSERT_EQ(variants.size(), 2u);
    EXPECT_EQ(variants[0]["profile"], "小红书");
    EXPECT_EQ(variants[0]["complete"], true); // nothing delivered yet, nothing missing either

    const auto delete_used = run_cli(dir(), {"profile", "delete", "小红书"});
    EXPECT_EQ(delete_used.code, 1);
    EXPECT_TRUE(delete_used.err.contains("已被 1 个项目选用")) << delete_used.err.toStdString();
    ok({"project", "edit", QString::number(id), "--profile", "YouTube"});
    EXPECT_EQ(db::project_profiles(id), QStringList{"YouTube"});
    ok({"project", "edit", QString::number(id), "--no-profile"});
    EXPECT_TRUE(db::project_profiles(id).isEmpty());
    EXPECT_EQ(ok({"profile", "delete", "小红书"}).size(), 3u);

    // A project per series folder, each delivering under the profiles given.
    for (const QString series : {"甲", "乙"}) {
        QDir().mkpath(path("父/" + series));
        test::write_file(path("父/" + series + "/第1集.mp4"), "video");
    }
    const auto each = ok({"project", "create", "--each-subfolder", path("父"), "--profile", "YouTube"});
    ASSERT_EQ(each["created"].size(), 2u);
    for (const auto& made : each["created"])
        EXPECT_EQ(db::project_profiles(made["id"].get<qint64>()), QStringList{"YouTube"});
    EXPECT_EQ(run_cli(dir(), {"project", "create", "--each-subfolder", path("父"), "--profile", "抖音"}).code,
              1);
    const auto text = run_cli(dir(), {"profile", "list"});
    EXPECT_TRUE(text.out.contains("内置")) << text.out.toStdString();
}

TEST(VariantState, WhatIsMissingUnderAProfile) {
    QTemporaryDir temp;
    const QString folder = rules::variant_folder(temp.path(), "甲");
    QDir().mkpath(folder);
    test::write_file(QDir(folder).filePath("1.mp4"), "v");
    const db::Profile profile = typed("甲", "64x112");
    const QString signature = rules::profile_signature(profile);
    std::vector<db::Episode> rows(4);
    for (int i = 0; i < 4; ++i) {
        rows[size_t(i)].idx = i + 1;
        rows[size_t(i)].status = i < 3 ? status::Episode::done : status::Episode::pending;
    }
    auto made = [&](qint64 idx, status::Episode s, const QString& name, const QString& with) {
        db::VariantEpisode v;
        v.profile = "甲";
        v.idx = idx;
        v.status = s;
        v.out_name = name;
        v.made_with = with;
        return v;
    };
    const std::vector<db::VariantEpisode> variants = {
        made(1, status::Episode::done, "1.mp4", signature),   // delivered
        made(2, status::Episode::done, "2.mp4", signature),   // its file is gone
        made(3, status::Episode::done, "1.mp4", "old"),       // made before an edit
        made(4, status::Episode::failed, "4.mp4", signature), // failed
    };
    const auto states = rules::variant_states(temp.path(), {"甲", "乙"}, {profile}, rows, variants);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].delivered, 1);
    EXPECT_EQ(states[0].episodes, 3);
    EXPECT_EQ(states[0].missing, (std::vector<qint64>{2, 3}));
    EXPECT_EQ(states[0].failed, (std::vector<qint64>{4}));
    EXPECT_EQ(rules::variant_state_text(states[0]), "甲：已交付 1/3 集 · 失败 1 集（第 4 集） · 待生成 2 集");
    EXPECT_FALSE(states[1].known);
    EXPECT_FALSE(states[1].complete());
    EXPECT_TRUE(rules::variant_publish_refusal(states));
}

} // namespace
