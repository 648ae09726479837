/*
 * Builds message and input boxes and gives dialogs a fixed size and a way back from being
 * minimized. Each new box takes its parent from Owner. The lasting behaviour comes from event
 * filters that are children of the dialog they watch, so they live as long as it does and callers
 * need not keep them.
 */
#include "DialogWindows.h"

#include <QApplication>
#include <QEvent>
#include <QInputDialog>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

namespace DialogWindows {

namespace {
// CustomizeWindowHint turns off the default window decorations, leaving just the title and the
// close button named here.
constexpr Qt::WindowFlags kFixedDialogFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

// Holds a dialog at the size its contents need whenever it is shown or laid out again (a
// dialog's own layout may lift the limits as it shows).
class FixedSize : public QObject
{
public:
    explicit FixedSize(QDialog *dialog) : QObject(dialog), m_dialog(dialog) { dialog->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A filter sees the event before the dialog does. The base class returns false, so the
        // dialog still handles it afterwards.
        if (watched == m_dialog && (event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest)) {
            const bool handled = QObject::eventFilter(watched, event);
            if (QLayout *layout = m_dialog->layout())
                layout->activate();
            const QSize wanted = m_dialog->sizeHint().expandedTo(m_dialog->minimumSizeHint());
            // Setting the size only when a limit differs keeps repeated layout events from causing
            // further changes.
            if (m_dialog->minimumSize() != wanted || m_dialog->maximumSize() != wanted)
                m_dialog->setFixedSize(wanted);
            return handled;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QDialog *m_dialog;
};

// Takes a minimized dialog out of the minimized state again once the window manager is done.
class StaysShown : public QObject
{
public:
    explicit StaysShown(QWidget *dialog) : QObject(dialog), m_dialog(dialog) { dialog->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The zero timer puts the change off until the current event is done. With this object as
        // its context, it does not fire once the dialog has been destroyed.
        if (watched == m_dialog && event->type() == QEvent::WindowStateChange && m_dialog->isMinimized())
            QTimer::singleShot(0, this, [this] { bringBack(); });
        return QObject::eventFilter(watched, event);
    }

private:
    void bringBack()
    {
        // A dialog that was closed before the timer fired must not be shown again.
        if (!m_dialog->isVisible() && !m_dialog->isMinimized())
            return;
        // Clears just the minimized bit, so other states such as maximized survive.
        m_dialog->setWindowState(m_dialog->windowState() & ~Qt::WindowMinimized);
        m_dialog->show();
        m_dialog->raise();
        m_dialog->activateWindow();
    }

    QWidget *m_dialog;
};

// A hidden or minimized parent could take its dialog out of sight with it; popups and tool windows
// do not qualify either.
bool canOwn(const QWidget *w)
{
    return w && w->isVisible() && !w->isMinimized() && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog);
}
}  // namespace

// Prefers the active modal dialog, then the active window, then any plain window, then the first
// usable dialog. Returns null when nothing qualifies, and the new box then has no parent.
QWidget *Owner()
{
    if (QWidget *modal = QApplication::activeModalWidget(); canOwn(modal))
        return modal;
    if (QWidget *active = QApplication::activeWindow(); canOwn(active))
        return active;
    // No window of the program is active (the desktop gave the focus elsewhere): the main
    // window, a plain window before the dialogs of its own.
    QWidget *dialog = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!canOwn(w))
            continue;
        if (w->windowType() == Qt::Window)
            return w;
        if (!dialog)
            dialog = w;
    }
    return dialog;
}

// Call this once the contents are set and before showing: the size is measured here, and
// setWindowFlags hides a window that is already visible.
void MakeFixed(QDialog *dialog)
{
    dialog->setWindowFlags(kFixedDialogFlags);
    dialog->setSizeGripEnabled(false);
    if (QLayout *layout = dialog->layout()) {
        layout->setSizeConstraint(QLayout::SetFixedSize);
        layout->activate();
    }
    dialog->setFixedSize(dialog->sizeHint().expandedTo(dialog->minimumSizeHint()));
    // Owned by the dialog, its parent.
    new FixedSize(dialog);
    KeepShown(dialog);
}

void KeepShown(QWidget *dialog)
{
    new StaysShown(dialog);
}

// The style is a sum of three parts, each read with its own mask. For example 292 = 256 + 32 + 4
// gives a question icon, Yes and No buttons, and No as the default.
std::unique_ptr<QMessageBox> NewMessageBox(const QString &text, const QString &title, int style)
{
    auto box = std::make_unique<QMessageBox>(Owner());
    box->setWindowFlags(kFixedDialogFlags);
    box->setWindowTitle(title);
    box->setText(text);
    switch (style & 0xF0) {
    case 16:
        box->setIcon(QMessageBox::Critical);
        break;
    case 32:
        box->setIcon(QMessageBox::Question);
        break;
    case 48:
        box->setIcon(QMessageBox::Warning);
        break;
    case 64:
        box->setIcon(QMessageBox::Information);
        break;
    default:
        box->setIcon(QMessageBox::NoIcon);
        break;
    }
    // Values not listed get a single OK button.
    switch (style & 0x0F) {
    case 1:
        box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case 3:
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    case 4:
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    default:
        box->setStandardButtons(QMessageBox::Ok);
        break;
    }
    // 256 makes the second button the default: Cancel beside OK, otherwise No.
    if ((style & 0xF00) == 256)
        box->setDefaultButton((style & 0x0F) == 1 ? QMessageBox::Cancel : QMessageBox::No);
    // The message box sizes itself to its text as it is shown, and then holds that size.
    KeepShown(box.get());
    return box;
}

// The prompt and the default text are set before MakeFixed, so that the measured size takes them
// into account. A secret answer is masked as it is typed.
std::unique_ptr<QInputDialog> NewLineBox(const QString &prompt, const QString &title, const QString &defaultText,
                                         bool secret)
{
    auto dialog = std::make_unique<QInputDialog>(Owner(), kFixedDialogFlags);
    dialog->setWindowTitle(title);
    dialog->setLabelText(prompt);
    dialog->setTextEchoMode(secret ? QLineEdit::Password : QLineEdit::Normal);
    dialog->setTextValue(defaultText);
    MakeFixed(dialog.get());
    return dialog;
}

}  // namespace DialogWindows
