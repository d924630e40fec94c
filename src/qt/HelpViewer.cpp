#include "qt/HelpViewer.h"

#include <QAccessible>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QRegularExpression>
#include <QSplitter>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

#include "core/Layout.h"
#include "core/Texts.h"
#include "qt/QtSupport.h"

namespace lumivex::qt {

namespace {

// The pages' style sheets as this desktop shows them: sizes in points, which Qt would turn into
// pixels at a DPI of its own, and in CSS pixels (1/96 inch), which Qt takes as device pixels, in
// device pixels at the desktop's DPI (a point is 1/72 inch); and the Japanese Windows UI face the
// pages ask for replaced by its counterpart here (the font system would put a Latin face in its
// place).
QString ForThisDesktop(const QString& html, int dpi) {
    static const QRegularExpression style(QStringLiteral("<style[^>]*>.*?</style>"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression sizes(QStringLiteral("(\\d+(?:\\.\\d+)?)(pt|px)\\b"));
    QString out;
    qsizetype done = 0;
    for (auto blocks = style.globalMatch(html); blocks.hasNext();) {
        const QRegularExpressionMatch block = blocks.next();
        out += html.mid(done, block.capturedStart() - done);
        QString css = block.captured();
        QString converted;
        qsizetype cssDone = 0;
        for (auto found = sizes.globalMatch(css); found.hasNext();) {
            const QRegularExpressionMatch size = found.next();
            const double perInch = size.captured(2) == QLatin1String("pt") ? 72.0 : 96.0;
            const long pixels = std::lround(size.captured(1).toDouble() * dpi / perInch);
            converted += css.mid(cssDone, size.capturedStart() - cssDone) + QString::number(pixels) + QStringLiteral("px");
            cssDone = size.capturedEnd();
        }
        converted += css.mid(cssDone);
        converted.replace(QStringLiteral("\"MS UI Gothic\""), QStringLiteral("\"IPAPGothic\", \"IPAGothic\""),
                          Qt::CaseInsensitive);
        out += converted;
        done = block.capturedEnd();
    }
    return out + html.mid(done);
}

// A message in the page's place, saying which file could not be read; in the pages' own face and
// size.
QString Unreadable(const char* format, const QString& file, int dpi) {
    const QString message = Ui(format).replace(QStringLiteral("%s"), file);
    return ForThisDesktop(QStringLiteral("<html><head><style>body { font-family: \"MS UI Gothic\", sans-serif; "
                                         "font-size: 10pt; margin: 12px; }</style></head><body><p>") +
                              message.toHtmlEscaped() + QStringLiteral("</p></body></html>"),
                          dpi);
}

}  // namespace

HelpBrowser::HelpBrowser(QWidget* parent, int dpi) : QTextBrowser(parent), dpi_(dpi) {
    setOpenExternalLinks(false);
    setOpenLinks(true);
    // Qt's own spacing of blocks, in device pixels, at the desktop's DPI like the rest.
    const auto px = [dpi](int design) { return QString::number(layout::Scale(design, dpi)) + QStringLiteral("px"); };
    document()->setDefaultStyleSheet(QStringLiteral("p, ul, ol { margin-top: %1; margin-bottom: %1; } "
                                                    "h1 { margin-top: %2; margin-bottom: %1; } "
                                                    "h2 { margin-top: %3; margin-bottom: %1; }")
                                         .arg(px(12), px(18), px(16)));
}

QVariant HelpBrowser::loadResource(int type, const QUrl& name) {
    if (type != QTextDocument::HtmlResource) return QTextBrowser::loadResource(type, name);
    const QString path = name.toLocalFile();
    QFile file(path);
    if (path.isEmpty() || !QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return Unreadable(text::HelpPageUnreadable, path.isEmpty() ? name.toString() : path, dpi_);
    // The installed pages are UTF-8 (the compiled help has them in code page 932).
    return ForThisDesktop(QString::fromUtf8(file.readAll()), dpi_);
}

HelpWindow::HelpWindow(const std::string& contentsFile, int dpi) : QWidget(nullptr, Qt::Window) {
    setObjectName(QStringLiteral("HelpViewer"));
    setWindowTitle(Ui(text::HelpWindowTitle));
    setAccessibleName(Ui(text::HelpWindowTitle));

    LayOut(dpi);
    QObject::connect(BTNback, &QToolButton::clicked, Page, &QTextBrowser::backward);
    QObject::connect(BTNforward, &QToolButton::clicked, Page, &QTextBrowser::forward);
    QObject::connect(Page, &QTextBrowser::backwardAvailable, BTNback, &QWidget::setEnabled);
    QObject::connect(Page, &QTextBrowser::forwardAvailable, BTNforward, &QWidget::setEnabled);
    QObject::connect(Page, &QTextBrowser::sourceChanged, [this](const QUrl& page) {
        NamePage();
        SelectTopicOf(page);
        // A new page where the focus is: told as a browser tells a loaded document, so that a
        // screen reader reads its title.
        if (Page->hasFocus()) {
            QAccessibleEvent focus(Page, QAccessible::Focus);
            QAccessible::updateAccessibility(&focus);
        }
    });

    const QString contentsPath = QFileInfo(QString::fromStdString(contentsFile)).absoluteFilePath();
    folder_ = QUrl::fromLocalFile(QFileInfo(contentsPath).absolutePath() + QLatin1Char('/'));
    QFile file(contentsPath);
    if (QFileInfo(contentsPath).isFile() && file.open(QIODevice::ReadOnly))
        topics_ = ParseHelpContents(file.readAll().toStdString());

    FillContents();

    if (topics_.empty()) {
        // No contents to read: the whole window says so, and nothing else happens.
        Page->setHtml(Unreadable(text::HelpContentsUnreadable, contentsPath, dpi));
        NamePage();
        std::fprintf(stderr, "lumivex: cannot read the help contents %s\n", contentsPath.toLocal8Bit().constData());
    } else {
        Page->setSource(folder_.resolved(QUrl(Ui(topics_.front().page))));
    }
}

// The two buttons above, the contents and the page side by side below, at dpi.
void HelpWindow::LayOut(int dpi) {
    const int gap = layout::Scale(4, dpi);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(gap, gap, gap, gap);
    column->setSpacing(gap);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(gap);
    auto button = [&](const char* name, const char* caption, Qt::ArrowType arrow) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(Ui(caption));
        b->setAccessibleName(Ui(caption));
        b->setArrowType(arrow);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setFixedHeight(layout::Scale(layout::HelpButtonHeight, dpi));
        b->setEnabled(false);
        buttons->addWidget(b);
        return b;
    };
    BTNback = button("BTNback", text::HelpBack, Qt::LeftArrow);
    BTNforward = button("BTNforward", text::HelpForward, Qt::RightArrow);
    buttons->addStretch(1);
    column->addLayout(buttons);

    auto* split = new QSplitter(Qt::Horizontal, this);
    Contents = new QTreeWidget(split);
    Contents->setObjectName(QStringLiteral("Contents"));
    Contents->setAccessibleName(Ui(text::HelpContentsTitle));
    Contents->setHeaderHidden(true);
    // Qt reports the hidden header's cell all the same; it says what the column is, not "1".
    Contents->setHeaderLabel(Ui(text::HelpContentsTitle));
    Contents->installEventFilter(this);
    Contents->setRootIsDecorated(false);
    Page = new HelpBrowser(split, dpi);
    Page->setObjectName(QStringLiteral("Page"));
    split->setChildrenCollapsible(false);
    split->setStretchFactor(1, 1);
    const int contentsWidth = layout::Scale(layout::HelpContentsWidth, dpi);
    split->setSizes({contentsWidth, layout::Scale(layout::HelpViewerWidth, dpi) - contentsWidth});
    column->addWidget(split, 1);
    resize(layout::Scale(layout::HelpViewerWidth, dpi), layout::Scale(layout::HelpViewerHeight, dpi));
}

// Each topic under the last one a level above it; a click or the keyboard's activation shows the
// topic's page (once: each is one step back).
void HelpWindow::FillContents() {
    std::vector<QTreeWidgetItem*> open;
    for (size_t i = 0; i < topics_.size(); ++i) {
        const HelpTopic& t = topics_[i];
        const size_t depth = std::min(static_cast<size_t>(t.depth), open.size());
        open.resize(depth);
        auto* item = depth == 0 ? new QTreeWidgetItem(Contents) : new QTreeWidgetItem(open.back());
        item->setText(0, Ui(t.name));
        item->setData(0, Qt::UserRole, static_cast<qulonglong>(i));
        open.push_back(item);
    }
    Contents->expandAll();
    auto show = [this](QTreeWidgetItem* item) {
        const QUrl page = folder_.resolved(QUrl(Ui(topics_[item->data(0, Qt::UserRole).toULongLong()].page)));
        if (page != Page->source()) Page->setSource(page);
    };
    QObject::connect(Contents, &QTreeWidget::itemActivated, show);
    QObject::connect(Contents, &QTreeWidget::itemClicked, show);
}

void HelpWindow::showEvent(QShowEvent* e) {
    // Classed before it is first mapped, as the program's other windows.
    SetWindowClass(this, "LumivexHelp");
    QWidget::showEvent(e);
}

void HelpWindow::SelectTopicOf(const QUrl& page) {
    const QString shown = page.adjusted(QUrl::RemoveFragment).toLocalFile();
    for (QTreeWidgetItemIterator it(Contents); *it != nullptr; ++it) {
        const HelpTopic& t = topics_[(*it)->data(0, Qt::UserRole).toULongLong()];
        if (folder_.resolved(QUrl(Ui(t.page))).toLocalFile() == shown) {
            // The current item is where a tree's focus is: Qt tells assistive technology that
            // it has the focus whenever it changes. Unless the contents have the focus, only the
            // selection follows the page; the current item follows when they get it.
            if (Contents->hasFocus()) Contents->setCurrentItem(*it);
            else Contents->selectionModel()->select(Contents->indexFromItem(*it), QItemSelectionModel::ClearAndSelect);
            return;
        }
    }
    Contents->clearSelection();
}

void HelpWindow::NamePage() {
    // A screen reader names the page by its title, as a browser its document; a message in a
    // page's place has none, and is the viewer's.
    const QString title = Page->documentTitle();
    Page->setAccessibleName(title.isEmpty() ? Ui(text::HelpWindowTitle) : title);
}

bool HelpWindow::eventFilter(QObject* watched, QEvent* e) {
    // The contents get the focus: their current item becomes the topic shown (selected).
    if (watched == Contents && e->type() == QEvent::FocusIn) {
        const QList<QTreeWidgetItem*> selected = Contents->selectedItems();
        if (!selected.isEmpty() && Contents->currentItem() != selected.front()) Contents->setCurrentItem(selected.front());
    }
    return QWidget::eventFilter(watched, e);
}

}  // namespace lumivex::qt
