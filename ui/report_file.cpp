/*
 * Turns the report text into the bytes to save, choosing HTML or plain text by the file suffix,
 * and hands them to the shared file replacement, whose failure text is passed back.
 */
#include "ui/report_file.hpp"

#include <QFileInfo>

#include <filesystem>
#include <vector>

#include "report/files.hpp"

namespace gorva::ui {

QString report_html(const QString& text) {
    return QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>GORVA report</title>\n"
                          "</head>\n<body>\n<pre>\n%1</pre>\n</body>\n</html>\n")
        .arg(text.toHtmlEscaped());
}

std::optional<std::string> save_report(const QString& text, const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    const bool html = suffix == QStringLiteral("html") || suffix == QStringLiteral("htm");
    const std::filesystem::path target(path.toStdString());
    const std::vector<ResultFile> files{{target, (html ? report_html(text) : text).toStdString()}};
    // A bare name such as "report.txt" has no parent path, so the current folder is given instead
    // of an empty one.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    return replace_files(files, folder).failure;
}

}  // namespace gorva::ui
