// Licence documents copied into the licence folder: a size cap checked before a byte is read,
// the holes of sparse files kept, and a copy that lands under its name only when it is whole
// (a process killed mid-copy leaves no document that looks like the original).

#include "app/db/licenses.h"
#include "app/rules/license_files.h"
#include "tests/support/media.h"
#include "tests/support/temp_store.h"
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <sys/stat.h>

namespace {

constexpr qint64 MiB = 1024 * 1024;

class LicenceFiles : public test::TempStore {
protected:
    QString folder() const { return path("licenses"); }
    // A file of `size` bytes holding only holes but for `data` bytes at its start and at its end.
    QString sparse(const QString& name, qint64 size, qint64 data = 0) const {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        if (data > 0) {
            file.write(QByteArray(data, 'a'));
            file.seek(size - data);
            file.write(QByteArray(data, 'z'));
        }
        EXPECT_TRUE(file.resize(size));
        return file.fileName();
    }
    static qint64 allocated(const QString& file) {
        struct stat info {};
        return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? qint64(info.st_blocks) * 512 : -1;
    }
    // `size` bytes of `file` from `at`.
    static QByteArray bytes_at(const QString& file, qint64 at, qint64 size) {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) && in.seek(at) ? in.read(size) : QByteArray();
    }
    QStringList visible_files() const { return QDir(folder()).entryList(QDir::Files); }
};

TEST_F(LicenceFiles, ADocumentAboveTheCapIsRefusedWithItsSizeUnread) {
    struct Case {
        qint64 size;
        QString shown;
    };
    const std::vector<Case> cases = {{200 * MiB + 1, "200.0 MiB"}, {qint64(1) << 40, "1048576.0 MiB"}};
    for (const Case& c : cases) {
        const QString big = sparse("大.pdf", c.size);
        const auto stored = rules::store_license_file(big, folder());
        ASSERT_TRUE(std::holds_alternative<rules::Refusal>(stored)) << c.size;
        const auto& refusal = std::get<rules::Refusal>(stored);
        EXPECT_EQ(refusal.title, "授权文件过大");
        EXPECT_EQ(refusal.message, QStringLiteral("授权文件 %1 有 %2，超过 200 MiB 的上限。")
                                       .arg(QDir::toNativeSeparators(big), c.shown));
        EXPECT_FALSE(QFileInfo::exists(folder()));
    }
}

TEST_F(LicenceFiles, ASparseDocumentKeepsItsHoles) {
    const QString doc = sparse("扫描件.pdf", 200 * MiB, MiB); // exactly the cap: taken
    const auto stored = rules::store_license_file(doc, folder());
    ASSERT_TRUE(std::holds_alternative<QString>(stored))
        << std::get<rules::Refusal>(stored).message.toStdString();
    const QString copy = std::get<QString>(stored);
    EXPECT_EQ(QFileInfo(copy).size(), 200 * MiB);
    EXPECT_EQ(bytes_at(copy, 0, MiB), QByteArray(MiB, 'a'));
    EXPECT_EQ(bytes_at(copy, 100 * MiB, MiB), QByteArray(MiB, '\0'));
    EXPECT_EQ(bytes_at(copy, 199 * MiB, MiB), QByteArray(MiB, 'z'));
    EXPECT_LT(allocated(copy), 16 * MiB) << "the copy wrote out its holes";
    EXPECT_EQ(visible_files(), QStringList{"扫描件.pdf"});
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size() == 1)
        << "a temporary file is left";
}

// The CLI is killed while it copies a document: whatever it left, nothing under the
// document's name (or any name the folder shows) is less than the whole document.
TEST_F(LicenceFiles, AKillDuringTheCopyLeavesNoPartialDocument) {
    const QString doc = path("合同.pdf");
    {
        QFile out(doc);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        const QByteArray block(MiB, 'p');
        for (int i = 0; i < 150; ++i)
            out.write(block);
    }
    bool killed_mid_copy = false;
    for (int attempt = 0; attempt < 5 && !killed_mid_copy; ++attempt) {
        QProcess cli;
        cli.start(test::cli_program(),
                  {"--data-dir", dir(), "license", "add", "--name", "甲", "--file", doc});
        ASSERT_TRUE(cli.waitForStarted());
        // As soon as the copy has begun.
        test::wait_until(
            [&] {
                return !QDir(folder()).entryList(QDir::Files | QDir::Hidden).isEmpty() ||
                       cli.state() == QProcess::NotRunning;
            },
            std::chrono::seconds(30));
        cli.kill();
        cli.waitForFinished();
        killed_mid_copy = db::list_licenses().empty();
        for (const QString& name : visible_files())
            EXPECT_EQ(QFileInfo(QDir(folder()).filePath(name)).size(), 150 * MiB) << name.toStdString();
        for (const auto& licence : db::list_licenses())
            db::delete_license(licence.id);
        for (const QString& name : visible_files())
            QFile::remove(QDir(folder()).filePath(name));
    }
    EXPECT_TRUE(killed_mid_copy) << "every copy ended before the kill";
    // The next save takes the document's own name.
    const auto run = test::run_cli(dir(), {"license", "add", "--name", "甲", "--file", doc});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(visible_files(), QStringList{"合同.pdf"});
}

} // namespace
