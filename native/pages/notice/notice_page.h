#pragma once

#include "native/shell/page.h"

#include "native/pages/notice/notice_cards.h"

#include <vector>

class QLabel;
class QVBoxLayout;

namespace native {

// The service's announcements as a scrolling list of cards with a coloured level badge. The
// first visit fetches them; later visits show what was drawn last until "刷新公告" is pressed.
// Fetches run off the event thread and overlap freely: each answer redraws the list as it
// arrives, so the last one to arrive stands. The list is read only as far as NOTICE_LIMIT
// announcements ("另有 N 条未显示" says what lies beyond), the answer is turned into cards off the
// event thread, and the cards are built a few at a time, so a service listing without end never
// freezes the window.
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

    // What a fetch hands back to the event thread.
    struct Fetched {
        bool ok = false;
        bool timed_out = false;
        std::vector<notice::Card> cards;
        std::size_t unread = 0; // announcements beyond what was read
    };

private:
    // Draws an answer on the event thread.
    void render(Fetched fetched);
    // Builds the next few cards of the current answer, then lets the event loop run before the
    // next few.
    void build_some(quint64 drawing);
    void clear_list();
    void add_note(const QString& text, const char* color);
    void add_card(const notice::Card& card);

    QLabel* updated_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* list_layout_ = nullptr;
    bool loaded_ = false;
    // The answer being drawn; a newer answer starts a new drawing and the old one stops.
    std::vector<notice::Card> pending_;
    std::size_t next_card_ = 0;
    std::size_t unread_ = 0;
    quint64 drawing_ = 0;
};

} // namespace native
