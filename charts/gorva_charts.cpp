// gorva-charts: draws every chart of a model for gorva-batch --charts. Reads the model (see
// chart_input.hpp) on standard input, writes the pictures on standard output, touches no file.
// Exit codes: 0 done, 2 the input cannot be read, 3 a chart cannot be drawn or written out.

#include <QApplication>
#include <QThreadPool>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include "charts/chart_input.hpp"
#include "charts/render.hpp"

namespace {

bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Qt tells a thread that could not start only by a warning, then waits for the work given to it:
// the helper ends at once with the reason instead.
void on_qt_message(QtMsgType type, const QMessageLogContext&, const QString& text) {
    const QByteArray line = text.toLocal8Bit();
    if (text.startsWith(QStringLiteral("QThread::start: Thread creation error"))) {
        std::fprintf(stderr, "gorva-charts: a thread could not start (%s)\n", line.constData());
        std::_Exit(3);
    }
    if (type != QtDebugMsg && type != QtInfoMsg) std::fprintf(stderr, "%s\n", line.constData());
}

}  // namespace

int main(int argc, char** argv) {
    if (isatty(STDIN_FILENO)) {
        std::fputs("gorva-charts: draws the charts for gorva-batch --charts; it reads a model on its standard "
                   "input and is not run by hand\n",
                   stderr);
        return 2;
    }
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    if (std::cin.bad()) {
        std::fputs("gorva-charts: the model could not be read\n", stderr);
        return 2;
    }
    std::string error;
    const auto chart_input = gorva::charts::decode_chart_input(input, error);
    if (!chart_input) {
        std::fprintf(stderr, "gorva-charts: the model could not be read: %s\n", error.c_str());
        return 2;
    }
    // Pictures need no display: always the offscreen platform, whatever the caller's session.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qInstallMessageHandler(on_qt_message);
    QApplication app(argc, argv);
    // Drawing on this thread alone: an image conversion never waits for a thread that could not start.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    const auto pictures = gorva::charts::render_all(chart_input->model,
                                                    chart_input->forecast ? &*chart_input->forecast : nullptr);
    if (!pictures) {
        std::fputs("gorva-charts: a chart could not be drawn\n", stderr);
        return 3;
    }
    if (!write_all(STDOUT_FILENO, gorva::charts::encode_pictures(*pictures))) {
        std::fprintf(stderr, "gorva-charts: the pictures could not be written: %s\n", std::strerror(errno));
        return 3;
    }
    return 0;
}
