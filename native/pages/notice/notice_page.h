#pragma once

#include "native/shell/page.h"

#include <nlohmann/json.hpp>

class QLabel;
class QVBoxLayout;

namespace native {

namespace notice {
struct Card;
}

// The service's announcements as a scrolling list of cards with a coloured level badge. The
// first visit fetches them; later visits show what was drawn last until "刷新公告" is pressed.
// Fetches run off the event thread and overlap freely: each answer redraws the list as it
// arrives, so the last one to arrive stands.
//
// Widgets carry object names (refresh, status, cards) by which tests and tools find them.
class NoticePage : public Page {
    Q_OBJECT
public:
    NoticePage(QWidget* content, MainView* shell);

    // Fetches when nothing has been drawn yet.
    void on_show() override;
    // Starts a fetch.
    void load();

private:
    // Draws an answer on the event thread.
    void render(bool ok, const nlohmann::json& value);
    void clear_list();
    void add_note(const QString& text, const char* color);
    void add_card(const notice::Card& card);

    QLabel* updated_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* list_layout_ = nullptr;
    bool loaded_ = false;
};

} // namespace native
