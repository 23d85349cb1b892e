#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <memory>
#include <string_view>

// A file written under a temporary name beside its destination and moved into place only when
// whole: a reader finds the previous file or the new one, never a part of it.
namespace models {

class PartFile {
public:
    explicit PartFile(QString destination);
    // Removes the part unless it was committed.
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Starts the part afresh, empty; false with error() set.
    bool restart();
    // Every byte written, or false with error() set (a full disk shows here, not at the end).
    bool write(std::string_view bytes);
    // Moves the part into place; empty on success, else why not (the part is then removed).
    QString commit();

    qint64 size() const { return size_; }
    // The first bytes written, to tell what the file is.
    const QByteArray& head() const { return head_; }
    const QString& error() const { return error_; }

private:
    void discard();

    QString destination_;
    QString part_;
    std::unique_ptr<QFile> file_;
    QByteArray head_;
    qint64 size_ = 0;
    QString error_;
};

// Decodes base64 text (white space skipped) into `out`, piece by piece; false when it is not
// base64 or cannot be written.
bool write_base64(std::string_view text, PartFile& out);

// Whether a file's first bytes are those of a PNG, JPEG, WebP or GIF image.
bool is_image(const QByteArray& head);

} // namespace models
