// The subtitle reader's parts: the prepared models against the originals, the model files'
// checks, the CTC decoding, the second reader's acceptance rule, the band option, the outputs.

#include "app/ocr/frame_source.h"
#include "app/ocr/model_files.h"
#include "app/ocr/ocr.h"
#include "app/ocr/recognizer.h"
#include "app/ocr/vision_reader.h"
#include "app/rules/ocr_band.h"
#include "app/translate/srt.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

namespace {

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The check crops the preparation wrote (binary PPM, RGB).
cv::Mat read_ppm(const QString& path) {
    const QByteArray bytes = read_all(path);
    const QList<QByteArray> header = bytes.left(64).split('\n').front().split(' ');
    const int width = header.value(1).toInt(), height = header.value(2).toInt();
    const qsizetype start = bytes.indexOf('\n') + 1;
    cv::Mat rgb(height, width, CV_8UC3, const_cast<char*>(bytes.constData() + start));
    cv::Mat bgr(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const cv::Vec3b p = rgb.at<cv::Vec3b>(y, x);
            bgr.at<cv::Vec3b>(y, x) = {p[2], p[1], p[0]};
        }
    return bgr;
}

TEST(OcrModels, PreparedNetworksAgreeWithTheOriginalsOnRealCrops) {
    const ocr::ModelFiles& files = ocr::verified_models();
    const QString check = QDir(files.folder).filePath(QStringLiteral("check"));
    const auto reference =
        nlohmann::json::parse(read_all(QDir(check).filePath("reference.json")).toStdString());
    ASSERT_GE(reference.size(), 4u);
    ocr::Recognizer recognizer(files);
    ocr::Dictionary dictionary(files.keys_path());
    for (const auto& crop : reference) {
        const QString text = QString::fromStdString(crop["text"].get<std::string>());
        SCOPED_TRACE(text.toStdString());
        const cv::Mat picture = read_ppm(QDir(check).filePath(QString::fromStdString(crop["file"])));
        ASSERT_EQ(ocr::input_width_for(picture.size(), files.rec_widths), crop["width"].get<int>());
        const cv::Mat steps = recognizer.probabilities(picture);
        const auto classes = crop["classes"].get<std::vector<int>>();
        ASSERT_EQ(size_t(steps.rows), classes.size());
        for (int t = 0; t < steps.rows; ++t) {
            cv::Point best;
            cv::minMaxLoc(steps.row(t), nullptr, nullptr, nullptr, &best);
            ASSERT_EQ(best.x, classes[t]) << "step " << t;
        }
        EXPECT_EQ(ocr::ctc_decode(steps, dictionary).text, QString(text).remove(' '));
    }
}

class OcrModelFolder : public ::testing::Test {
protected:
    // A copy of the prepared folder (large networks linked, not copied).
    void copy_models() {
        const QString from = ocr::verified_models().folder;
        for (const QString& name : QDir(from).entryList(QDir::Files)) {
            const bool small = QFileInfo(QDir(from).filePath(name)).size() < 100000;
            const QString to = temp_.filePath(name);
            ASSERT_TRUE(small ? QFile::copy(QDir(from).filePath(name), to)
                              : QFile::link(QDir(from).filePath(name), to));
        }
    }
    QTemporaryDir temp_;
};

TEST_F(OcrModelFolder, MissingOrDamagedFileIsNamed) {
    copy_models();
    EXPECT_NO_THROW(ocr::verify_model_folder(temp_.path()));
    struct Case {
        const char* file;
        bool remove; // else damaged
        const char* says;
    };
    for (const Case c : {Case{"rec_640.onnx", true, "缺失"}, Case{"keys.txt", false, "已损坏"},
                         Case{"SHA256SUMS", true, "校验清单缺失"}}) {
        SCOPED_TRACE(c.file);
        const QString file = temp_.filePath(QString::fromLatin1(c.file));
        const QByteArray before = read_all(file);
        QFile::remove(file);
        if (!c.remove)
            test::write_file(file, before + "x");
        try {
            ocr::verify_model_folder(temp_.path());
            ADD_FAILURE() << "accepted";
        } catch (const ocr::OcrError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.says))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.file))) << e.message().toStdString();
        }
        QFile::remove(file);
        test::write_file(file, before);
    }
}

class OcrMissingModels : public test::TempStore {};

TEST_F(OcrMissingModels, ReadingRefusesBeforeDecoding) {
    QTemporaryDir empty;
    test::make_clip(path("a.mp4"), 1.0);
    ocr::Options options;
    options.models_dir = QDir(empty.path()).filePath("ocr");
    try {
        ocr::read_video(path("a.mp4"), options);
        ADD_FAILURE() << "read without models";
    } catch (const ocr::OcrError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("未找到 OCR 模型目录"))) << e.message().toStdString();
    }
}

