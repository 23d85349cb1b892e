#include "native/pages/notice/notice_page.h"

#include "app/process/service_endpoint.h"
#include "native/kit/ui.h"
#include "native/pages/notice/notice_cards.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace native {

using namespace theme;

namespace {

// Cards built per turn of the event loop.
constexpr std::size_t CARDS_PER_TURN = 20;

// A label that shows the service's text as it is: never as markup.
QLabel* plain_label(QWidget* parent, const QString& text, double size, Weight weight, const QString& color) {
    QLabel* label = ui::text_label(parent, text, size, weight, color);
    // QLabel's default format guesses from the content and would render text that looks like HTML
    // as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

NoticePage::NoticePage(QWidget* content, MainView* shell_view) : Page(content, shell_view) {
    setObjectName("page_notice");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* bar = new ui::Card(this, {.height = 58});
    bar->setObjectName("toolbar");
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 11, 16, 11);
    row->setSpacing(8);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(ui::text_label(bar, QStringLiteral("平台公告"), 12.5, bold, TEXT));
    updated_ = ui::text_label(bar, QStringLiteral("尚未拉取"), 10, normal, MUTED);
    updated_->setObjectName("status");
    titles->addWidget(updated_);
    row->addLayout(titles);
    row->addStretch(1);
    QPushButton* refresh = ui::ghost_button(
        bar, QStringLiteral("刷新公告"), [this] { load(); }, 94);
    refresh->setObjectName("refresh");
    row->addWidget(refresh);
    layout->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("scroll");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;border:none;}") +
                          ui::tree_style_sheet());
    list_ = new QWidget(scroll);
    list_->setObjectName("cards");
    list_->setAccessibleName(QStringLiteral("公告列表"));
    list_->setStyleSheet(QStringLiteral("QWidget#cards{background:transparent;}"));
    list_layout_ = new QVBoxLayout(list_);
    list_layout_->setContentsMargins(0, 0, 0, 0);
    list_layout_->setSpacing(10);
    // This stretch stays the last item for good: it pushes the cards to the top, and clear_list(),
    // add_note() and add_card() all count on it being there.
    list_layout_->addStretch(1);
    scroll->setWidget(list_);
    scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);

    add_note(QStringLiteral("正在获取公告…"), FAINT);
}

void NoticePage::on_show() {
    // loaded_ turns true only once an answer is drawn, so coming back during the first fetch
    // starts another one.
    if (!loaded_)
        load();
}

void NoticePage::load() {
    updated_->setText(QStringLiteral("正在刷新…"));
    // The worker only carries this guarded pointer; it is tested back on the event thread, and an
    // answer for a page that is gone is dropped.
    QPointer<NoticePage> self(this);
    ui::run_detached([self] {
        const remote::Announcements result = remote::announcements();
        auto fetched = std::make_shared<Fetched>();
        fetched->ok = result.ok;
        fetched->timed_out = result.timed_out;
        if (result.ok) {
            fetched->cards = notice::cards_from(result.value);
            // The sizes are unsigned, and min() keeps the difference from wrapping: total 130 with
            // 100 read gives 30, total 90 with 100 read gives 0.
            fetched->unread = result.total - std::min(result.total, result.value.size());
        }
        ui::hand_back([self, fetched] {
            if (self)
                self->render(std::move(*fetched));
        });
    });
}

void NoticePage::clear_list() {
    // Everything but the closing stretch.
    while (list_layout_->count() > 1) {
        // takeAt() passes ownership of the item to the caller, and deleting a layout item does not
        // delete its widget, so both are deleted here.
        QLayoutItem* item = list_layout_->takeAt(0);
        if (QWidget* widget = item->widget())
            delete widget;
        delete item;
    }
}

void NoticePage::add_note(const QString& text, const char* color) {
    auto* holder = new QWidget(list_);
    holder->setObjectName("note");
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 40, 0, 40);
    QLabel* note = ui::text_label(holder, text, 11, normal, color);
    note->setObjectName("note_text");
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    layout->addWidget(note);
    // Index count() - 1 lies just before the closing stretch: with two cards and the stretch the
    // count is 3, and the note goes in at 2.
    list_layout_->insertWidget(list_layout_->count() - 1, holder);
}

