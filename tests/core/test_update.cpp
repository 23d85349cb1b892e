// The update decision shared by the desktop client and the CLI: version tuples, when an answer
// is an offer, and which download address may be opened.

#include "app/process/update.h"

#include <gtest/gtest.h>
#include <limits>
#include <optional>

using nlohmann::json;
using update::version_tuple;

namespace {

using Tuple = std::vector<qint64>;

// The text is split at dots and each piece becomes the number its digits form, or 0 if it has
// none. Short results are filled with zeros to three numbers and longer ones are kept: "v3.1"
// gives {3, 1} and then {3, 1, 0}, while the final dot in "3.0.1." adds a fourth piece, 0.
TEST(VersionTuple, Parsing) {
    // A number too large for qint64 stops at this maximum instead of wrapping round, so it still
    // sorts as the highest.
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    const std::pair<QString, Tuple> cases[] = {
        {"3.0.1", {3, 0, 1}},
        {"v3.1", {3, 1, 0}},
        {"3.0.1-beta2", {3, 0, 12}}, // the digits of one piece are read together
        {"", {0, 0, 0}},
        {QString(), {0, 0, 0}},
        {"3..1", {3, 0, 1}},
        {"10.0", {10, 0, 0}},
        {"3.0.1.0", {3, 0, 1, 0}},
        {"3.0.1.", {3, 0, 1, 0}},
        {"abc", {0, 0, 0}},
        {" 3 . 0 . 2 ", {3, 0, 2}},
        {"007.08", {7, 8, 0}},
        {"１２.3", {12, 3, 0}}, // full-width digits are digits too
        {"99999999999999999999999.1", {max, 1, 0}},
        {"1.2.3.4.5.6", {1, 2, 3, 4, 5, 6}},
    };
    // The brackets in the message make blank and padded inputs visible when a row fails.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(version_tuple(text), expected) << "version: [" << text.toStdString() << "]";
}

// Tuples compare number by number, so 10 is above 9, and a tuple that merely continues another is
// the higher one: {3, 0, 1} is below {3, 0, 1, 0}. "3.0.1-rc1" reads as {3, 0, 11} and therefore
// sorts above "3.0.1".
TEST(VersionTuple, Ordering) {
    struct Case {
        QString lower, higher;
    };
    const Case cases[] = {
        {"3.0.1", "3.0.2"},  {"3.0.1", "10.0"},      {"3.0.1", "3.0.1.0"}, {"2.9", "3.0.1"},
        {"3.0.9", "3.0.10"}, {"3.0.1", "3.0.1-rc1"}, {"", "0.0.1"},        {"3.0.1", "v3.1"},
    };
    for (const Case& c : cases) {
        EXPECT_LT(version_tuple(c.lower), version_tuple(c.higher))
            << c.lower.toStdString() << " < " << c.higher.toStdString();
        // The reverse comparison must fail as well, which rules out a pair that counts as equal.
        EXPECT_FALSE(version_tuple(c.higher) <= version_tuple(c.lower));
    }
    EXPECT_EQ(version_tuple("v3.0.1"), version_tuple("3.0.1"));
    EXPECT_EQ(version_tuple("3"), version_tuple("3.0.0"));
}

// The service address is set with a trailing slash while SERVICE has none, so the tests that fall
// back to it also check that the slash is removed. The variable belongs to the whole process and
// is unset after each test.
class Offers : public ::testing::Test {
protected:
    void SetUp() override { qputenv("QHYF_SERVER", "https://service.example/"); }
    void TearDown() override { qunsetenv("QHYF_SERVER"); }
    static constexpr char SERVICE[] = "https://service.example";
};

// Both parameters are JSON values, not a bool and a text, so that a test can pass in the wrong
// type.
json answer(const json& available, const json& version) {
    return {
        {"update_available", available},
        {"latest", {{"version", version}, {"notes", "新功能"}, {"download_url", "https://dl.example/x"}}}};
}

// The installed version is 3.0.1 throughout. The flag counts by its truth value: null, 0, 0.0, ""
// and [] mean no, 1 and "yes" mean yes. The version must be text and strictly higher, so the
// number 4 is refused although 4 is above 3.
TEST_F(Offers, BothTheFlagAndAHigherVersionAreNeeded) {
    struct Case {
        const char* name;
        json value;
        bool offered;
    };
    const Case cases[] = {
        {"newer", answer(true, "3.0.2"), true},
        {"same version", answer(true, "3.0.1"), false},
        {"older", answer(true, "2.9"), false},
        {"not offered although newer", answer(false, "4.0"), false},
        {"longer tuple", answer(true, "3.0.1.1"), true},
        {"10 above 3", answer(true, "v10.0"), true},
        {"flag null", answer(nullptr, "4.0"), false},
        {"flag 0", answer(0, "4.0"), false},
        {"flag 0.0", answer(0.0, "4.0"), false},
        {"flag empty text", answer("", "4.0"), false},
        {"flag empty list", answer(json::array(), "4.0"), false},
        {"flag 1", answer(1, "4.0"), true},
        {"flag text", answer("yes", "4.0"), true},
        {"flag missing", json{{"latest", {{"version", "4.0"}}}}, false},
        {"latest missing", json{{"update_available", true}}, false},
        {"latest null", json{{"update_available", true}, {"latest", nullptr}}, false},
        {"latest not an object", json{{"update_available", true}, {"latest", "4.0"}}, false},
        {"version missing", json{{"update_available", true}, {"latest", json::object()}}, false},
        {"version not text", answer(true, 4), false},
        {"answer is a list", json::array({answer(true, "4.0")}), false},
        {"answer is text", "update", false},
        {"answer is null", nullptr, false},
    };
    for (const Case& c : cases) {
        // An answer of the wrong shape has to give no offer rather than throw, since any exception
        // here would fail the test.
        const auto offer = update::offer_from(c.value, "3.0.1");
        EXPECT_EQ(offer.has_value(), c.offered) << c.name;
    }
}

TEST_F(Offers, OfferFields) {
    const auto offer = update::offer_from(answer(true, "3.0.2"), "3.0.1");
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->version, "3.0.2");
    EXPECT_EQ(offer->notes, "新功能");
    EXPECT_EQ(offer->download_url, "https://dl.example/x");
}

