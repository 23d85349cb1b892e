#pragma once

#include "tests/support/burned_clip.h"
#include "tests/support/temp_store.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <vector>

// Projects whose episodes carry burned-in subtitles, processed with "OCR 文字识别" on: the
// clips, the outputs read back, and a temporary folder of the test's own for the reading's pipes
// (so that a test sees that none is left behind).
namespace test {

struct ExpectedCue {
    double start, end;
    QStringList lines;
};

// Two cues over a plain picture, as most tests burn them in.
extern const QString TWO_CUES;
extern const std::vector<ExpectedCue> TWO_CUES_READ;

// Settings saved at the start: software encoding to a small delivery, the reading on, the
// manifest written.
class OcrRun : public TempStore {
protected:
    void SetUp() override;
    void TearDown() override;

    QString source() const { return path(QStringLiteral("素材")); }
    QString out(const QString& project, const QString& name = {}) const;
    // An episode with `clip` burned in, in the source folder.
    void burn(const QString& name, const BurnedClip& clip) const;

    static QByteArray read_all(const QString& file);
    nlohmann::json manifest(const QString& project) const;
    // The folders the reading's pipes were made in that are still there.
    QStringList pipe_folders() const;
    // Partial files left in the project's output folder.
    QStringList partial_files(const QString& project) const;

    // The SRT holds exactly `expected`: lines equal (spaces and punctuation aside), each edge
    // within `edge` seconds.
    static void expect_srt(const QString& file, const std::vector<ExpectedCue>& expected, double edge = 0.1);

private:
    QByteArray old_tmpdir_;
};

} // namespace test
