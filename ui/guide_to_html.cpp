// Build step: the user guide (Markdown) as an HTML page, written both as a file to install and as
// a C++ source that gives the window the page without looking for a file.
//   guide_to_html GUIDE.md GUIDE.html GUIDE_SOURCE.cpp

#include <QFile>
#include <QGuiApplication>
#include <QTextDocument>

#include <cstdio>

namespace {

bool write(const char* path, const QByteArray& bytes) {
    QFile out(QString::fromLocal8Bit(path));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size() || !out.flush()) {
        std::fprintf(stderr, "guide_to_html: %s could not be written\n", path);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: guide_to_html GUIDE.md GUIDE.html GUIDE_SOURCE.cpp\n", stderr);
        return 2;
    }
    QGuiApplication app(argc, argv);  // the document's fonts need it
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "guide_to_html: %s could not be read\n", argv[1]);
        return 1;
    }
    QTextDocument doc;
    doc.setMarkdown(QString::fromUtf8(in.readAll()));
    doc.setMetaInformation(QTextDocument::DocumentTitle, QStringLiteral("GORVA user guide"));
    const QByteArray html = doc.toHtml().toUtf8();
    // The page as a list of bytes: no limit on a string literal's length to meet.
    QByteArray source = "// Made by guide_to_html from the user guide; do not edit.\n"
                        "#include \"ui/guide.hpp\"\n"
                        "namespace gorva::ui {\n"
                        "namespace {\n"
                        "constexpr unsigned char kPage[] = {";
    for (qsizetype i = 0; i < html.size(); ++i) {
        if (i % 20 == 0) source += "\n";
        source += QByteArray::number(static_cast<unsigned char>(html[i])) + ",";
    }
    source += "\n};\n}  // namespace\n"
              "QString guide_html() {\n"
              "    return QString::fromUtf8(reinterpret_cast<const char*>(kPage), sizeof kPage);\n"
              "}\n"
              "}  // namespace gorva::ui\n";
    return write(argv[2], html) && write(argv[3], source) ? 0 : 1;
}
