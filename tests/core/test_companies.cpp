// Company and rights-licence records, and the company dialog's save rule.

#include "app/db/companies.h"
#include "app/rules/company_rules.h"
#include "tests/support/temp_store.h"

using test::raw_text;

namespace {

// These tests drive the company and licence records against a temporary store, first through the
// db calls and then through the save rule that the company dialog uses. The db layer stores a name
// as given and leaves the default mark to its own setter. The save rule sits on top: it trims
// text, turns an empty name into a refusal and decides whether a new company gets the mark. Each
// test counts on starting with no companies, because fallback and marking depend on what already
// exists.
class Companies : public test::TempStore {};

std::vector<QString> names(const std::vector<db::Company>& companies) {
    std::vector<QString> out;
    for (const auto& c : companies)
        out.push_back(c.name);
    return out;
}

TEST_F(Companies, DefaultFallsBackToTheOldest) {
    EXPECT_FALSE(db::default_company().has_value());
    EXPECT_TRUE(db::list_companies().empty());

    const qint64 a = db::create_company({{"name", "A"}});
    db::create_company({{"name", "B"}});
    const qint64 c = db::create_company({{"name", "C"}});
    // No row is marked yet, so the default is worked out at read time as the oldest company.
    EXPECT_EQ(db::default_company()->id, a);

    db::set_default_company(c);
    // The marked company leads and the rest follow in order of creation, so C moves ahead of A and
    // B.
    EXPECT_EQ(names(db::list_companies()), (std::vector<QString>{"C", "A", "B"}));
    EXPECT_EQ(db::default_company()->id, c);

    db::delete_company(c);
    // Deleting the marked company hands the mark to nobody; the next line gets A through the
    // fallback again.
    EXPECT_EQ(raw_text("SELECT count(*) FROM companies WHERE is_default = 1"), "0");
    EXPECT_EQ(db::default_company()->id, a);

    // Ids only grow.
    EXPECT_GT(db::create_company({{"name", "D"}}), c);

    // An unknown id is accepted without an exception and marks no row.
    db::set_default_company(999);
    EXPECT_EQ(raw_text("SELECT count(*) FROM companies WHERE is_default = 1"), "0");
}

TEST_F(Companies, InputIsNormalisedNotTrimmed) {
    // Blanks count as empty for this check, although a name that passes it keeps its surrounding
    // blanks.
    EXPECT_THROW(db::create_company({{"name", "   "}}), db::ValidationError);
    try {
        db::create_company({});
    } catch (const db::ValidationError& e) {
        EXPECT_EQ(e.message(), "公司名称不能为空");
    }
    // This also catches a create that wrongly succeeded, since the try block above passes when
    // nothing is thrown.
    EXPECT_EQ(raw_text("SELECT count(*) FROM companies"), "0");

    // Number 5 becomes "5", while 0, false and null become empty text. The is_default and id
    // entries are ignored, so a caller can't set either through this map.
    const qint64 id = db::create_company({{"name", " 青禾 "},
                                          {"phone", 5},
                                          {"email", 0},
                                          {"contact", false},
                                          {"address", QVariant()},
                                          {"credit_code", "0"},
                                          {"is_default", 1},
                                          {"id", 77}});
    const auto c = db::get_company(id).value();
    EXPECT_EQ(c.name, " 青禾 ");
    EXPECT_EQ(c.phone.value(), "5");
    EXPECT_EQ(c.email.value(), "");
    EXPECT_EQ(c.contact.value(), "");
    EXPECT_EQ(c.address.value(), "");
    // The text "0" survives where the number 0 was emptied: the rule looks at the value's type,
    // not at how it prints.
    EXPECT_EQ(c.credit_code.value(), "0");
    EXPECT_EQ(c.is_default.value(), 0);
    EXPECT_NE(c.id, 77);
    EXPECT_EQ(c.created_at, c.updated_at);
}

TEST_F(Companies, UpdateReplacesAllNineColumns) {
    const qint64 id = db::create_company({{"name", "A"}, {"phone", "123"}, {"email", "a@b.c"}});
    db::set_default_company(id);
    const auto before = db::get_company(id).value();
    // An update is a full replacement: phone and email are absent from the map, so they end up
    // empty. Callers must pass every field they want to keep.
    db::update_company(id, {{"name", "A2"}});
    const auto after = db::get_company(id).value();
    EXPECT_EQ(after.name, "A2");
    EXPECT_EQ(after.phone.value(), "");
    EXPECT_EQ(after.email.value(), "");
    // The default mark isn't part of the replacement and outlives it, as does the creation time.
    EXPECT_EQ(after.is_default.value(), 1);
    EXPECT_EQ(after.created_at, before.created_at);
    EXPECT_THROW(db::update_company(id, {{"name", ""}}), db::ValidationError);
    // Updating an unknown id neither throws nor inserts a row.
    db::update_company(12345, {{"name", "nobody"}});
    EXPECT_EQ(db::list_companies().size(), 1u);
}

TEST_F(Companies, LicencesNewestFirst) {
    const qint64 first = db::create_license("甲授权", "内容", "HT-1", "2024-01-01", "2025-01-01", "/a.pdf");
    const qint64 second = db::create_license("乙授权", "", "", "", "", "");
    const auto licences = db::list_licenses();
    ASSERT_EQ(licences.size(), 2u);
    EXPECT_EQ(licences[0].id, second);
    EXPECT_EQ(licences[1].contract_no.value(), "HT-1");
    db::delete_license(first);
    db::delete_license(999);
    EXPECT_EQ(db::list_licenses().size(), 1u);
}

TEST_F(Companies, SaveRuleTrimsAndMarksTheFirstDefault) {
    // The result is a variant: a Refusal to show the user, or the id of the saved company. Passing
    // nullopt creates, passing an id edits.
    auto saved = rules::save_company(std::nullopt, {{"name", "  "}});
    ASSERT_TRUE(std::holds_alternative<rules::Refusal>(saved));
    EXPECT_EQ(std::get<rules::Refusal>(saved), (rules::Refusal{"请填写公司名称", "公司名称不能为空。"}));

    saved = rules::save_company(std::nullopt, {{"name", " 甲公司 "}, {"phone", " 010-1 "}});
    const qint64 first = std::get<qint64>(saved);
    EXPECT_EQ(db::get_company(first)->name, "甲公司");
    EXPECT_EQ(db::get_company(first)->phone.value(), "010-1");
    EXPECT_EQ(db::get_company(first)->is_default.value(), 1);

    const qint64 second = std::get<qint64>(rules::save_company(std::nullopt, {{"name", "乙公司"}}));
    EXPECT_EQ(db::get_company(second)->is_default.value(), 0);

    // With the default gone, the next company created takes the mark.
    db::delete_company(first);
    const qint64 third = std::get<qint64>(rules::save_company(std::nullopt, {{"name", "丙公司"}}));
    EXPECT_EQ(db::get_company(third)->is_default.value(), 1);
    // The mark went to the newly created company, not to this older one that was still unmarked.
    EXPECT_EQ(db::get_company(second)->is_default.value(), 0);

    // Editing keeps the mark and trims.
    EXPECT_EQ(std::get<qint64>(rules::save_company(third, {{"name", " 丙 "}})), third);
    EXPECT_EQ(db::get_company(third)->name, "丙");
    EXPECT_EQ(db::get_company(third)->is_default.value(), 1);
}

} // namespace