TEST(OcrDecode, DropsBlanksAndRepeatsAndKeepsEachCharactersBestProbability) {
    const QString keys = QDir::temp().filePath("ocr_keys_test.txt");
    test::write_file(keys, "甲\n乙\n丙\n");
    const ocr::Dictionary dictionary(keys); // classes: blank, 甲, 乙, 丙, space
    ASSERT_EQ(dictionary.classes(), 5);
    // steps: 甲 甲 blank 甲 乙 space 丙
    const int best[] = {1, 1, 0, 1, 2, 4, 3};
    const float p[] = {0.6f, 0.9f, 0.8f, 0.7f, 0.5f, 0.95f, 0.99f};
    cv::Mat steps = cv::Mat::zeros(7, 5, CV_32F);
    for (int t = 0; t < 7; ++t)
        steps.at<float>(t, best[t]) = p[t];
    const ocr::LineReading reading = ocr::ctc_decode(steps, dictionary);
    EXPECT_EQ(reading.text, QStringLiteral("甲甲乙 丙"));
    ASSERT_EQ(reading.probabilities.size(), 5u);
    EXPECT_FLOAT_EQ(reading.probabilities[0], 0.9f);
    EXPECT_DOUBLE_EQ(reading.confidence(), double(0.5f));
    QFile::remove(keys);
}

TEST(OcrSecondReader, TakesOnlyPlausibleAnswers) {
    struct Case {
        const char* local;
        double confidence;
        const char* answer;
        bool mask;
        bool taken;
    };
    const Case cases[] = {
        {"我们明天早上八点出友", 0.4, "我们明天早上八点出发", true, true},   // one character fixed
        {"我们明天早上八点出友", 0.4, "我们明天早上八点出发", false, false}, // no text in the mask
        {"你好世界", 0.5, "", true, false},                                  // nothing
        {"你好世界", 0.5, "很抱歉，我无法识别这张图片中的文字，请提供更清晰的图片", true, false}, // too long
        {"你好世界啊呀", 0.5, "你好", true, false},   // far too short
        {"你好世界", 0.5, "明日再来", true, false},   // shares nothing
        {"口口口口", 0.1, "明日再来", true, true},    // a hopeless local reading need not agree
        {"你好世界", 0.5, "你好\n世界", true, false}, // not one line
        {"", 0.0, "你好", true, true},                // the mask saw text the model could not read
    };
    for (const Case& c : cases)
        EXPECT_EQ(ocr::accept_second_reading(QString::fromUtf8(c.local), c.confidence,
                                             QString::fromUtf8(c.answer), c.mask),
                  c.taken)
            << c.local << " → " << c.answer;
}

TEST(OcrBand, ParsesPercentRange) {
    const auto band = ocr::parse_band(QStringLiteral("70-90"));
    ASSERT_TRUE(band);
    EXPECT_DOUBLE_EQ(band->top, 0.7);
    EXPECT_DOUBLE_EQ(band->bottom, 0.9);
    EXPECT_TRUE(ocr::parse_band(QStringLiteral(" 62.5 - 80 ")));
    for (const char* bad : {"", "90-70", "70", "70-101", "-5-20", "a-b", "70-70.5"})
        EXPECT_FALSE(ocr::parse_band(QString::fromLatin1(bad))) << bad;
}

TEST(OcrBand, TheProjectsBandIsStoredInItsShortestForm) {
    struct Case {
        const char* typed;
        const char* stored; // nullptr: refused
    };
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {"70-90", "70-90"},
        {" 70 - 90 ", "70-90"},
        {"70.0-90.50", "70-90.5"},
        {"７０－９０", "70-90"},
        {"0-100", "0-100"},
        {"70~90", "70-90"},
        {"70-90%", "70-90"},
        {"90-70", nullptr},
        {"70-70.5", nullptr},
        {"70-101", nullptr},
        {"-5-20", nullptr},
        {"70", nullptr},
        {"上半部", nullptr},
        {"1.2.3-50", nullptr},
    };
    for (const Case& c : cases) {
        const auto checked = rules::check_ocr_band(QString::fromUtf8(c.typed));
        if (!c.stored) {
            ASSERT_TRUE(std::holds_alternative<rules::Refusal>(checked)) << c.typed;
            EXPECT_EQ(std::get<rules::Refusal>(checked).title, "字幕区域无效");
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<QString>(checked)) << c.typed;
        EXPECT_EQ(std::get<QString>(checked), QString::fromUtf8(c.stored)) << c.typed;
        // What is stored reads back as the same band.
        if (*c.stored) {
            EXPECT_TRUE(ocr::parse_band(std::get<QString>(checked)));
        }
    }
}

