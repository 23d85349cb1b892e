/*
 * Turns the service's JSON answer into cards of plain text and maps a level to its badge.
 * cards_from() reads the members through text_of(), which tolerates a missing or oddly typed one,
 * then fills in defaults and shortens the content, so one odd element does not cost the others.
 */
#include "native/pages/notice/notice_cards.h"

#include "native/kit/theme.h"

namespace native::notice {

using namespace theme;

namespace {

// A member as text: strings as they are, numbers in their JSON form, anything else missing.
QString text_of(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    // dump() writes the number as JSON does: 3 gives "3", 1.5 gives "1.5".
    if (it->is_number())
        return QString::fromStdString(it->dump());
    return {};
}

QString cut(const QString& text) {
    if (text.size() <= CONTENT_LIMIT)
        return text;
    // Never between the two halves of a surrogate pair.
    int end = CONTENT_LIMIT;
    // With the limit at 4000, a high surrogate at index 3999 has its other half at 4000; end drops
    // to 3999 and the pair is left out whole.
    if (text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end) + QStringLiteral("…");
}

} // namespace

Badge badge_for(const QString& level) {
    if (level == QLatin1String("warn") || level == QLatin1String("important"))
        return {QStringLiteral("重要"), WARN, WARN_SOFT};
    if (level == QLatin1String("error"))
        return {QStringLiteral("紧急"), ERR, ERR_SOFT};
    if (level == QLatin1String("success"))
        return {QStringLiteral("更新"), OK, OK_SOFT};
    return {QStringLiteral("通知"), ACCENT, ACCENT_SOFT};
}

std::vector<Card> cards_from(const nlohmann::json& answer) {
    std::vector<Card> cards;
    if (!answer.is_array())
        return cards;
    for (const nlohmann::json& item : answer) {
        if (!item.is_object())
            continue;
        Card card;
        card.level = text_of(item, "level");
        if (card.level.isEmpty())
            card.level = QStringLiteral("info");
        card.title = text_of(item, "title");
        if (card.title.isEmpty())
            card.title = QStringLiteral("公告");
        card.stamp = text_of(item, "created_at").left(16);
        // Trimmed before the cut, so blanks at the start do not use up the limit.
        card.content = cut(text_of(item, "content").trimmed());
        cards.push_back(std::move(card));
    }
    return cards;
}

} // namespace native::notice
