#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// The prepared models (packaging/ocr/): where they are and whether they are intact.
namespace ocr {

// Where the models are looked for, in order: the folder named by VANTOREL_OCR_MODELS (tests,
// portable installs); in a packaged build ../share/vantorel/ocr beside the executable (ocr\ beside
// it on Windows); the development folder that packaging/ocr/setup-models.sh fills.
QStringList model_folders();
inline constexpr const char* MODELS_ENV = "VANTOREL_OCR_MODELS";

struct ModelFiles {
    QString folder;
    std::vector<int> rec_widths; // ascending: one recognition network per input width
    QString rec_path(int width) const;
    QString det_path() const;
    QString keys_path() const;
};

// The recognition widths the preparation writes.
inline const std::vector<int> REC_WIDTHS = {320, 480, 640, 960, 1280};

// The first model folder that exists, every file checked against its SHA256SUMS (once per folder
// and process). Throws OcrError naming the missing or damaged file.
const ModelFiles& verified_models(const QString& folder_override = {});

// The check itself, uncached: throws OcrError naming the first missing or damaged file.
ModelFiles verify_model_folder(const QString& folder);

} // namespace ocr
