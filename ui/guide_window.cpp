/*
 * Keeps one guide window per parent: the first call builds and fills it, and later calls find it
 * by object name among the parent's direct children.
 */
#include <QTextBrowser>

#include "ui/guide.hpp"
#include "ui/screen_fit.hpp"

namespace gorva::ui {

QWidget* show_guide(QWidget& parent) {
    auto* browser = parent.findChild<QTextBrowser*>(QStringLiteral("guide"), Qt::FindDirectChildrenOnly);
    if (!browser) {
        browser = new QTextBrowser(&parent);
        browser->setObjectName(QStringLiteral("guide"));
        // With this flag the browser is a separate window, though the parent still owns and
        // deletes it.
        browser->setWindowFlags(Qt::Window);
        browser->setWindowTitle(QStringLiteral("GORVA guide"));
        browser->setOpenExternalLinks(true);
        browser->setHtml(guide_html());
        browser->resize(760, 900);
        place_on_screen(*browser, parent);
    }
    browser->show();
    browser->raise();
    browser->activateWindow();
    return browser;
}

}  // namespace gorva::ui
