#pragma once

// The report saved as a file: plain text, or an HTML page when the name ends in ".html" or
// ".htm" (any case). The file is replaced whole, as the result files are.

#include <QString>

#include <optional>
#include <string>

namespace gorva::ui {

// The report as an HTML page: the text, escaped, in one preformatted block.
QString report_html(const QString& text);

// Writes the report to `path`; none when written, else the reason.
std::optional<std::string> save_report(const QString& text, const QString& path);

}  // namespace gorva::ui
