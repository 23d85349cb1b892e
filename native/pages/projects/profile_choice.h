#pragma once

#include <QStringList>
#include <QWidget>

class QListWidget;

namespace native {

// "同时交付": the delivery profiles a project delivers under besides its master delivery, one
// checkable entry each (the built-ins first), wrapping across the dialog. Used by the new-project
// dialog, the batch dialog and the detail card's choice. Named "profiles"; its entries are found
// by their text, the profile's name.
class ProfileChoice : public QWidget {
    Q_OBJECT
public:
    // Reads the profiles there are now; those in `chosen` start checked.
    explicit ProfileChoice(QWidget* parent, const QStringList& chosen = {});

    // The checked profiles, in the order offered.
    QStringList chosen() const;
    void set_chosen(const QStringList& names);
    // Checks or unchecks one entry by name (as a click would); false when there is none.
    bool set_checked(const QString& name, bool checked);

private:
    QListWidget* list_ = nullptr;
};

} // namespace native
