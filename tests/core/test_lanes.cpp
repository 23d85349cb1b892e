// Several episodes of one project at once: the processor budget, the pool's lanes with a processor
// count handed in, a pause and a failure with episodes in flight, a hardware encoder's sessions,
// and what the project's stage and progress say meanwhile.

#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/life/stages.h"
#include "app/life/transitions.h"
#include "app/media/probe.h"
#include "app/media/tool_run.h"
#include "app/pipeline/encode.h"
#include "app/pipeline/episode_lanes.h"
#include "app/pipeline/lane_progress.h"
#include "app/pipeline/lanes.h"
#include "app/pipeline/processing.h"
#include "app/pipeline/steps/episode_step.h"
#include "app/pipeline/work_queue.h"
#include "app/qc/measure.h"
#include "tests/support/media.h"
#include "tests/support/qt_printers.h"
#include "tests/support/temp_store.h"

#include <QDir>
#include <QFile>
#include <mutex>
#include <optional>
#include <vector>

using test::FakeFfmpeg;
using test::wait_until;

namespace {

TEST(LanePolicy, TheBudgetIsWhatEveryWorkerBusyWouldUse) {
    struct Case {
        db::Settings settings;
        int processors;
        int budget;
        int threads;
        std::optional<int> lane_threads;
    };
    const Case cases[] = {
        {{}, 8, 4, 2, std::nullopt},                                  // two workers of two threads
        {{{"concurrency", "3"}}, 15, 9, 3, std::nullopt},             // three of three
        {{}, 2, 2, 1, std::nullopt},                                  // a small machine: two of one
        {{{"perf_mode", "quiet"}}, 15, 2, 1, std::nullopt},           // one thread each
        {{{"perf_mode", "turbo"}}, 15, 15, 3, 3},                     // every processor, three a lane
        {{{"perf_mode", "turbo"}}, 8, 8, 2, 2},                       // two a lane on a smaller one
        {{{"cpu_budget", "6"}}, 15, 6, 3, std::nullopt},              // as the operator says
        {{{"perf_mode", "turbo"}, {"cpu_budget", "4"}}, 15, 4, 3, 3}, // turbo within a budget
    };
    for (const Case& c : cases) {
        const pipeline::LanePolicy policy = pipeline::lane_policy(c.settings, c.processors);
        const std::string seen =
            c.settings.keys().join(',').toStdString() + " on " + std::to_string(c.processors);
        EXPECT_EQ(policy.budget, c.budget) << seen;
        EXPECT_EQ(policy.threads, c.threads) << seen;
        EXPECT_EQ(policy.lane_threads, c.lane_threads) << seen;
    }
    for (const QString bad : {"0", "-2", "many", "1.5"})
        EXPECT_THROW(pipeline::lane_policy({{"cpu_budget", bad}}, 8), pipeline::ProcessingError)
            << bad.toStdString();
}

TEST(LanePolicy, ALoneProjectWidensUpToTheBudget) {
    pipeline::SoloLanes lanes(pipeline::lane_policy({}, 8)); // budget 4, two threads an episode
    EXPECT_TRUE(lanes.could_widen());
    EXPECT_TRUE(lanes.widen());
    EXPECT_FALSE(lanes.widen());
    lanes.release();
    EXPECT_TRUE(lanes.widen());
}

TEST(LanePolicy, AnEpisodeCostsAnEncoderForTheMasterAndOneForEachProfile) {
    // Balanced on 8 processors: two threads an encoder, within a budget of twelve.
    const pipeline::LanePolicy policy = pipeline::lane_policy({{"cpu_budget", "12"}}, 8);
    struct Case {
        qsizetype profiles;
        int cost;
        int beside; // episodes that may run beside the first
    };
    for (const Case c : {Case{0, 2, 5}, Case{1, 4, 2}, Case{2, 6, 1}, Case{5, 12, 0}, Case{7, 16, 0}}) {
        pipeline::SoloLanes lanes(pipeline::with_profiles(policy, c.profiles));
        EXPECT_EQ(lanes.policy().cost(), c.cost) << c.profiles;
        int beside = 0;
        while (lanes.widen())
            ++beside;
        EXPECT_EQ(beside, c.beside) << c.profiles;
        EXPECT_EQ(lanes.policy().lane_threads, policy.lane_threads) << "each encoder keeps its threads";
    }
}

// The threads each episode's command is made with, as the lanes give them while the run goes.
std::vector<std::optional<int>> threads_seen(size_t episodes, pipeline::Lanes& lanes) {
    const pipeline::EpisodeSteps steps;
    std::vector<std::optional<int>> seen(episodes);
    pipeline::EpisodeLanes* running = nullptr;
    std::mutex lock;
    pipeline::EpisodeLanes run(
        episodes, &lanes, steps,
        [&](size_t k, pipeline::PendingPreparation&) {
            std::lock_guard guard(lock);
            seen[k] = running->lane_threads();
            return false;
        },
        [](size_t, pipeline::PendingPreparation&) { return false; }, [] { return 64; });
    running = &run;
    EXPECT_TRUE(run.run());
    return seen;
}

TEST(LanePolicy, TheOneEpisodeOfATurboProjectAloneGetsTheEncodersChoice) {
    const pipeline::LanePolicy turbo = pipeline::lane_policy({{"perf_mode", "turbo"}}, 15);
    pipeline::SoloLanes alone(turbo);
    EXPECT_EQ(threads_seen(1, alone), std::vector<std::optional<int>>{std::nullopt});
    // With more, every episode may have others beside it: each takes a lane's threads.
    pipeline::SoloLanes more(turbo);
    for (const std::optional<int>& threads : threads_seen(4, more))
        EXPECT_EQ(threads, 3);
}

TEST(LaneStage, SeveralEpisodesAreNamedTogether) {
    EXPECT_EQ(life::stage::transcoding(std::vector<qint64>{3, 4}, 8, 40), "第 3、4/8 集 · 转码中 40%");
    EXPECT_EQ(life::stage::transcoding(std::vector<qint64>{5}, 8, 7), "第 5/8 集 · 转码中 7%");
}

// Commands of episodes beside others, and complex graphs on the encode's threads.
class LaneCommands : public test::TempStore {};

TEST_F(LaneCommands, ThreadsFollowTheRunAndTheMode) {
    const QString mark = path("mark.png");
    test::write_file(mark, "png");
    const db::Settings watermark{{"hw_accel", "cpu"}, {"watermark_enabled", "1"}, {"watermark_path", mark}};
    auto with = [&](db::Settings extra) {
        db::Settings s = watermark;
        for (const auto& [key, value] : extra)
            s.set(key, value);
        return s;
    };
    auto after = [](const QStringList& args, const QString& option) {
        const qsizetype at = args.indexOf(option);
        return at < 0 ? QString() : args.value(at + 1);
    };
    const auto quiet = pipeline::build_cmd("/s.mp4", "/o.mp4", with({{"perf_mode", "quiet"}}), 10.0);
    EXPECT_EQ(after(quiet.args, "-filter_complex_threads"), "1");
    EXPECT_EQ(after(quiet.args, "-threads"), "1");
    const auto turbo = pipeline::build_cmd("/s.mp4", "/o.mp4", with({{"perf_mode", "turbo"}}), 10.0);
    EXPECT_FALSE(turbo.args.contains("-filter_complex_threads")); // the encoder chooses; so do the filters
    EXPECT_FALSE(turbo.args.contains("-threads"));
    const auto beside = pipeline::build_cmd("/s.mp4", "/o.mp4", with({{"perf_mode", "turbo"}}), 10.0, {},
                                            std::nullopt, std::nullopt, 2);
    EXPECT_EQ(after(beside.args, "-threads"), "2");
    EXPECT_EQ(after(beside.args, "-filter_complex_threads"), "2");
    // A simple graph has no complex threads to set.
    const auto plain = pipeline::build_cmd("/s.mp4", "/o.mp4", {{"hw_accel", "cpu"}}, 10.0);
    EXPECT_FALSE(plain.args.contains("-filter_complex_threads"));
    // The delivery check's branches make a complex graph too.
    const auto analysed = pipeline::with_analysis(plain, true);
    EXPECT_EQ(after(analysed.args, "-filter_complex_threads"), after(plain.args, "-threads"));
}

TEST_F(LaneCommands, TheChecksOwnPassRunsOnTheThreadsItIsGiven) {
    test::make_clip(path("made.mp4"));
    FakeFfmpeg fake(""); // hands every call to the real FFmpeg, logging it
    const qc::Measurement measured = qc::measure_file(path("made.mp4"), {}, std::nullopt, 1);
    EXPECT_TRUE(measured.ok()) << measured.problem.toStdString();
    EXPECT_EQ(fake.count_calls("-filter_complex_threads 1 -filter_complex"), 1);
}

class Lanes : public test::TempStore {
protected:
    void SetUp() override {
        TempStore::SetUp();
        db::save_settings({{"hw_accel", "cpu"}, {"output_spec", "64x64"}, {"concurrency", "2"}});
        pipeline::work_queue().set_processors(8); // balanced: two threads an episode, a budget of four
        test::make_clip(path("clip.mp4"));
    }
    void TearDown() override {
        pipeline::stop_all();
        EXPECT_TRUE(pipeline::wait_idle(std::chrono::seconds(30)));
        pipeline::work_queue().set_processors(0);
        pipeline::set_encoder_device_check({});
        pipeline::forget_hw_encoder();
    }
    qint64 project(const QString& name, int episodes) {
        const QString folder = path("src-" + name);
        QDir().mkpath(folder);
        for (int i = 1; i <= episodes; ++i)
            QFile::copy(path("clip.mp4"), QDir(folder).filePath(QStringLiteral("%1.mp4").arg(i)));
        return db::create_project(name, folder, "", episodes);
    }
    std::vector<QString> statuses(qint64 id) const {
        std::vector<QString> out;
        for (const auto& e : db::list_episodes(id))
            out.push_back(e.status.stored().value_or(""));
        return out;
    }
    int running(qint64 id) const {
        int n = 0;
        for (const auto& status : statuses(id))
            n += status == "run";
        return n;
    }
    QString status(qint64 id) const { return db::get_project(id)->status.stored().value_or(""); }
};

TEST_F(Lanes, ALoneProjectRunsTwoAtATimeAndTwoProjectsOneEach) {
    FakeFfmpeg fake("block");
    const qint64 id = project("A", 8);
    pipeline::enqueue_project(id);
    ASSERT_TRUE(fake.wait_started(2));
    ASSERT_TRUE(wait_until([&] { return running(id) == 2; }));
    // Both shares of the budget are in use: no third episode can start.
    EXPECT_FALSE(pipeline::work_queue().could_widen_lane(2));
    // The stage follows the second start at the next progress line.
    EXPECT_TRUE(wait_until([&] {
        return db::get_project(id)->current_stage->startsWith("第 1、2/8 集 · 转码中");
    })) << db::get_project(id)->current_stage->toStdString();
    fake.release();
    ASSERT_TRUE(wait_until([&] { return status(id) == "ready"; }, std::chrono::seconds(60)));
    EXPECT_EQ(statuses(id), std::vector<QString>(8, "done"));
    EXPECT_EQ(db::get_project(id)->done_episodes.value_or(0), 8);

    // Two projects on two workers: each runs one episode at a time, as the pool always did.
    FakeFfmpeg blocked("block");
    const qint64 b = project("B", 3);
    const qint64 c = project("C", 3);
    pipeline::enqueue_project(b);
    pipeline::enqueue_project(c);
    ASSERT_TRUE(blocked.wait_started(2));
    ASSERT_TRUE(wait_until([&] { return running(b) == 1 && running(c) == 1; }));
    EXPECT_FALSE(pipeline::work_queue().could_widen_lane(2));
    blocked.release();
    ASSERT_TRUE(
        wait_until([&] { return status(b) == "ready" && status(c) == "ready"; }, std::chrono::seconds(60)));
}

TEST_F(Lanes, APauseEndsEveryEpisodeInFlight) {
    FakeFfmpeg fake("block", "500000");
    const qint64 id = project("P", 4);
    pipeline::enqueue_project(id);
    ASSERT_TRUE(fake.wait_started(2));
    const QList<qint64> pids = fake.started_pids();
    pipeline::stop_project(id);
    ASSERT_TRUE(pipeline::wait_idle(std::chrono::seconds(30)));
    for (const qint64 pid : pids)
        EXPECT_TRUE(wait_until([&] { return !test::process_alive(pid); }));
    EXPECT_EQ(status(id), "queue");
    EXPECT_EQ(db::get_project(id)->current_stage.value_or(""), "已暂停");
    EXPECT_EQ(statuses(id), (std::vector<QString>{"pending", "pending", "pending", "pending"}));
    EXPECT_TRUE(QDir(QDir(db::get_settings()["output_dir"]).filePath("P"))
                    .entryList({"*.mp4"}, QDir::Files | QDir::Hidden)
                    .isEmpty());

    fake.set_mode("");
    pipeline::enqueue_project(id);
    ASSERT_TRUE(wait_until([&] { return status(id) == "ready"; }, std::chrono::seconds(60)));
    EXPECT_EQ(statuses(id), std::vector<QString>(4, "done"));
}

TEST_F(Lanes, AFailedEpisodeBesideARunningOneFailsAlone) {
    const qint64 id = project("F", 3);
    const QString source = db::get_project(id)->source_dir;
    // The first episode runs long enough for the broken second one to fail beside it.
    test::make_clip(QDir(source).filePath("1.mp4"), 3.0);
    test::write_file(QDir(source).filePath("2.mp4"), "not a video at all");
    pipeline::enqueue_project(id);
    ASSERT_TRUE(wait_until(
        [&] { return status(id) == "queue" && db::get_project(id)->done_episodes.value_or(0) == 3; },
        std::chrono::seconds(60)));
    EXPECT_EQ(statuses(id), (std::vector<QString>{"done", "failed", "done"}));
    EXPECT_EQ(db::get_project(id)->current_stage.value_or(""), "完成，1 集失败（第 2 集），可重试");

    QFile::remove(QDir(source).filePath("2.mp4"));
    QFile::copy(path("clip.mp4"), QDir(source).filePath("2.mp4"));
    pipeline::enqueue_project(id, /*only_failed=*/true);
    ASSERT_TRUE(wait_until([&] { return status(id) == "ready"; }, std::chrono::seconds(60)));
}

TEST_F(Lanes, AHardwareEncoderRunsNoMoreEpisodesThanItsSessions) {
    // A card with one session: a second transcode on it at the same time would fail and fall
    // back to the software encoder, which every episode's encoder would show.
    FakeFfmpeg fake("list_hw,nvenc_one");
    pipeline::set_encoder_device_check([](const QString& encoder) { return encoder == "h264_nvenc"; });
    db::save_settings({{"hw_accel", "auto"}});
    const qint64 id = project("H", 4);
    pipeline::enqueue_project(id);
    ASSERT_TRUE(wait_until([&] { return status(id) == "ready"; }, std::chrono::seconds(60)));
    EXPECT_EQ(pipeline::hw_sessions("h264_nvenc"), 1);
    for (const auto& episode : db::list_episodes(id))
        EXPECT_EQ(episode.encoder.value_or(""), "h264_nvenc") << episode.idx;

    // A card that takes them all: two at a time again.
    pipeline::forget_hw_encoder();
    FakeFfmpeg roomy("list_hw,nvenc_ok,block");
    const qint64 more = project("M", 4);
    pipeline::enqueue_project(more);
    ASSERT_TRUE(roomy.wait_started(2));
    EXPECT_EQ(pipeline::hw_sessions("h264_nvenc"), pipeline::MOST_HW_SESSIONS);
    roomy.release();
    ASSERT_TRUE(wait_until([&] { return status(more) == "ready"; }, std::chrono::seconds(60)));
}

// A clip of one colour with sound, `seconds` long.
void colour_clip(const QString& file, const QString& colour, double seconds) {
    const media::ToolRun made =
        media::run_tool(media::ffmpeg_bin(),
                        {"-v", "error", "-y", "-f", "lavfi", "-i",
                         QStringLiteral("color=c=%1:size=64x64:rate=25").arg(colour), "-f", "lavfi", "-i",
                         "sine=frequency=440", "-t", QString::number(seconds), "-c:v", "libx264", "-c:a",
                         "aac", "-shortest", file},
                        std::chrono::seconds(60));
    ASSERT_TRUE(made.ok()) << file.toStdString();
}

// The picture's mean colour as "r g b", each 0–255.
QByteArray mean_colour(const QString& image) {
    const media::ToolRun run = media::run_tool(
        media::ffmpeg_bin(),
        {"-v", "error", "-i", image, "-vf", "scale=1:1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
        std::chrono::seconds(30));
    return run.out;
}

TEST_F(Lanes, TheCoverIsTheFirstEpisodesWhicheverLaneIsReadyFirst) {
    // The first episode's preparation (its loudness measured over its whole length) takes longer
    // than the second's: the second's lane is ready first, yet the turns come in order.
    const qint64 id = project("C", 2);
    const QString source = db::get_project(id)->source_dir;
    colour_clip(QDir(source).filePath("1.mp4"), "red", 8.0);
    colour_clip(QDir(source).filePath("2.mp4"), "blue", 0.5);
    db::save_settings({{"cover_enabled", "1"}, {"loudness_normalize", "1"}});
    pipeline::enqueue_project(id);
    ASSERT_TRUE(wait_until([&] { return status(id) == "ready"; }, std::chrono::seconds(60)));
    const QByteArray colour =
        mean_colour(QDir(QDir(db::get_settings()["output_dir"]).filePath("C")).filePath("cover.jpg"));
    ASSERT_EQ(colour.size(), 3);
    EXPECT_GT(quint8(colour[0]), 200) << "the cover is not the first episode's red";
    EXPECT_LT(quint8(colour[2]), 60);
}

TEST_F(Lanes, ProgressCountsTheEpisodesInFlight) {
    const qint64 id = project("G", 8);
    QStringList names;
    for (int i = 1; i <= 8; ++i)
        names << QStringLiteral("%1.mp4").arg(i);
    db::replace_episodes(id, names);
    pipeline::LaneProgress progress(id, 8);
    progress.turn(3, true);
    progress.turn(4, true);
    EXPECT_EQ(db::get_project(id)->current_stage.value_or(""), "第 3、4/8 集 · 转码中 0%");
    progress.progress(3, 0.4);
    progress.progress(4, 0.6);
    EXPECT_EQ(db::get_project(id)->current_stage.value_or(""), "第 3、4/8 集 · 转码中 50%");
    EXPECT_DOUBLE_EQ(db::get_project(id)->progress.value_or(0), 37.5); // (2 + 0.4 + 0.6) / 8
    EXPECT_EQ(db::list_episodes(id)[3].stage.value_or(""), "转码中 60%");
    // The fourth ends before the third: it counts as done while the third goes on.
    progress.ended(4);
    progress.turn(5, true);
    progress.progress(3, 0.5);
    EXPECT_EQ(db::get_project(id)->current_stage.value_or(""), "第 3、5/8 集 · 转码中 25%");
    EXPECT_DOUBLE_EQ(db::get_project(id)->progress.value_or(0), 43.8); // (2 + 1 + 0.5) / 8, to one place
    // One in flight and nothing ended after it: the one-episode stage and formula.
    progress.ended(3);
    progress.ended(5);
    progress.turn(6, true);
    progress.progress(6, 0.5);
    EXPECT_EQ(db::get_project(id)->current_stage.value_or(""), "第 6/8 集 · 转码中 50%");
    EXPECT_DOUBLE_EQ(db::get_project(id)->progress.value_or(0), 68.8);
}

} // namespace
