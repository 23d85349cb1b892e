#include "native/pages/settings/setting_rows.h"

#include "native/kit/ui.h"
#include "native/pages/settings/settings_options.h"
#include "native/shell/app.h"
#include "native/shell/page.h"

#include <QClipboard>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace native {

using namespace theme;

namespace {

constexpr int LEFT_WIDTH = 150;
constexpr int LEFT_MIN_HEIGHT = 54;
constexpr int DESC_WRAP = 136;
constexpr int ROW_GAP = 10;
constexpr int BAND_GAP = 8;
constexpr int CONTROL_HEIGHT = 34;

// The wheel scrolls the page, not the value of a drop-down the pointer happens to pass over:
// an unfocused drop-down hands the wheel on to the scrolling body.
class WheelPassesBy : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The cast relies on this filter being installed on widgets only.
        if (event->type() == QEvent::Wheel && !static_cast<QWidget*>(watched)->hasFocus()) {
            // Both steps are needed: returning true keeps the event from the drop-down, and the
            // ignored flag makes Qt offer it to the parent widget next.
            event->ignore();
            return true;
        }
        return false;
    }
};

QObject* wheel_passes_by() {
    // One filter without state serves every drop-down. It has no parent and is not deleted, so it
    // outlives the boxes it is installed on.
    static auto* filter = new WheelPassesBy();
    return filter;
}

// A wrapped label whose height fits its text at a known width, so the row grows with it
// instead of cutting it off.
QLabel* wrapped(QWidget* parent, const QString& text, double size, const QString& color, int width) {
    QLabel* label = ui::text_label(parent, text, size, normal, color);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setFixedWidth(width);
    // The 10000 is only a height no text should reach; the rectangle that comes back has the
    // height the wrapped lines really take at this width.
    const QRect needed =
        QFontMetrics(label->font()).boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text);
    label->setFixedHeight(needed.height() + 2);
    return label;
}

// A container stacked at the bottom of the body with `gap` below it.
QWidget* stacked(QWidget* body, int gap) {
    // The gap is the holder's own bottom margin, so it belongs to the row. Callers add their
    // content through holder->layout().
    auto* holder = new QWidget(body);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, gap);
    layout->setSpacing(0);
    ui::place(body, holder);
    return holder;
}

} // namespace

// The page, values and controls are kept by pointer and reference, and the handlers connected
// below capture this object. It and all three must therefore outlive the widgets, or an edit would
// write through a dangling reference.
SettingRows::SettingRows(Page* page, db::Settings& values, SectionControls& controls)
    : page_(page), values_(values), controls_(controls) {}

void SettingRows::set_value(const QString& key, const QString& value) {
    values_.set(key, value);
    if (edited_)
        edited_();
}