void NoticePage::render(Fetched fetched) {
    clear_list();
    // A failed answer takes a new number too. A timer left from the previous drawing then finds
    // its number out of date and adds nothing to the emptied list.
    ++drawing_;
    pending_.clear();
    // A failure counts as drawn as well: later visits keep its message, and the refresh button is
    // the way to try again.
    loaded_ = true;
    if (!fetched.ok) {
        updated_->setText(fetched.timed_out ? QStringLiteral("拉取失败（服务器响应超时）")
                                            : QStringLiteral("拉取失败"));
        add_note(QStringLiteral("无法连接服务器，请检查网络后点击「刷新公告」。"), ERR);
        return;
    }
    updated_->setText(QStringLiteral("更新于 %1 · 共 %2 条")
                          .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")))
                          .arg(fetched.cards.size() + fetched.unread));
    // Cards can be empty while unread is above zero, when no element read was an object;
    // build_some() then adds only the closing note.
    if (fetched.cards.empty() && fetched.unread == 0) {
        add_note(QStringLiteral("暂无公告"), FAINT);
        return;
    }
    pending_ = std::move(fetched.cards);
    next_card_ = 0;
    unread_ = fetched.unread;
    build_some(drawing_);
}

void NoticePage::build_some(quint64 drawing) {
    if (drawing != drawing_)
        return; // a newer answer is being drawn
    // With 45 cards the turns build 0 to 19, 20 to 39 and 40 to 44.
    const std::size_t end = std::min(pending_.size(), next_card_ + CARDS_PER_TURN);
    for (; next_card_ < end; ++next_card_)
        add_card(pending_[next_card_]);
    if (next_card_ < pending_.size()) {
        // Tying the timer to this page cancels the call if the page is destroyed first; the zero
        // delay lets waiting events in between batches.
        QTimer::singleShot(0, this, [this, drawing] { build_some(drawing); });
        return;
    }
    pending_.clear();
    if (unread_ > 0)
        add_note(QStringLiteral("另有 %1 条未显示").arg(unread_), FAINT);
}

void NoticePage::add_card(const notice::Card& card) {
    auto* frame = new ui::Card(list_);
    frame->setObjectName("card");
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);

    const notice::Badge badge = notice::badge_for(card.level);
    auto* pill = new ui::Pill(frame, badge.text, badge.bg, badge.fg, 22, 9.5, 9);
    pill->setObjectName("badge");
    auto* pill_box = new QVBoxLayout();
    pill_box->setContentsMargins(0, 2, 0, 2);
    pill_box->addWidget(pill);
    // Keeps the badge level with the title when long content makes the card tall.
    pill_box->addStretch(1);
    row->addLayout(pill_box);

    auto* column = new QVBoxLayout();
    column->setSpacing(4);
    auto* first = new QHBoxLayout();
    first->setSpacing(10);
    QLabel* title = plain_label(frame, card.title, 13, bold, TEXT);
    title->setObjectName("title");
    first->addWidget(title, 1);
    QLabel* stamp = plain_label(frame, card.stamp, 9.5, normal, FAINT);
    stamp->setObjectName("stamp");
    first->addWidget(stamp, 0, Qt::AlignRight | Qt::AlignTop);
    column->addLayout(first);
    if (!card.content.isEmpty()) {
        QLabel* content = plain_label(frame, card.content, 11, normal, MUTED);
        content->setObjectName("content");
        content->setWordWrap(true);
        content->setMaximumWidth(780);
        content->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        content->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(content);
    }
    column->addStretch(1);
    row->addLayout(column, 1);
    frame->setAccessibleName(badge.text + QStringLiteral(" ") + card.title);
    list_layout_->insertWidget(list_layout_->count() - 1, frame);
}

} // namespace native
