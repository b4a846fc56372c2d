#include "ui/window_store.hpp"

#include <QSettings>

#include <string>

#include "base/setting_values.hpp"
#include "ui/setting_text.hpp"

namespace gorva::ui {

namespace {

// Each setting is stored under its gorva-batch name as the text --set takes, so that reading it
// back goes through the same checks; the three thresholds are the one text "a,b,c".
template <class Record>
void write_fields(QSettings& store, std::span<const Field<Record>> fields, const Record& r) {
    for (const auto& f : fields)
        if (!is_threshold_field(f.name))
            store.setValue(QString::fromUtf8(f.name.data(), static_cast<qsizetype>(f.name.size())),
                           QString::fromStdString(setting_text(f, r)));
}

// The values stored in the current group, by name.
void read_group(QSettings& store, GivenValues& given) {
    for (const QString& key : store.childKeys()) {
        const std::string name = key.toStdString();
        if (known_setting(name)) given[name].push_back(store.value(key).toString().toStdString());
    }
}

}  // namespace

Remembered recall(QSettings& store) {
    Remembered out;
    GivenValues model_given, ga_given;
    store.beginGroup(QStringLiteral("model"));
    read_group(store, model_given);
    bool ok = false;
    const int up_to = store.value(QStringLiteral("choose_up_to")).toInt(&ok);
    store.endGroup();
    store.beginGroup(QStringLiteral("ga"));
    read_group(store, ga_given);
    const QString seed = store.value(QStringLiteral("seed")).toString();
    store.endGroup();

    // A record is taken whole or not at all: a value refused (a store edited by hand, or written by
    // a version with other ranges) leaves the record as a fresh start has it.
    if (!model_given.empty()) {
        Settings s;
        s.apply_first_run_rule();
        if (apply_settings(model_given, s).empty()) {
            out.model = s.model;
            if (ok && up_to >= 1 && up_to <= 10) out.delay_up_to = up_to;
        }
    }
    if (!ga_given.empty()) {
        Settings s;
        s.apply_first_run_rule();
        if (apply_settings(ga_given, s).empty()) {
            out.ga = s.ga;
            bool seed_ok = false;
            const qlonglong v = seed.toLongLong(&seed_ok);
            if (seed_ok) out.seed = static_cast<std::int64_t>(v);
        }
    }
    out.last_folder = store.value(QStringLiteral("chooser/last_folder")).toString();
    out.recent_files = store.value(QStringLiteral("chooser/recent_files")).toStringList();
    return out;
}

void remember_model(QSettings& store, const ModelParameters& m, std::optional<int> delay_up_to) {
    store.beginGroup(QStringLiteral("model"));
    store.remove(QString());
    write_fields(store, model_fields(), m);
    write_fields(store, input_fields(), m);
    store.setValue(QStringLiteral("user_thresholds"), QString::fromStdString(user_thresholds_text(m)));
    if (delay_up_to) store.setValue(QStringLiteral("choose_up_to"), *delay_up_to);
    store.endGroup();
    store.sync();
}

void remember_ga(QSettings& store, const GaParameters& g, std::optional<std::int64_t> seed) {
    store.beginGroup(QStringLiteral("ga"));
    store.remove(QString());
    write_fields(store, ga_fields(), g);
    if (seed) store.setValue(QStringLiteral("seed"), QString::number(static_cast<long long>(*seed)));
    store.endGroup();
    store.sync();
}

void remember_folder(QSettings& store, const QString& folder) {
    store.setValue(QStringLiteral("chooser/last_folder"), folder);
    store.sync();
}

QStringList remember_recent_file(QSettings& store, const QString& file) {
    QStringList files = store.value(QStringLiteral("chooser/recent_files")).toStringList();
    files.removeAll(file);
    files.prepend(file);
    while (files.size() > kRecentFiles) files.removeLast();
    store.setValue(QStringLiteral("chooser/recent_files"), files);
    store.sync();
    return files;
}

}  // namespace gorva::ui
