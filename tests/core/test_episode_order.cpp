// Episodes in the order their names count them, gaps and doubles told before processing, a
// folder's odd entries left out with a note, the ceilings the platforms put on files read as
// typed, and a project that already has numbers keeping them when more files arrive.

#include "app/db/projects.h"
#include "app/db/settings.h"
#include "app/pipeline/processing.h"
#include "app/rules/episode_files.h"
#include "app/rules/episode_numbers.h"
#include "app/rules/media_limits.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Checks the path from file names to episode numbers: names are sorted by the number read from
// them, gaps and doubles are reported as text, and a folder scan separates usable files from
// skipped ones and feeds both into its notes. The parsing of bitrate and frame rate ceilings is
// checked beside it. The last test runs process_project on a stored project with real clips, where
// existing numbers must hold while later files are appended in name order.
QStringList sorted(QStringList names) {
    rules::sort_episode_names(names);
    return names;
}

TEST(EpisodeOrder, NamesCountAsTheirNumbers) {
    struct Case {
        const char* what;
        QStringList expected; // in order
    };
    // Sorting by code point alone would put 第10集 before 第2集. The number decides first, whether
    // written in ASCII, full-width or Chinese digits, and padding does not count: 第01集 and 第1集 are
    // both 1. Only then does the code point decide, and 0 comes before 1, so 第01集 goes first. In
    // "2024新剧 第2集" the marked 2 counts, not the 2024.
    const std::vector<Case> cases = {
        {"arabic", {"第1集.mp4", "第2集.mp4", "第9集.mp4", "第10集.mp4", "第11集.mp4", "第100集.mp4"}},
        {"latin markers", {"ep1.mp4", "ep2.mp4", "ep9.mp4", "ep10.mp4", "EP11.mp4"}},
        {"chinese numerals",
         {"第一集.mp4", "第二集.mp4", "第九集.mp4", "第十集.mp4", "第十二集.mp4", "第二十集.mp4",
          "第一百零五集.mp4"}},
        {"full-width digits", {"第１集.mp4", "第2集.mp4", "第１０集.mp4"}},
        {"mixed padding", {"第01集.mp4", "第2集.mp4", "第003集.mp4", "第10集.mp4"}},
        {"same number: code point breaks the tie", {"第01集.mp4", "第1集.mp4", "第1集.mp4.mkv"}},
        {"names without numbers", {"a.mp4", "b.mp4", "花絮.mp4"}},
        {"series name with a number", {"2024新剧 第2集.mp4", "2024新剧 第10集.mp4"}},
    };
    // The fixed seed gives the same shuffles on each run with the same library, so a failure can
    // be repeated.
    std::mt19937 shuffle_with(7);
    for (const Case& c : cases) {
        QStringList shuffled = c.expected;
        std::shuffle(shuffled.begin(), shuffled.end(), shuffle_with);
        EXPECT_EQ(sorted(shuffled), c.expected) << c.what;
        // A second, opposite starting order shows up a result that depends on the input, as it
        // would if two different names compared equal and kept their incoming places.
        std::reverse(shuffled.begin(), shuffled.end());
        EXPECT_EQ(sorted(shuffled), c.expected) << c.what << " (reversed)";
    }
    // A total order: different names never compare equal.
    EXPECT_NE(rules::compare_episode_names("第01集.mp4", "第1集.mp4"), 0);
    EXPECT_EQ(rules::compare_episode_names("第1集.mp4", "第1集.mp4"), 0);
}

