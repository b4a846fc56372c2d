#pragma once

// What the window remembers across starts: the settings of both dialogs (the course file and the
// table choice with them), the seed, the "Choose up to" delay, the folder the file chooser was
// last in and the files last chosen. Kept in a QSettings store; the program's own store is the
// user's configuration file, tests give one in a temporary folder. A store that holds nothing of
// a record, or holds values the settings refuse, leaves that record as a fresh start has it.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

#include "base/settings.hpp"

class QSettings;

namespace gorva::ui {

struct Remembered {
    std::optional<ModelParameters> model;  // the model dialog was confirmed
    std::optional<int> delay_up_to;
    std::optional<GaParameters> ga;        // the GA dialog was confirmed
    std::optional<std::int64_t> seed;
    QString last_folder;
    QStringList recent_files;  // newest first
};

// The most recent files the chooser's menu offers.
inline constexpr int kRecentFiles = 8;

Remembered recall(QSettings& store);
void remember_model(QSettings& store, const ModelParameters& m, std::optional<int> delay_up_to);
void remember_ga(QSettings& store, const GaParameters& g, std::optional<std::int64_t> seed);
void remember_folder(QSettings& store, const QString& folder);
// Puts `file` first in the list of recent files (once), keeping kRecentFiles of them.
QStringList remember_recent_file(QSettings& store, const QString& file);

}  // namespace gorva::ui
