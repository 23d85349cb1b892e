// What the settings page decides without widgets: its sections, the texts it builds from the
// settings, and the choices behind its drop-downs.

#include "native/pages/settings/settings_options.h"

#include <QtTest>

using namespace native::settings;

namespace {

// Sets only the fields these tests look at. is_default is a number used as a flag, with 1 marking
// the default company.
db::Company company(qint64 id, const QString& name, qint64 is_default = 0) {
    db::Company c;
    c.id = id;
    c.name = name;
    c.is_default = is_default;
    return c;
}

} // namespace

// The functions under test take plain values and return plain values, so the class needs no page,
// client or store and derives straight from QObject.
class TestSettingsOptions : public QObject {
    Q_OBJECT

private slots:
    void sections_in_navigation_order() {
        QStringList keys, titles, descs;
        for (const Section& s : sections()) {
            keys << s.key;
            titles << s.title;
            descs << s.desc;
        }
        // The comparison covers the order as well as the keys. The extra parentheses keep the
        // commas inside the braces from splitting the macro's arguments.
        QCOMPARE(keys, (QStringList{"basic", "service", "transcode", "rights", "docs", "system"}));
        QCOMPARE(titles, (QStringList{"基本设置", "模型与服务", "转码字幕与画面", "权利声明资料",
                                      "工程图与创作资料", "系统与关于"}));
        QCOMPARE(descs.mid(0, 5), (QStringList{"启动行为、默认目录与更新", "服务器、模型接口与翻译服务",
                                               "并发、编码、字幕、水印与裁切", "默认授权主体与发布校验",
                                               "交付资料署名与页脚"}));
        // Only the first five descriptions are fixed word for word; the last one just has to
        // exist.
        QVERIFY(!descs[5].isEmpty());
        QCOMPARE(section("rights")->title, QStringLiteral("权利声明资料"));
        // An unknown key gives a null pointer, so a caller with a key of uncertain origin has to
        // check before using the result.
        QCOMPARE(section("nope"), nullptr);
        QCOMPARE(FIRST_SECTION, QStringLiteral("basic"));
    }

    void texts() {
        QCOMPARE(version_text("3.0.1"), QStringLiteral("v3.0.1（原生 Windows 客户端）"));
        QCOMPARE(saved_hint("4"), QStringLiteral("已保存 · 4 路并发"));
    }

    void cover_order_line_data() {
        QTest::addColumn<QStringList>("models"); // cover_model, backup 1, 2, 3
        QTest::addColumn<QString>("order");
        QTest::newRow("all empty") << QStringList{"", "", "", ""} << "默认";
        // An empty main model still takes the first place, as "默认", while an empty backup is left
        // out together with its arrow: "", "", "b2", "" becomes "默认 → b2".
        QTest::newRow("second backup only") << QStringList{"", "", "b2", ""} << "默认 → b2";
        QTest::newRow("all") << QStringList{"img", "b1", "b2", "b3"} << "img → b1 → b2 → b3";
        QTest::newRow("gaps") << QStringList{"img", "", "", "b3"} << "img → b3";
    }
    void cover_order_line() {
        QFETCH(QStringList, models);
        QFETCH(QString, order);
        const db::Settings values{{"cover_model", models[0]},
                                  {"cover_backup_1", models[1]},
                                  {"cover_backup_2", models[2]},
                                  {"cover_backup_3", models[3]}};
        // The full name is needed because this test function has the same name and would hide the
        // one under test.
        QCOMPARE(native::settings::cover_order_line(values),
                 "尝试顺序：" + order + "；余额不足、鉴权失败、审核拒绝或网络超时时不自动换模型。");
    }

    void option_positions() {
        QCOMPARE(option_index(rules::SPEC, "720x1280"), 1);
        // Values must match exactly: the multiplication sign is not the letter x, so this text
        // finds nothing although it looks like the entry above.
        QCOMPARE(option_index(rules::SPEC, "720×1280"), -1);
        QCOMPARE(option_index(rules::SPEC, "128x224"), -1);
        QCOMPARE(option_index(rules::POS, "bl"), 3);
        QCOMPARE(option_index({}, "x"), -1);
    }

    void companies() {
        // The ids are out of order on purpose: the options must keep the list's order 3, 1, 2 and
        // not be sorted.
        const std::vector<db::Company> list = {company(3, "甲", 1), company(1, "乙"), company(2, "乙")};
        const rules::Choices choices = company_choices(list);
        // Three companies and the leading "未指定" entry with value "0", which is present even when
        // the list is empty.
        QCOMPARE(choices.size(), size_t(4));
        QCOMPARE(choices[0].label, QStringLiteral("未指定"));
        QCOMPARE(choices[0].value, QStringLiteral("0"));
        QCOMPARE(choices[1].value, QStringLiteral("3"));
        // Two companies of one name stay two options, each with its own id.
        QCOMPARE(choices[2].value, QStringLiteral("1"));
        QCOMPARE(choices[3].value, QStringLiteral("2"));
        QCOMPARE(company_choices({}).size(), size_t(1));

        // Both "0" and an empty value mean that nothing has been chosen yet, so the company marked
        // default is taken. An id already chosen wins over it.
        QCOMPARE(preselected_company("0", list), QStringLiteral("3"));
        QCOMPARE(preselected_company("", list), QStringLiteral("3"));
        QCOMPARE(preselected_company("1", list), QStringLiteral("1"));
        // An id that is not in the list comes back unchanged and is not replaced by the default,
        // so a stored choice is not silently switched to another company.
        QCOMPARE(preselected_company("999", list), QStringLiteral("999"));
        // Without a company marked default nothing is chosen for the user.
        QCOMPARE(preselected_company("0", {company(1, "乙")}), QStringLiteral("0"));
        // With no default to fall back on, the value is returned as it came: "0" stays "0" and an
        // empty text stays empty.
        QCOMPARE(preselected_company("", {}), QString());
    }

    void provider_choice() {
        // The function returns an optional, empty when the address should stay as it is. The
        // marker text makes that case comparable as a string and distinct from an empty address.
        auto after = [](const QString& provider, const QString& base) {
            return base_after_provider(provider, base).value_or(QStringLiteral("<unchanged>"));
        };
        QCOMPARE(after("toapis", ""), QStringLiteral("https://toapis.com/v1"));
        // Blanks alone count as no address and are filled in, while an address the user has typed
        // is left alone.
        QCOMPARE(after("toapis", "   "), QStringLiteral("https://toapis.com/v1"));
        QCOMPARE(after("toapis", "https://mine/v1"), QStringLiteral("<unchanged>"));
        // A provider without a preset address changes nothing, even when the entry is empty.
        QCOMPARE(after("custom", ""), QStringLiteral("<unchanged>"));
        QCOMPARE(after("aicost", ""), QStringLiteral("<unchanged>"));
        QCOMPARE(after("unknown", ""), QStringLiteral("<unchanged>"));
    }
};

// No widgets are involved, so a main without a GUI application is enough and the test runs without
// a display.
QTEST_GUILESS_MAIN(TestSettingsOptions)
#include "test_settings_options.moc"
