#pragma once

#include "app/db/licenses.h"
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
class DateEdit;
} // namespace ui

namespace native {

class LicenseSeriesField;

// "新增授权" / "编辑授权": name, licensor (from the companies), contract number, start and end
// dates (pickers), content, the licence document and the series it covers, saved through the
// core's licence rule (the document is copied into the licence folder). A refusal or a store error keeps the
// dialog open with every field as entered.
//
// A stored date that is not a date (free text) is shown beside its picker and kept as written
// unless the picker is changed; an empty one shows as "未填写". A date may be typed in full
// ("2025-06-01", "2025/6/1", "2025年6月1日"); a text that does not read as one is named under the
// dates and keeps the dialog from saving until it is put right.
class LicenseDialog : public ui::Dialog {
    Q_OBJECT
public:
    LicenseDialog(QWidget* parent, const std::optional<db::License>& license = std::nullopt);

    // Whether a save has succeeded (the dialog then closes itself).
    bool saved() const { return saved_; }

    // The picker's value that stands for "no date".
    static QDate no_date();

private:
    // The parts of the form, top to bottom.
    void add_name_and_licensor(const db::LicenseFields& start, const QStringList& companies);
    void add_dates(const db::LicenseFields& start, bool fresh);
    void add_rest(const db::LicenseFields& start);
    void add_footer();
    // A labelled date picker in `parent` starting at the stored `text`.
    ui::DateEdit* add_date(QWidget* parent, const QString& name, const QString& label, const QString& text,
                           const QDate& fallback);
    // What a picker gives to the save: the stored text while untouched, else its date.
    QString date_value(QDateEdit* picker) const;
    // The line under the dates naming a typed text that is no date; empty when none is.
    void show_date_error();
    void save();

    std::optional<qint64> id_;
    QLineEdit* name_ = nullptr;
    ui::Combo* licensor_ = nullptr;
    QMap<QString, QString> licensor_values_; // shown text → stored licensor
    QLineEdit* contract_ = nullptr;
    ui::DateEdit* start_ = nullptr;
    ui::DateEdit* end_ = nullptr;
    QLabel* date_error_ = nullptr;
    QMap<QDateEdit*, QString> stored_dates_;
    QMap<QDateEdit*, bool> touched_;
    QLineEdit* content_ = nullptr;
    QLineEdit* file_ = nullptr;
    LicenseSeriesField* series_ = nullptr;
    bool saved_ = false;
};

} // namespace native
