#include "qt/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QStyle>

#include "core/Captions.h"
#include "core/Layout.h"
#include "qt/SettingDialog.h"

namespace lumivex::qt {

namespace {

QString Utf8(const std::string& s) { return QString::fromStdString(s); }

// A settings field with its spinner: what the arrows change is a number from OffsetMin to
// OffsetMax, so it is a spin button with that value, not a piece of read-only text.
class SpinFieldAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SpinFieldAccessible(SpinField* field) : QAccessibleWidget(field, QAccessible::SpinBox) {}

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return QString::number(Position());
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return Position(); }
    void setCurrentValue(const QVariant& value) override {
        if (UpDown* spinner = Field()->Spinner) spinner->SetPosition(value.toInt());
    }
    QVariant maximumValue() const override { return layout::OffsetMax; }
    QVariant minimumValue() const override { return layout::OffsetMin; }
    QVariant minimumStepSize() const override { return 1; }

private:
    SpinField* Field() const { return static_cast<SpinField*>(widget()); }
    int Position() const { return Field()->Spinner != nullptr ? Field()->Spinner->Position() : Field()->text().toInt(); }
};

// An item of a popup menu. Qt's own names it by its text with only the "&" taken out
// ("スタート(S)") and gives Alt and the letter as its key, while inside the menu the plain letter
// is what works.
class MenuItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    MenuItemAccessible(QMenu* menu, QAction* action) : menu_(menu), action_(action) {}

    bool isValid() const override { return menu_ != nullptr && action_ != nullptr; }
    QObject* object() const override { return action_; }
    QWindow* window() const override { return menu_ != nullptr ? menu_->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(menu_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        if (action_ == nullptr) return {};
        switch (t) {
        case QAccessible::Name: return Utf8(WithoutMnemonic(Caption()));
        case QAccessible::Accelerator: return Utf8(MnemonicOf(Caption()));
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (menu_ == nullptr || action_ == nullptr) return {};
        return menu_->actionGeometry(action_).translated(menu_->mapToGlobal(QPoint(0, 0)));
    }
    QAccessible::Role role() const override {
        return action_ != nullptr && action_->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (menu_ == nullptr || action_ == nullptr) return s;
        s.invisible = !menu_->isVisible() || !action_->isVisible();
        s.focusable = !action_->isSeparator();
        s.focused = menu_->activeAction() == action_;
        s.disabled = action_->isSeparator() || !action_->isEnabled();
        s.hotTracked = menu_->style()->styleHint(QStyle::SH_Menu_MouseTracking) != 0;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override {
        if (action_ == nullptr || action_->isSeparator()) return {};
        return {pressAction()};
    }
    void doAction(const QString& name) override {
        if (name != pressAction() || action_ == nullptr || !action_->isEnabled()) return;
        // As a click on the item: the menu goes, then the command runs.
        if (menu_ != nullptr) menu_->hide();
        action_->trigger();
    }
    // The letter, and a shortcut the text carries after a tab (Qt's own context menus), in
    // AT-SPI's "mnemonic;path;accelerator" order.
    QStringList keyBindingsForAction(const QString& name) const override {
        if (name != pressAction() || action_ == nullptr) return {};
        const QString letter = Utf8(MnemonicOf(Caption()));
        const QString accelerator = action_->text().section(QLatin1Char('\t'), 1);
        if (accelerator.isEmpty()) return letter.isEmpty() ? QStringList{} : QStringList{letter};
        return {letter, QString(), accelerator};
    }

private:
    // The text shown, without a shortcut after a tab.
    std::string Caption() const { return action_->text().section(QLatin1Char('\t'), 0, 0).toStdString(); }

    QPointer<QMenu> menu_;
    QPointer<QAction> action_;
};

QAccessibleInterface* Factory(const QString& className, QObject* object) {
    if (object == nullptr) return nullptr;
    if (className == QLatin1String("QAction")) {
        auto* action = qobject_cast<QAction*>(object);
        if (action == nullptr) return nullptr;
        for (QObject* owner : action->associatedObjects())
            if (auto* menu = qobject_cast<QMenu*>(owner)) return new MenuItemAccessible(menu, action);
        return nullptr;
    }
    if (!object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("QLineEdit")) {
        if (auto* field = dynamic_cast<SpinField*>(widget)) return new SpinFieldAccessible(field);
        return nullptr;
    }
    // Qt reports a plain QWidget as a filler whatever it is; the program's own top-level windows
    // (main window, help viewer, snapshot) are frames. Dialogs, menus and the overlay (a tool
    // window) keep Qt's roles.
    if (className == QLatin1String("QWidget") && widget->isWindow() && widget->windowType() == Qt::Window)
        return new QAccessibleWidget(widget, QAccessible::Window);
    return nullptr;
}

}  // namespace

void InstallAccessibility() { QAccessible::installFactory(Factory); }

}  // namespace lumivex::qt
