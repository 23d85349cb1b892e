#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <vector>

// What the notice page draws, as plain functions of the service's answer.
namespace native::notice {

// The badge of an announcement level.
struct Badge {
    QString text;
    QString fg; // text colour
    QString bg; // background
    bool operator==(const Badge&) const = default;
};

// warn and important "重要", error "紧急", success "更新", info and anything else "通知".
Badge badge_for(const QString& level);

// One announcement as the page draws it.
struct Card {
    QString level;
    QString title;   // "公告" when the service gave none
    QString stamp;   // the first 16 characters of created_at ("2024-05-01 08:30")
    QString content; // trimmed; empty: no text line
    bool operator==(const Card&) const = default;
};

// Longer content is cut here with "…": a card is a notice, not a document, and a label that
// lays out megabytes of text would hold the window up.
inline constexpr int CONTENT_LIMIT = 4000;

// The cards of an answer: none unless it is an array; elements that are not objects are
// skipped; members are read as texts (a number as its decimal text, anything else as missing).
std::vector<Card> cards_from(const nlohmann::json& answer);

} // namespace native::notice