TEST(EpisodeOrder, NumbersTheNamesCarry) {
    // Figures that belong to the video format are passed over: "剧名_1080p_05" gives 5, "x264 第3话"
    // gives 3, and "1080p" alone gives no number at all.
    const std::vector<std::pair<QString, std::optional<qint64>>> cases = {
        {"第12集.mp4", 12},          {"第十二集.mp4", 12},  {"第一百零五集.mp4", 105},
        {"第１２集.mp4", 12},        {"EP07.mp4", 7},       {"E3.mkv", 3},
        {"剧名_1080p_05.mp4", 5},    {"x264 第3话.mp4", 3}, {"花絮.mp4", std::nullopt},
        {"1080p.mp4", std::nullopt},
    };
    for (const auto& [name, number] : cases)
        EXPECT_EQ(rules::episode_number(name), number) << name.toStdString();
    // A leading 十 stands for 10 without a 一 before it, 零 fills an empty place (100 + 5 = 105) and
    // 两 counts as 2. Zero is a valid result, so callers must test for a value and not for a number
    // above 0.
    const std::vector<std::pair<QString, std::optional<qint64>>> numerals = {
        {"十", 10},     {"十二", 12}, {"二十", 20},         {"一百零五", 105},
        {"两千", 2000}, {"零", 0},    {"集", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [text, number] : numerals)
        EXPECT_EQ(rules::chinese_numeral(text), number) << text.toStdString();
}

TEST(Numbering, GapsAndDoublesAreTold) {
    QStringList names;
    for (int k = 1; k <= 40; ++k)
        if (k != 23 && k != 31)
            names << QStringLiteral("第%1集.mp4").arg(k);
    names << "第05集.mkv"
          << "花絮.mp4";
    const rules::Numbering numbering = rules::check_numbering(names);
    EXPECT_EQ(numbering.missing, (std::vector<qint64>{23, 31}));
    ASSERT_EQ(numbering.doubled.size(), 1u);
    EXPECT_EQ(numbering.doubled[0].number, 5);
    EXPECT_EQ(numbering.doubled[0].files, 2);
    EXPECT_EQ(numbering.unnumbered, QStringList{"花絮.mp4"});
    EXPECT_EQ(rules::numbering_text(numbering), "缺少第 23、31 集；第 5 集有 2 个文件；未识别集数：花絮.mp4");

    // Fine, or too few numbers to say anything: no text at all.
    EXPECT_EQ(rules::numbering_text(rules::check_numbering({"第1集.mp4", "第2集.mp4"})), "");
    EXPECT_EQ(rules::numbering_text(rules::check_numbering({"第7集.mp4", "花絮.mp4"})), "");
    // A long list names the first few.
    const QString many = rules::numbering_text(rules::check_numbering({"第1集.mp4", "第80集.mp4"}), 3);
    EXPECT_TRUE(many.startsWith("缺少第 2、3、4 等 78 集")) << many.toStdString();
}

TEST(FolderScan, OnlyPlainVisibleVideoFilesAreEpisodes) {
    QTemporaryDir dir;
    test::write_file(dir.filePath("第1集.mp4"), "x");
    test::write_file(dir.filePath("第3集.mp4"), "x");
    // Our own temporary file and other hidden files, a FIFO, a folder and a socket named like videos.
    test::write_file(dir.filePath(".vantorel-0123456789abcdef-0123456789abcdef.part.mp4"), "x");
    test::write_file(dir.filePath("._第1集.mp4"), "x");
    ASSERT_EQ(mkfifo(QFile::encodeName(dir.filePath("第2集.mp4")).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkpath("第4集.mp4"));
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socket_path = QFile::encodeName(dir.filePath("第5集.mp4"));
    ASSERT_LT(size_t(socket_path.size()), sizeof(address.sun_path));
    std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

    const rules::FolderScan scan = rules::scan_folder(dir.path());
    close(sock);
    QStringList names;
    for (const QString& file : scan.files)
        names << QFileInfo(file).fileName();
    EXPECT_EQ(names, (QStringList{"第1集.mp4", "第3集.mp4"}));
    EXPECT_EQ(scan.skipped, (QStringList{"第2集.mp4", "第4集.mp4", "第5集.mp4"}));
    const QString notes = rules::scan_notes(names, scan.skipped);
    EXPECT_TRUE(notes.contains("缺少第 2 集")) << notes.toStdString();
    EXPECT_TRUE(notes.contains("第2集.mp4")) << notes.toStdString();
}

TEST(MediaLimits, CeilingsAsTyped) {
    // Values are in kbit/s. A bare number is already in that unit and M multiplies by 1000, so
    // 2.5M gives 2500. Case and outer spaces do not matter, and both "auto" and an empty text mean
    // no ceiling.
    const std::vector<std::pair<QString, std::optional<qint64>>> rates = {
        {"auto", std::nullopt}, {" AUTO ", std::nullopt}, {"", std::nullopt}, {"2000k", 2000},
        {"2.5M", 2500},         {"2000", 2000},           {"800 kbps", 800},  {"100M", 100000},
    };
    for (const auto& [text, kbps] : rates) {
        const auto parsed = rules::parse_bitrate(text);
        // The parser returns either an optional number or a Refusal. This has to stop the test,
        // because std::get on the wrong alternative throws.
        ASSERT_TRUE(std::holds_alternative<std::optional<qint64>>(parsed)) << text.toStdString();
        EXPECT_EQ(std::get<std::optional<qint64>>(parsed), kbps) << text.toStdString();
    }
    // Well-formed values can be refused for their size as well: 50k is too low and 9999M too high,
    // while 100M above is still accepted.
    for (const QString text : {"abc", "0", "-5", "9999M", "2000x", "50k"})
        EXPECT_TRUE(std::holds_alternative<rules::Refusal>(rules::parse_bitrate(text))) << text.toStdString();

    EXPECT_EQ(std::get<std::optional<int>>(rules::parse_fps_limit("auto")), std::nullopt);
    EXPECT_EQ(std::get<std::optional<int>>(rules::parse_fps_limit(" 30 ")), 30);
    EXPECT_EQ(std::get<std::optional<int>>(rules::parse_fps_limit("120")), 120);
    // Only whole frame rates up to 120 pass: 121 is over the limit and 29.97 is refused, not
    // rounded.
    for (const QString text : {"abc", "0", "-5", "121", "29.97"})
        EXPECT_TRUE(std::holds_alternative<rules::Refusal>(rules::parse_fps_limit(text)))
            << text.toStdString();
    EXPECT_EQ(rules::bitrate_text("2.5M"), "2.5 Mbit/s");
    EXPECT_EQ(rules::fps_text("auto"), "保持源帧率（auto）");
}

// The temporary store holds the settings, the project and its episodes, and the source and output
// folders lie beside it.
class Renumbering : public test::TempStore {};

// A project made while the scan counted by code point keeps its numbers (nothing delivered is
// renumbered); files that arrive later are numbered after the last one, in their own order.
TEST_F(Renumbering, ExistingNumbersStayAndNewFilesFollow) {
    const QString source = path("src");
    ASSERT_TRUE(QDir().mkpath(source));
    for (const QString name : {"第1集.mp4", "第10集.mp4", "第2集.mp4"})
        test::make_clip(QDir(source).filePath(name), 0.5);
    // The CPU encoder makes the run independent of the machine's graphics hardware, and the tiny
    // output size keeps five real transcodes short.
    db::save_settings({{"hw_accel", "cpu"}, {"output_spec", "96x160"}, {"output_dir", path("out")}});
    const qint64 id = db::create_project("剧", source, "", 3);
    db::replace_episodes(id, {"第1集.mp4", "第10集.mp4", "第2集.mp4"}); // the old order
    // Created as 12 before 11, so that the expected 4 for 第11集 and 5 for 第12集 can only come from
    // their names.
    for (const QString name : {"第12集.mp4", "第11集.mp4"})
        test::make_clip(QDir(source).filePath(name), 0.5);

    // Has to scan the folder again, since the store knows only three of the five files. The
    // results are read straight after the call, so it must return only when the work is done.
    pipeline::process_project(id);
    QStringList order;
    for (const db::Episode& e : db::list_episodes(id)) {
        order << QStringLiteral("%1:%2").arg(e.idx).arg(e.src_name);
        EXPECT_EQ(e.status.stored().value_or(""), "done") << e.src_name.toStdString();
    }
    EXPECT_EQ(order,
              (QStringList{"1:第1集.mp4", "2:第10集.mp4", "3:第2集.mp4", "4:第11集.mp4", "5:第12集.mp4"}));
    // The project was created with a total of 3, which the run must raise to 5.
    EXPECT_EQ(db::get_project(id)->total_episodes.value(), 5);
    EXPECT_EQ(db::get_project(id)->status.stored().value(), "ready");
}

} // namespace
