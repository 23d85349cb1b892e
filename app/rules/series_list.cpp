#include "app/rules/series_list.h"

#include "app/rules/filing_number.h"
#include "app/rules/output_folder.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>

namespace rules {
namespace {

const QStringList HEADER = {"folder", "name", "licensor", "filing_no"};

Refusal problem(int line, const QString& what) {
    const QString where = line > 0 ? QStringLiteral("第 %1 行：").arg(line) : QString();
    return Refusal{QStringLiteral("名单文件有误"), where + what};
}

struct Record {
    int line = 0;
    QStringList cells;
};

// The records of the text as CSV reads them (quoted cells may hold commas, quotes doubled and
// line breaks), or the line where a quote was left open.
std::variant<std::vector<Record>, Refusal> records(const QString& text) {
    std::vector<Record> out;
    Record current{1, {}};
    QString cell;
    bool quoted = false, was_quoted = false;
    int line = 1;
    const auto end_cell = [&] {
        current.cells << (was_quoted ? cell : cell.trimmed());
        cell.clear();
        was_quoted = false;
    };
    const auto end_record = [&] {
        end_cell();
        if (!(current.cells.size() == 1 && current.cells.front().trimmed().isEmpty()))
            out.push_back(current);
        current = Record{line, {}};
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool newline = c == QLatin1Char('\n') || c == QLatin1Char('\r');
        if (newline && c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            ++i;
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                cell += QLatin1Char('"');
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                cell += newline ? QChar(QLatin1Char('\n')) : c;
                line += newline ? 1 : 0;
            }
            continue;
        }
        if (c == QLatin1Char('"') && cell.trimmed().isEmpty() && !was_quoted) {
            quoted = was_quoted = true;
            cell.clear();
        } else if (c == QLatin1Char('"') || (was_quoted && !c.isSpace() && c != QLatin1Char(','))) {
            return problem(
                line,
                QStringLiteral("引号使用有误（含逗号或引号的内容请整体加英文双引号，内部引号写两次）。"));
        } else if (c == QLatin1Char(',')) {
            end_cell();
        } else if (newline) {
            ++line;
            end_record();
        } else if (!was_quoted) {
            cell += c;
        }
    }
    if (quoted)
        return problem(current.line, QStringLiteral("引号没有结束。"));
    end_record();
    return out;
}

bool plain_folder_name(const QString& name) {
    return is_safe_project_name(name) && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\'));
}

std::variant<ListedSeries, Refusal> row_of(const Record& r) {
    if (r.cells.size() != HEADER.size())
        return problem(r.line, QStringLiteral("需要 4 列（folder,name,licensor,filing_no），这一行有 %1 列。")
                                   .arg(r.cells.size()));
    ListedSeries row{r.line, r.cells[0], r.cells[1], r.cells[2].trimmed(), {}};
    if (row.folder.isEmpty())
        return problem(r.line, QStringLiteral("folder 不能为空。"));
    if (!plain_folder_name(row.folder))
        return problem(
            r.line,
            QStringLiteral("folder「%1」需要是父文件夹下一个子文件夹的名称，不能是路径。").arg(row.folder));
    if (!row.name.isEmpty() && !is_safe_project_name(row.name.trimmed()))
        return problem(r.line, QStringLiteral("名称「%1」不能作为文件夹名。").arg(row.name));
    row.name = row.name.trimmed();
    const auto filing = check_filing_no(r.cells[3]);
    if (const auto* refusal = std::get_if<Refusal>(&filing))
        return problem(r.line, refusal->message);
    row.filing_no = std::get<QString>(filing);
    return row;
}

} // namespace

std::variant<std::vector<ListedSeries>, Refusal> parse_series_list(const QByteArray& raw) {
    QByteArray bytes = raw;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decode(bytes);
    if (decode.hasError() || text.contains(QChar(0)))
        return problem(0, QStringLiteral("不是 UTF-8 编码的文本（请另存为 UTF-8 CSV）。"));
    auto parsed = records(text);
    if (const auto* refusal = std::get_if<Refusal>(&parsed))
        return *refusal;
    const std::vector<Record>& all = std::get<std::vector<Record>>(parsed);
    if (all.empty() || all.front().cells != HEADER)
        return problem(1, QStringLiteral("第一行需要是表头 folder,name,licensor,filing_no。"));
    if (all.size() - 1 > size_t(SERIES_LIST_MAX_ROWS))
        return problem(0, QStringLiteral("行数过多（最多 %1 行）。").arg(SERIES_LIST_MAX_ROWS));
    std::vector<ListedSeries> rows;
    QHash<QString, int> seen;
    for (size_t i = 1; i < all.size(); ++i) {
        auto row = row_of(all[i]);
        if (const auto* refusal = std::get_if<Refusal>(&row))
            return *refusal;
        ListedSeries& listed = std::get<ListedSeries>(row);
        if (seen.contains(listed.folder))
            return problem(listed.line, QStringLiteral("子文件夹「%1」已在第 %2 行列出。")
                                            .arg(listed.folder)
                                            .arg(seen.value(listed.folder)));
        seen.insert(listed.folder, listed.line);
        rows.push_back(std::move(listed));
    }
    return rows;
}

std::variant<std::vector<ListedSeries>, Refusal> read_series_list(const QString& file) {
    const QFileInfo info(file);
    if (!info.exists())
        return problem(0, QStringLiteral("文件不存在：%1").arg(file));
    if (!info.isFile())
        return problem(0, QStringLiteral("不是普通文件：%1").arg(file));
    if (info.size() > SERIES_LIST_MAX_BYTES)
        return problem(0, QStringLiteral("文件过大（最多 %1 字节）。").arg(SERIES_LIST_MAX_BYTES));
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return problem(0, QStringLiteral("无法读取 %1：%2").arg(file, in.errorString()));
    const QByteArray bytes = in.read(SERIES_LIST_MAX_BYTES + 1);
    if (bytes.size() > SERIES_LIST_MAX_BYTES)
        return problem(0, QStringLiteral("文件过大（最多 %1 字节）。").arg(SERIES_LIST_MAX_BYTES));
    return parse_series_list(bytes);
}

std::optional<Refusal> check_listed_folders(const std::vector<ListedSeries>& rows, const QStringList& found) {
    for (const ListedSeries& row : rows)
        if (!found.contains(row.folder))
            return problem(row.line,
                           QStringLiteral("子文件夹「%1」不存在，或其中没有视频文件。").arg(row.folder));
    return std::nullopt;
}

} // namespace rules