SettingRows::Row SettingRows::row(QWidget* body, const QString& label, const QString& desc) {
    QWidget* holder = stacked(body, ROW_GAP);
    auto* line = new QWidget(holder);
    line->setMinimumHeight(LEFT_MIN_HEIGHT);
    auto* grid = new QGridLayout(line);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(3);
    grid->setColumnMinimumWidth(0, LEFT_WIDTH);
    grid->setColumnStretch(1, 1);

    // The label's first line sits level with the middle of a control at the top of the row.
    QLabel* caption = wrapped(line, label, 11.5, TEXT, LEFT_WIDTH - 8);
    caption->setObjectName("row_label");
    caption->setContentsMargins(0, 8, 0, 0);
    // The top margin takes 8 pixels from inside the fixed height, so the height grows by the same
    // 8. A caption measured at 20 becomes 28; without this its last line would be cut off.
    caption->setFixedHeight(caption->height() + 8);
    grid->addWidget(caption, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    if (!desc.isEmpty()) {
        QLabel* note = wrapped(line, desc, 9.5, FAINT, DESC_WRAP);
        note->setObjectName("row_desc");
        grid->addWidget(note, 1, 0, Qt::AlignLeft | Qt::AlignTop);
    }
    // The empty third row takes the spare height when the control is taller than the texts, so
    // caption and description stay together at the top.
    grid->setRowStretch(2, 1);

    auto* side = new QHBoxLayout();
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(8);
    // The control side spans all three grid rows, so a tall control does not push the description
    // away from its caption.
    grid->addLayout(side, 0, 1, 3, 1, Qt::AlignTop);
    holder->layout()->addWidget(line);
    // The caller creates its control as a child of the first member, adds it to the second and
    // ties the third to it as its label.
    return {line, side, caption};
}

QLineEdit* SettingRows::bound_entry(QWidget* parent, const QString& key, double font_size) {
    auto* entry = new QLineEdit(parent);
    entry->setObjectName(key);
    ui::style_entry(entry, font_size, CONTROL_HEIGHT);
    entry->setText(values_.value(key));
    entry->setCursorPosition(0);
    QObject::connect(entry, &QLineEdit::textChanged, entry,
                     [this, key](const QString& text) { set_value(key, text); });
    controls_.entries.insert(key, entry);
    return entry;
}

QLineEdit* SettingRows::entry_row(QWidget* body, const QString& label, const QString& key,
                                  const QString& desc, const QString& placeholder, const QString& mask) {
    const Row r = row(body, label, desc);
    QLineEdit* entry = bound_entry(r.owner, key, 12);
    entry->setFixedWidth(340);
    entry->setPlaceholderText(placeholder);
    if (!mask.isEmpty()) {
        entry->setEchoMode(QLineEdit::Password);
        // A new style sheet replaces the old one, so the rule is appended to what style_entry set.
        // Only the first character of the mask counts, and it is passed as its code: "•" gives
        // 8226.
        entry->setStyleSheet(
            entry->styleSheet() +
            QStringLiteral("QLineEdit{lineedit-password-character:%1;}").arg(mask.at(0).unicode()));
    }
    ui::label_control(r.label, entry);
    r.right->addWidget(entry);
    r.right->addStretch(1);
    return entry;
}

QLineEdit* SettingRows::path_row(QWidget* body, const QString& label, const QString& key, const QString& desc,
                                 const QString& kind) {
    const Row r = row(body, label, desc);
    QLineEdit* entry = bound_entry(r.owner, key, 11.5);
    ui::ButtonStyle style = ui::ghost_style();
    style.font_size = 11.5;
    QPushButton* browse = ui::button(r.owner, QStringLiteral("浏览"), {}, 56, CONTROL_HEIGHT, style);
    browse->setObjectName(QStringLiteral("browse_") + key);
    // Several "浏览" buttons on one page stay distinguishable for assistive technology.
    browse->setAccessibleDescription(label);
    QObject::connect(browse, &QPushButton::clicked, entry, [entry, kind] {
        // Any kind other than "dir" opens the file picker.
        const QString chosen = kind == QLatin1String("dir") ? ui::pick_dir(entry) : ui::pick_file(entry, {});
        // An empty result leaves the entry as it was. A chosen path goes in through setText, whose
        // textChanged signal stores it in values_ just as typing does.
        if (!chosen.isEmpty())
            entry->setText(chosen);
    });
    ui::label_control(r.label, entry);
    r.right->addWidget(entry, 1);
    r.right->addWidget(browse);
    return entry;
}

ui::Combo* SettingRows::combo_row(QWidget* body, const QString& label, const QString& key,
                                  const rules::Choices& choices, const QString& desc, int width,
                                  std::function<void(const QString&)> on_change) {
    const Row r = row(body, label, desc);
    auto* box = new ui::Combo(r.owner, 12, CONTROL_HEIGHT);
    box->setObjectName(key);
    box->setFixedWidth(width);
    box->setFocusPolicy(Qt::StrongFocus);
    box->installEventFilter(wheel_passes_by());
    for (const rules::Choice& choice : choices)
        box->addItem(choice.label);
    box->setCurrentIndex(std::max(0, settings::option_index(choices, values_.value(key))));
    // `activated` is the user's choice (click, keys, wheel), never the page setting the index.
    QObject::connect(box, &QComboBox::activated, box,
                     [this, key, choices, on_change = std::move(on_change)](int index) {
                         if (index < 0 || size_t(index) >= choices.size())
                             return;
                         const QString value = choices[size_t(index)].value;
                         set_value(key, value);
                         if (on_change)
                             on_change(value);
                     });
    controls_.combos.push_back({key, box, choices});
    ui::label_control(r.label, box);
    r.right->addWidget(box);
    r.right->addStretch(1);
    return box;
}

ui::Switch* SettingRows::switch_row(QWidget* body, const QString& label, const QString& key,
                                    const QString& desc) {
    const Row r = row(body, label, desc);
    auto* toggle = new ui::Switch(r.owner, QStringLiteral("开启"));
    toggle->setObjectName(key);
    toggle->set_caption_font(11);
    toggle->set_caption_colors(MUTED, ACCENT);
    toggle->set_value(values_.value(key));
    toggle->setMinimumHeight(CONTROL_HEIGHT);
    QObject::connect(toggle, &ui::Switch::value_changed, toggle,
                     [this, key](const QString& value) { set_value(key, value); });
    ui::label_control(r.label, toggle);
    r.right->addWidget(toggle);
    r.right->addStretch(1);
    return toggle;
}

QWidget* SettingRows::info_row(QWidget* body, const QString& label, const QString& value, bool copyable,
                               const QString& name) {
    QWidget* holder = stacked(body, BAND_GAP);
    auto* band = new QFrame(holder);
    band->setObjectName(QStringLiteral("band_") + name);
    band->setStyleSheet(
        QStringLiteral("QFrame#band_%1{background:%2;border:none;border-radius:8px;}").arg(name, SOFT));
    auto* layout = new QHBoxLayout(band);
    layout->setContentsMargins(14, 9, 10, 9);
    layout->setSpacing(8);
    QLabel* caption = ui::text_label(band, label, 10.5, normal, MUTED);
    caption->setFixedWidth(120);
    // The dash is for display only; the copy button below takes the original value, so an empty
    // one is copied as empty text.
    const QString shown = value.isEmpty() ? QStringLiteral("—") : value;
    QLabel* text = ui::text_label(band, shown, 11.5, normal, TEXT);
    text->setObjectName(QStringLiteral("info_") + name);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A screen reader reads the value itself; the row's title tells what it is.
    text->setAccessibleName(shown);
    text->setAccessibleDescription(label);
    text->setMinimumHeight(26);
    layout->addWidget(caption);
    layout->addWidget(text, 1);
    if (copyable) {
        ui::ButtonStyle style = ui::ghost_style();
        style.bg = CARD;
        style.hover = SOFT;
        style.fg = ACCENT;
        style.font_size = 10.5;
        QPushButton* copy = ui::button(
            band, QStringLiteral("复制"),
            [this, value] {
                QGuiApplication::clipboard()->setText(value);
                page_->app().toast->show(QStringLiteral("已复制到剪贴板"), ui::ToastKind::ok);
            },
            52, 26, style);
        copy->setObjectName(QStringLiteral("copy_") + name);
        copy->setAccessibleDescription(label);
        layout->addWidget(copy);
    }
    holder->layout()->addWidget(band);
    return band;
}

QLineEdit* SettingRows::suggest_row(QWidget* body, const QString& label, const QString& key,
                                    const QStringList& suggestions, const QString& desc,
                                    const QString& placeholder) {
    const Row r = row(body, label, desc);
    QLineEdit* entry = bound_entry(r.owner, key, 12);
    entry->setFixedWidth(340);
    entry->setPlaceholderText(placeholder);
    ui::label_control(r.label, entry);
    ui::ButtonStyle style = ui::ghost_style();
    style.font_size = 11.5;
    QPushButton* choose = ui::button(r.owner, QStringLiteral("常用值"), {}, 64, CONTROL_HEIGHT, style);
    choose->setObjectName(QStringLiteral("choose_") + key);
    choose->setAccessibleDescription(label);
    auto* menu = new QMenu(choose);
    menu->setObjectName(QStringLiteral("suggestions_") + key);
    for (const QString& suggestion : suggestions) {
        QAction* action = menu->addAction(suggestion);
        // "2000k · 2 Mbit/s": the value alone goes into the entry, as if typed.
        QObject::connect(action, &QAction::triggered, entry, [entry, suggestion] {
            entry->setText(suggestion.section(QStringLiteral(" · "), 0, 0));
        });
    }
    choose->setMenu(menu);
    r.right->addWidget(entry);
    r.right->addWidget(choose);
    r.right->addStretch(1);
    return entry;
}

QLabel* SettingRows::note(QWidget* body, const QString& text) {
    QWidget* holder = stacked(body, ROW_GAP);
    QLabel* label = ui::text_label(holder, text, 9.5, normal, FAINT);
    label->setWordWrap(true);
    // The width is only capped, unlike in wrapped(), so the note can narrow with the page and wrap
    // into more lines.
    label->setMaximumWidth(620);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    holder->layout()->addWidget(label);
    return label;
}

} // namespace native