TEST(OcrSecondReader, TheVisionAnswersLineAndTheSettingsItNeeds) {
    struct Case {
        const char* answer;
        const char* line;
    };
    const Case cases[] = {
        {"你好，世界", "你好，世界"},
        {"  「你好，世界」\n", "你好，世界"},
        {"\"你好\"", "你好"},
        {"字幕：你好，世界", "你好，世界"},
        {"Text: OK，就这么定了", "OK，就这么定了"},
        {"\n\n第一行\n第二行", "第一行"},
        {"“”", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ocr::answer_line(QString::fromUtf8(c.answer)), QString::fromUtf8(c.line)) << c.answer;

    db::Settings settings;
    EXPECT_FALSE(ocr::vision_model(settings).wanted);
    settings.set("vision_model_id", " vl-reader ");
    EXPECT_TRUE(ocr::vision_model(settings).wanted);
    EXPECT_EQ(ocr::vision_model(settings).problem, "未填写「模型 API 地址」或「API Key」");
    settings.set("model_api_base", "https://api.example.com/v1");
    settings.set("model_api_key", "sk-1234");
    const ocr::VisionModel vision = ocr::vision_model(settings);
    EXPECT_EQ(vision.problem, "");
    EXPECT_EQ(vision.model, "vl-reader");
    EXPECT_EQ(vision.service.key, "sk-1234");
}

TEST(OcrBand, CutKeepsFewFramesAndScalesOnlyThose) {
    struct Case {
        int width, height;
        double fps, rate;
        const char* filters;
    };
    const ocr::Band band{0.7, 0.9};
    for (const Case c : {Case{1080, 1920, 25, 12.5, "crop=1080:384:0:1344,fps=12.5,scale=720:256:flags=area"},
                         Case{1080, 1920, 60, 12.5, "crop=1080:384:0:1344,fps=12.5,scale=720:256:flags=area"},
                         Case{640, 360, 10, 10, "crop=640:74:0:250,fps=10"},
                         Case{640, 360, 2, 5, "crop=640:74:0:250,fps=5"}}) {
        SCOPED_TRACE(c.filters);
        const ocr::BandCut cut = ocr::band_cut(band, c.width, c.height, c.fps);
        EXPECT_EQ(cut.filters, QString::fromLatin1(c.filters));
        EXPECT_DOUBLE_EQ(cut.rate, c.rate);
        EXPECT_EQ(cut.frame_bytes(), qsizetype(cut.width) * cut.height * 3);
    }
}

TEST(OcrCues, WithinACutDelivery) {
    ocr::Result result;
    result.duration = 10.0;
    const auto cue = [](double start, double end, const char* text) {
        return ocr::Cue{start, end, {QString::fromUtf8(text)}, 0.9, ocr::Reader::local};
    };
    result.cues = {cue(0.2, 0.9, "片头"), cue(0.8, 2.0, "跨过片头"), cue(3.0, 4.0, "中间"),
                   cue(7.5, 9.0, "跨过片尾"), cue(8.6, 9.5, "片尾")};
    // The delivery: from 1 s on for 7.5 s.
    const ocr::Result delivered = ocr::within(result, 1.0, 7.5);
    ASSERT_EQ(delivered.cues.size(), 3u);
    EXPECT_DOUBLE_EQ(delivered.cues[0].start, 0.0);
    EXPECT_DOUBLE_EQ(delivered.cues[0].end, 1.0);
    EXPECT_DOUBLE_EQ(delivered.cues[1].start, 2.0);
    EXPECT_DOUBLE_EQ(delivered.cues[2].start, 6.5);
    EXPECT_DOUBLE_EQ(delivered.cues[2].end, 7.5);
    EXPECT_DOUBLE_EQ(delivered.duration, 7.5);
    // Without a tail cut the end stays open.
    EXPECT_EQ(ocr::within(result, 0.0, 0.0).cues.size(), 5u);
}

TEST(OcrOutputs, WritesPlainSrtAndSideFile) {
    QTemporaryDir dir;
    ocr::Result result;
    result.cues = {
        {0.52, 2.3, {QStringLiteral("你好")}, 0.96, ocr::Reader::local},
        {3661.001, 3662.5, {QStringLiteral("第一行"), QStringLiteral("第二行")}, 0.41, ocr::Reader::second}};
    const ocr::Written written = ocr::write_outputs(result, dir.path(), QStringLiteral("第1集"));
    EXPECT_EQ(written.srt, dir.filePath(QStringLiteral("第1集.srt")));
    const QString srt = QString::fromUtf8(read_all(written.srt));
    EXPECT_EQ(srt, QStringLiteral("1\n00:00:00,520 --> 00:00:02,300\n你好\n\n"
                                  "2\n01:01:01,001 --> 01:01:02,500\n第一行\n第二行\n\n"));
    const auto parsed = translate::srt::parse(srt);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->cues.size(), 2u);
    const auto side = nlohmann::json::parse(read_all(written.json).toStdString());
    ASSERT_EQ(side["cues"].size(), 2u);
    EXPECT_EQ(side["cues"][1]["reader"], "second");
    EXPECT_DOUBLE_EQ(side["cues"][1]["confidence"].get<double>(), 0.41);
    EXPECT_EQ(side["cues"][1]["lines"][1], "第二行");
}

} // namespace
