#include "qt/CoordWindow.h"

#include <QMouseEvent>

#include <algorithm>

#include "qt/QtSupport.h"
#include "core/Layout.h"
#include "core/Texts.h"

namespace lumivex::qt {

namespace {
QWidget* Panel(QWidget* parent, const char* name, const char* accessibleName, uint32_t rgb) {
    auto* p = new QWidget(parent);
    p->setObjectName(QString::fromLatin1(name));
    p->setAccessibleName(Ui(accessibleName));
    QPalette pal = p->palette();
    pal.setColor(QPalette::Window, QColor::fromRgb(static_cast<QRgb>(rgb)));
    p->setPalette(pal);
    p->setAutoFillBackground(true);
    return p;
}

QLabel* Label(QWidget* panel, const char* name) {
    auto* l = new QLabel(panel);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setWordWrap(false);
    l->setMargin(0);
    l->setIndent(0);
    return l;
}
}  // namespace

CoordWindow::CoordWindow(Desktop& desktop, const layout::CoordMetrics& metrics)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                           Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      desktop_(desktop),
      layout_(metrics),
      font_(UiFont(metrics.FontHeight)),
      metrics_(font_) {
    setObjectName(QStringLiteral("CoordForm"));
    setWindowTitle(Ui(text::CoordCaption));
    setAccessibleName(Ui(text::OverlayName));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    setFont(font_);

    Ppos = Panel(this, "Ppos", text::OverlayPositionName, layout::PposColour);
    Psize = Panel(this, "Psize", text::OverlayDistanceName, layout::PsizeColour);
    Lpos = Label(Ppos, "Lpos");
    Lsize = Label(Psize, "Lsize");
    SetLabel(Lpos, text::CoordDesignPosText);
    SetLabel(Lsize, text::CoordDesignSizeText);
    SetBounds({0, 0, layout_.DesignWidth, layout_.TwoLineHeight});
    SetWindowClass(this, "TCoordForm");
}

int CoordWindow::SetLabel(QLabel* label, const std::string& text) {
    (label == Lpos ? pos_ : size_) = text;
    const QString s = Ui(text);
    const int width = metrics_.horizontalAdvance(s);
    // A label's accessible name is its text; nothing more to keep up on every move.
    label->setText(s);
    // Auto-size without wrapping, at its place inside the panel.
    label->setGeometry(layout_.LabelLeft, layout_.LabelTop, width, metrics_.height());
    return width;
}

int CoordWindow::SetPosText(const std::string& text) { return SetLabel(Lpos, text); }

void CoordWindow::SetSizeText(const std::string& text) { SetLabel(Lsize, text); }

int CoordWindow::SetMetrics(const layout::CoordMetrics& metrics) {
    layout_ = metrics;
    font_ = UiFont(metrics.FontHeight);
    metrics_ = QFontMetrics(font_);
    setFont(font_);
    const std::string pos = pos_, size = size_;
    SetLabel(Lsize, size);
    const int width = SetLabel(Lpos, pos);
    // The panels follow the new line height at once; the window's size is the core's.
    const QRect g = geometry();
    SetBounds({g.x(), g.y(), g.x() + g.width(), g.y() + g.height()});
    return width;
}

void CoordWindow::SetBounds(const Rect& r) {
    const int w = std::max(r.Width(), 0);
    const int h = std::max(r.Height(), 0);
    const int line = layout_.LineHeight;
    Ppos->setGeometry(0, 0, w, std::min(h, line));
    Psize->setGeometry(0, line, w, std::max(h - line, 0));
    // A line the window's height leaves out is hidden, so that it is not reported as shown.
    Psize->setVisible(h > line);
    setGeometry(r.Left, r.Top, w, h);
    // Nothing keeps an override-redirect window on top: restack it with every move, so a window
    // raised meanwhile never covers it.
    if (isVisible()) raise();
}

void CoordWindow::mousePressEvent(QMouseEvent* e) {
    const MouseEvent m = MouseOf(*e, MouseAction::Press);
    if (m.button != MouseButton::NoButton) Deliver(desktop_, OverlayMouseEvent{m});
    e->accept();
}

void CoordWindow::mouseReleaseEvent(QMouseEvent* e) {
    const MouseEvent m = MouseOf(*e, MouseAction::Release);
    if (m.button != MouseButton::NoButton) Deliver(desktop_, OverlayMouseEvent{m});
    e->accept();
}

}  // namespace lumivex::qt
