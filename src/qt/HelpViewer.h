// The Linux desktops' help viewer: an ordinary top-level window titled HelpWindowTitle with the
// manual's contents on the left (from the contents file the compiled help is made from, in its
// order) and the page on the right, with links between pages and back and forward. The pages are
// read from disk each time they are shown; what cannot be read is said in the page's place.
#pragma once

#include <QTextBrowser>
#include <QTreeWidget>
#include <QWidget>

#include <string>
#include <vector>

#include "core/HelpContents.h"

class QToolButton;

namespace lumivex::qt {

// The page browser: reads pages from the manual's folder as UTF-8, with the pages' point sizes
// turned into pixels at the desktop's DPI (Qt's own scaling is off), and shows a message in place
// of a page it cannot read.
class HelpBrowser : public QTextBrowser {
public:
    HelpBrowser(QWidget* parent, int dpi);
    QVariant loadResource(int type, const QUrl& name) override;

private:
    int dpi_;
};

class HelpWindow : public QWidget {
public:
    // Laid out at dpi; shows the contents file's first topic (or why there is none).
    HelpWindow(const std::string& contentsFile, int dpi);

    QTreeWidget* Contents;
    HelpBrowser* Page;
    QToolButton* BTNback;
    QToolButton* BTNforward;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // The buttons above, the contents and the page side by side below, at dpi.
    void LayOut(int dpi);
    // The contents list from topics_; choosing a topic shows its page.
    void FillContents();
    // Marks the topic of the page shown, if the contents have it.
    void SelectTopicOf(const QUrl& page);
    // The page's accessible name: its title.
    void NamePage();

    QUrl folder_;
    std::vector<HelpTopic> topics_;
};

}  // namespace lumivex::qt
