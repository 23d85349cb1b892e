/*
 * Builds the form controls of the kit: entries, path fields, drop-downs, switches and notes.
 * Labelled controls share one pattern: labelled_box makes and places a box with the caption, the
 * control is added to that box's layout, and label_control ties the two together. The pointer
 * returned is the control itself, not its box, so callers read and change values directly. Path
 * fields go on to the pickers, which use the accessible name set from the label to remember a
 * folder per field.
 */
#include "native/kit/fields.h"

#include "native/kit/buttons.h"
#include "native/kit/dialogs.h"
#include "native/kit/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

using namespace theme;

namespace {

// The box every labelled control sits in: the label above, the control 4 below it.
QWidget* labelled_box(QWidget* parent, const QString& label, Pad pady, QLabel** label_out) {
    // The outer padding becomes the box's own margins, so hiding or removing the box takes its
    // spacing along. `label_out` is null when there is no label, and callers check it before tying
    // anything to it.
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, pady.before, 0, pady.after);
    layout->setSpacing(0);
    *label_out = nullptr;
    if (!label.isEmpty()) {
        auto* text = new QLabel(label, box);
        text->setObjectName("label");
        text->setFont(font_px(11));
        text->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(MUTED));
        layout->addWidget(text);
        layout->addSpacing(4);
        *label_out = text;
    }
    place(parent, box);
    return box;
}

} // namespace

// The text colour is used for selected text as well, so a selection changes the background and
// leaves the letters as they are.
QString entry_style_sheet() {
    return QStringLiteral("QLineEdit{background:#fbfcfe;border:1px solid %1;border-radius:8px;color:%2;"
                          "padding:0 10px;selection-background-color:%3;selection-color:%2;}"
                          "QLineEdit:focus{border:1px solid %4;}"
                          "QLineEdit:disabled{color:%5;}")
        .arg(LINE, TEXT, ACCENT_SOFT, ACCENT, FAINT);
}

void style_entry(QLineEdit* entry, double font_size, int height) {
    entry->setStyleSheet(entry_style_sheet());
    entry->setFont(font_px(font_size));
    entry->setFixedHeight(height);
    // The style sheet does not cover the placeholder, so its colour goes through the palette.
    QPalette palette = entry->palette();
    palette.setColor(QPalette::PlaceholderText, QColor(FAINT));
    entry->setPalette(palette);
}

QLineEdit* field(QWidget* parent, const QString& label, const QString& value, const QString& placeholder,
                 const QString& show, Pad pady, int height) {
    QLabel* caption = nullptr;
    QWidget* box = labelled_box(parent, label, pady, &caption);
    auto* entry = new QLineEdit(box);
    style_entry(entry, 13, height);
    entry->setPlaceholderText(placeholder);
    if (!show.isEmpty()) {
        entry->setEchoMode(QLineEdit::Password);
        // Setting a style sheet replaces the previous one, so the base rules are repeated in front
        // of the mask. The mask is given as a character code: "*" becomes 42.
        entry->setStyleSheet(
            entry_style_sheet() +
            QStringLiteral("QLineEdit{lineedit-password-character:%1;}").arg(show.at(0).unicode()));
    }
    if (!value.isEmpty())
        entry->setText(value);
    if (caption)
        label_control(caption, entry);
    box->layout()->addWidget(entry);
    return entry;
}

// The first filter is the one a file picker starts with, so media files are shown until the user
// switches to all files.
QStringList media_filters() {
    return {QStringLiteral("图片 / 视频 (*.png *.jpg *.jpeg *.webp *.mp4 *.mov)"),
            QStringLiteral("全部文件 (*)")};
}

// The key is the given place, else the entry's accessible name, else the kind. An unlabelled
// folder field thus remembers under "dir", together with every other unlabelled one.
void browse_into(QLineEdit* entry, const QString& kind, const QString& place) {
    // A path field's label says what it holds ("素材目录", "水印图片"), so each keeps its own place.
    QString key = place.isEmpty() ? entry->accessibleName() : place;
    if (key.isEmpty())
        key = kind;
    // Any kind other than "dir" opens the file picker.
    const QString chosen = kind == QLatin1String("dir")
                               ? pick_dir(entry, QStringLiteral("选择文件夹"), key)
                               : pick_file(entry, media_filters(), QStringLiteral("选择文件"), key);
    if (!chosen.isEmpty())
        entry->setText(chosen);
}

QLineEdit* path_field(QWidget* parent, const QString& label, const QString& value, const QString& kind,
                      Pad pady) {
    QLabel* caption = nullptr;
    QWidget* box = labelled_box(parent, label, pady, &caption);
    auto* row = new QWidget(box);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* entry = new QLineEdit(row);
    style_entry(entry, 12, 36);
    if (!value.isEmpty())
        entry->setText(value);
    ButtonStyle browse_style = ghost_style();
    browse_style.font_size = 11;
    QPushButton* browse = button(row, QStringLiteral("浏览"), {}, 58, 36, browse_style);
    browse->setObjectName("browse");
    // The entry is the connection's context object, so the handler is dropped if the entry is
    // destroyed first. `kind` is captured by value because the click comes long after this
    // function has returned.
    QObject::connect(browse, &QPushButton::clicked, entry, [entry, kind] { browse_into(entry, kind); });
    // The entry takes all the spare width while the button keeps its 58 pixels.
    layout->addWidget(entry, 1);
    layout->addWidget(browse);
    if (caption) {
        label_control(caption, entry);
        // Two "浏览" buttons in one dialog stay distinguishable for assistive technology.
        browse->setAccessibleDescription(caption->text());
    }
    box->layout()->addWidget(row);
    return entry;
}

Combo* combo(QWidget* parent, const QString& label, const QStringList& values, const QString& current,
             Pad pady, int width) {
    QLabel* caption = nullptr;
    QWidget* box = labelled_box(parent, label, pady, &caption);
    auto* drop = new Combo(box);
    drop->addItems(values.isEmpty() ? QStringList{QString()} : values);
    // findText gives -1 for a value that is not in the list, which clears the selection. An
    // outdated value is therefore not passed off as the first one.
    drop->setCurrentIndex(drop->findText(current));
    drop->setMinimumWidth(width);
    drop->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (caption)
        label_control(caption, drop);
    box->layout()->addWidget(drop);
    return drop;
}

// The description doubles as the switch's label and accessible name. Without it neither is set
// here, and naming the switch is left to the caller.
Switch* make_switch(QWidget* parent, const QString& value, const QString& description) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* toggle = new Switch(row);
    toggle->set_value(value);
    layout->addWidget(toggle);
    if (!description.isEmpty()) {
        auto* note = new QLabel(description, row);
        note->setFont(font_px(10));
        note->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(FAINT));
        layout->addWidget(note);
        label_control(note, toggle);
    }
    // Takes up the rest of the row, so the switch and its note stay together on the left.
    layout->addStretch(1);
    place(parent, row);
    return toggle;
}

// `color` goes into the style sheet as it is, so it must be a colour the sheet understands, such
// as "#991b1b".
QLabel* text_label(QWidget* parent, const QString& text, double size, theme::Weight weight,
                   const QString& color) {
    auto* label = new QLabel(text, parent);
    label->setFont(font_px(size, weight));
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(color));
    return label;
}

QLabel* hint(QWidget* parent, const QString& text) {
    auto* note = new QLabel(text, parent);
    note->setObjectName("hint");
    note->setFont(font_px(10));
    note->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(FAINT));
    note->setWordWrap(true);
    note->setMaximumWidth(620);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(parent, note);
    return note;
}

} // namespace ui
