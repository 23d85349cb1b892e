#pragma once

#include "app/db/records.h"
#include "native/kit/dialog.h"

#include <QDate>
#include <QMap>
#include <QString>
#include <optional>

class QDateEdit;
class QLabel;
class QLineEdit;

namespace ui {
class Combo;
}

namespace native {

class LicenseSeriesField;

// "新增授权" / "编辑授权": name, licensor (from the companies), contract number, start and end
// dates (pickers), content, the licence document and the series it covers, saved through the
// core's licence rule (the document is copied into the licence folder). A refusal or a store error keeps the
// dialog open with every field as entered.
//
// A stored date that is not a date (free text) is shown beside its picker and kept as written
// unless the picker is changed; an empty one shows as "未填写".
class LicenseDialog : public ui::Dialog {
    Q_OBJECT
public:
    LicenseDialog(QWidget* parent, const std::optional<db::License>& license = std::nullopt);

    // Whether a save has succeeded (the dialog then closes itself).
    bool saved() const { return saved_; }

    // The picker's value that stands for "no date".
    static QDate no_date();

private:
    // A labelled date picker in `parent` starting at the stored `text`.
    QDateEdit* add_date(QWidget* parent, const QString& name, const QString& label, const QString& text,
                        const QDate& fallback);
    // What a picker gives to the save: the stored text while untouched, else its date.
    QString date_value(QDateEdit* picker) const;
    void save();

    std::optional<qint64> id_;
    QLineEdit* name_ = nullptr;
    ui::Combo* licensor_ = nullptr;
    QMap<QString, QString> licensor_values_; // shown text → stored licensor
    QLineEdit* contract_ = nullptr;
    QDateEdit* start_ = nullptr;
    QDateEdit* end_ = nullptr;
    QMap<QDateEdit*, QString> stored_dates_;
    QMap<QDateEdit*, bool> touched_;
    QLineEdit* content_ = nullptr;
    QLineEdit* file_ = nullptr;
    LicenseSeriesField* series_ = nullptr;
    bool saved_ = false;
};

} // namespace native