// Notes that are missing, blank or not text are replaced by the standard sentence. Otherwise only
// the outer white space goes and line breaks inside stay.
TEST_F(Offers, NotesDefaultAndTrimming) {
    const QString fallback = "修复已知问题，提升稳定性";
    // nullopt means the key is removed from the answer, which differs from a key that is present
    // with an unusable value.
    const std::pair<std::optional<json>, QString> cases[] = {
        {std::nullopt, fallback},
        {"", fallback},
        {"  \n ", fallback},
        {42, fallback},
        {"  修复播放卡顿\n", "修复播放卡顿"},
        {"第一行\n第二行", "第一行\n第二行"},
    };
    for (const auto& [notes, expected] : cases) {
        // Each row starts from a complete answer, so the notes are the only thing that varies.
        json value = answer(true, "3.1");
        if (notes)
            value["latest"]["notes"] = *notes;
        else
            value["latest"].erase("notes");
        const auto offer = update::offer_from(value, "3.0.1");
        const std::string shown = notes ? notes->dump() : "(missing)";
        // Unusable notes must not cost the user the offer itself, and the next line needs an offer
        // to read from.
        ASSERT_TRUE(offer) << shown;
        EXPECT_EQ(offer->notes, expected) << shown;
    }
}

// An address that cannot be used is replaced by the service's own and the offer stands. Only http
// and https addresses come through, so an answer cannot name a local program or a network share.
TEST_F(Offers, DownloadAddressFallsBackToTheService) {
    // Here nullopt removes the key, while nullptr becomes a JSON null under it; both lead to the
    // fallback.
    const std::pair<std::optional<json>, QString> cases[] = {
        {std::nullopt, SERVICE},
        {"", SERVICE},
        {nullptr, SERVICE},
        {7, SERVICE},
        {"https://dl.example/Vantorel-3.1.exe", "https://dl.example/Vantorel-3.1.exe"},
        {" http://dl.example/a ", "http://dl.example/a"},
        {"file:///C:/Windows/System32/calc.exe", SERVICE},
        {"C:\\Windows\\System32\\calc.exe", SERVICE},
        {"/usr/bin/xterm", SERVICE},
        {"javascript:alert(1)", SERVICE},
        {"smb://host/share/setup.exe", SERVICE},
    };
    for (const auto& [url, expected] : cases) {
        json value = answer(true, "3.1");
        if (url)
            value["latest"]["download_url"] = *url;
        else
            value["latest"].erase("download_url");
        const auto offer = update::offer_from(value, "3.0.1");
        const std::string shown = url ? url->dump() : "(missing)";
        ASSERT_TRUE(offer) << shown;
        EXPECT_EQ(offer->download_url, expected) << shown;
    }
}

TEST(SafeDownloadUrl, OnlyWebAddressesAreOpened) {
    const QString fallback = "https://service.example";
    const std::pair<QString, QString> cases[] = {
        {"https://dl.example/setup.exe", "https://dl.example/setup.exe"},
        {"HTTPS://DL.EXAMPLE/Setup.exe", "HTTPS://DL.EXAMPLE/Setup.exe"},
        {"http://10.0.0.8:8080/d?x=1&y=2", "http://10.0.0.8:8080/d?x=1&y=2"},
        {"  https://dl.example/a  ", "https://dl.example/a"},
        {"", fallback},
        {"   ", fallback},
        {"file:///etc/passwd", fallback},
        {"FILE:///C:/setup.exe", fallback},
        {"javascript:alert(document.cookie)", fallback},
        {"data:text/html,<script>alert(1)</script>", fallback},
        {"C:\\setup.exe", fallback},
        {"\\\\server\\share\\setup.exe", fallback},
        {"setup.exe", fallback},
        {"//dl.example/setup.exe", fallback},
        {"https://", fallback},
        {"http:/dl.example", fallback},
        {"ftp://dl.example/setup.exe", fallback},
        {"vantorel-update://run", fallback},
        {"https://dl.example/a b", fallback},
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(update::safe_download_url(url, fallback), expected) << "url: [" << url.toStdString() << "]";
}

TEST(SafeDownloadUrl, UnsafeFallbackOpensNothing) {
    EXPECT_EQ(update::safe_download_url("file:///x", "file:///y"), QString());
    EXPECT_EQ(update::safe_download_url("", "127.0.0.1:8080"), QString());
    EXPECT_EQ(update::safe_download_url("", " https://service.example "), "https://service.example");
}

} // namespace
