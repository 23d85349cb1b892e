#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// Episode order and numbers as series arrive: "第1集" … "第80集", "ep9", "第十二集", full-width
// digits, zero-padded or not.
namespace rules {

// The natural order of two file names: digit runs compare as numbers (第2集 before 第10集),
// Chinese numerals in an episode marker as the number they spell (第十二集 = 12), full-width
// digits as digits; names that still compare equal fall back to code-point order, so the order
// is total and stable. Negative, zero or positive like QString::compare.
int compare_episode_names(const QString& a, const QString& b);

// `names` in that order.
void sort_episode_names(QStringList& names);

// The episode number a file name carries: the number of an episode marker (第12集, 第十二话,
// EP12, E12), else the last number in the name's stem that is not a technical one (1080p, x264,
// 4K). None when the name carries no number.
std::optional<qint64> episode_number(const QString& file_name);

// What the names' numbers say about the series, where the names carry numbers: the numbers
// missing between the first episode and the last, the numbers more than one file carries, and
// the names that carry none (delivered under their own names whatever the naming).
struct Numbering {
    std::vector<qint64> missing;
    struct Double {
        qint64 number;
        int files;
    };
    std::vector<Double> doubled;
    QStringList unnumbered; // the names that carry no number, in the given order
    bool fine() const { return missing.empty() && doubled.empty() && unnumbered.isEmpty(); }
};
// Checked only when at least two names carry a number.
Numbering check_numbering(const QStringList& file_names);
// "缺少第 23、31 集；第 5 集有 2 个文件；未识别集数：花絮.mp4"; empty when nothing is wrong. At most `limit`
// numbers are named in each part ("缺少第 1、2、3 等 40 集").
QString numbering_text(const Numbering& numbering, int limit = 12);

// The warnings about a scanned folder, one a line: its numbering_text (where the names carry
// numbers) and the entries left out because they are not plain files. Empty when there are none.
QString scan_notes(const QStringList& files, const QStringList& skipped);

// The Chinese numeral `text` as a number (十二 = 12, 一百零五 = 105, 两千 = 2000); none when it
// is not one.
std::optional<qint64> chinese_numeral(const QString& text);

} // namespace rules
