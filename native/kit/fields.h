#pragma once

#include "native/kit/combo.h"
#include "native/kit/common.h"
#include "native/kit/switch.h"
#include "native/kit/theme.h"

#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {

// A labelled one-line entry; places itself and returns the entry. `show` non-empty masks every
// character with its first character.
QLineEdit* field(QWidget* parent, const QString& label, const QString& value = {},
                 const QString& placeholder = {}, const QString& show = {}, Pad pady = {0, 10},
                 int height = 36);

// Style of the kit's entries at a given font size (the settings rows use their own sizes).
QString entry_style_sheet();
void style_entry(QLineEdit* entry, double font_size = 13, int height = 36);

// A labelled entry with a "浏览" button that picks a folder (`kind` "dir") or a file (images and
// videos first, then all files); places itself and returns the entry.
QLineEdit* path_field(QWidget* parent, const QString& label, const QString& value = {},
                      const QString& kind = QStringLiteral("dir"), Pad pady = {0, 10});
// The browse step of a path field: a chosen path replaces the entry's text, a cancelled picker
// leaves it alone. The picker starts where the last choice for `place` was made (empty: the
// entry's label, else the kind; see pick_dir).
void browse_into(QLineEdit* entry, const QString& kind, const QString& place = {});
QStringList media_filters();

// A labelled read-only drop-down over `values`, showing `current` (nothing selected when it is
// not among them). An empty list is offered as one empty entry. The label is left out when empty.
Combo* combo(QWidget* parent, const QString& label, const QStringList& values, const QString& current = {},
             Pad pady = {0, 10}, int width = 260);

// A switch with a description beside it (font 10, FAINT); places itself.
Switch* make_switch(QWidget* parent, const QString& value = QStringLiteral("0"),
                    const QString& description = {});

// A one-line text in the page's font at `size` and `weight`, coloured, on a transparent
// background; not placed (the caller puts it into its own layout).
QLabel* text_label(QWidget* parent, const QString& text, double size, theme::Weight weight,
                   const QString& color);
// A quiet note (font 10, FAINT, wrapping at 620); places itself.
QLabel* hint(QWidget* parent, const QString& text);

} // namespace ui
