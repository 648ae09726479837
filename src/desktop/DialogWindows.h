#pragma once

#include <QString>

#include <memory>

class QDialog;
class QInputDialog;
class QMessageBox;
class QWidget;

// The message boxes and one-line prompts the desktop shows: fixed dialogs with a title and a
// close box only (no minimize or maximize box, no resize strip), each transient for a window
// of the program, so that the window manager keeps it with that window and above it.
namespace DialogWindows {

// The window a new dialog belongs to: the modal dialog open now, else the active window, else
// the program's visible main window (the frame, or the login window before it).
QWidget *Owner();

// Fixes the dialog at the size its contents need and leaves it only a title and a close box.
void MakeFixed(QDialog *dialog);
// Keeps a dialog on the screen: a window manager that still offers to minimize it (openbox
// draws its buttons whatever a window asks, and minimizes the window the dialog belongs to
// with it) gets it back at once, so the program never vanishes behind a question.
void KeepShown(QWidget *dialog);

// A message box with the usual style numbers (buttons in the low four bits, the icon in the
// next four: 16 critical, 32 question, 48 warning, 64 information).
std::unique_ptr<QMessageBox> NewMessageBox(const QString &text, const QString &title, int style);
// A one-line input box, its text shown as typed or hidden as a password's.
std::unique_ptr<QInputDialog> NewLineBox(const QString &prompt, const QString &title, const QString &defaultText,
                                         bool secret);

}  // namespace DialogWindows
