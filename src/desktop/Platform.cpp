/*
 * Carries out the program's desktop requests with Qt: message boxes, prompts, file and print
 * dialogs, starting programs, and a per-user settings store. Callers reach it through platform(),
 * which creates a QtPlatform unless setPlatform has filled the shared slot before. Message boxes
 * and prompts are built by DialogWindows, run with exec(), and have their result translated into
 * the interface's own numbers or an empty optional. exec() runs a nested event loop, so timers and
 * other events are still handled while a caller waits. QtPlatform keeps no members; settings are
 * opened from their file on each call.
 */
#include "Platform.h"

#include "DialogWindows.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QDate>
#include <QTemporaryDir>
#include <QDir>
#include <QUrl>

#include <cstdlib>

namespace {
// A static inside a function is created at the first call, so the slot is ready however early it
// is used. Both functions below work on this one owner.
std::unique_ptr<Platform> &platformSlot()
{
    static std::unique_ptr<Platform> slot;
    return slot;
}

// The one-line input box: a fixed dialog with a title and a close box only.
std::optional<QString> askLine(const QString &prompt, const QString &title, bool secret, const QString &defaultText)
{
    const std::unique_ptr<QInputDialog> dialog = DialogWindows::NewLineBox(prompt, title, defaultText, secret);
    // Cancelling gives no value at all, which callers can tell from an empty text that was
    // accepted.
    if (dialog->exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog->textValue();
}
}  // namespace

// The reference stays valid only until setPlatform installs another platform, so it is better
// fetched anew than kept.
Platform &platform()
{
    auto &slot = platformSlot();
    if (!slot)
        slot = std::make_unique<QtPlatform>();
    return *slot;
}

void setPlatform(std::unique_ptr<Platform> replacement)
{
    // The previous platform is destroyed here. Passing null empties the slot, and the next
    // platform() call then installs a QtPlatform.
    platformSlot() = std::move(replacement);
}

// ---- Qt platform ---------------------------------------------------------------------------

int QtPlatform::messageBox(const QString &text, const QString &title, int style)
{
    const std::unique_ptr<QMessageBox> box = DialogWindows::NewMessageBox(text, title, style);
    // Qt's own button values differ from the interface's numbers and must not leak out to callers,
    // who compare with 1, 2, 6 and 7.
    switch (box->exec()) {
    case QMessageBox::Cancel:
        return Cancel;
    case QMessageBox::Yes:
        return Yes;
    case QMessageBox::No:
        return No;
    default:
        return OK;
    }
}

int QtPlatform::choose(const QString &text, const QString &title, const QStringList &buttons)
{
    // Style 32 is the question icon with button bits 0. The standard buttons this brings are
    // removed next, so that only the caller's answers remain.
    const std::unique_ptr<QMessageBox> owned = DialogWindows::NewMessageBox(text, title, 32);
    QMessageBox &box = *owned;
    box.setStandardButtons(QMessageBox::NoButton);
    QList<QAbstractButton *> added;
    for (const QString &caption : buttons)
        added << box.addButton(caption, QMessageBox::ActionRole);
    // The last button answers Enter, Escape and the close box alike, so callers should put the
    // answer that changes nothing last.
    if (!added.isEmpty()) {
        box.setDefaultButton(static_cast<QPushButton *>(added.last()));
        box.setEscapeButton(added.last());
    }
    box.exec();
    // The index follows the caller's order, whatever order the desktop lays the buttons out in.
    // With an empty list the result is -1.
    return int(added.indexOf(box.clickedButton()));
}

std::optional<QString> QtPlatform::inputBox(const QString &prompt, const QString &title, const QString &defaultText)
{
    return askLine(prompt, title, false, defaultText);
}

std::optional<QString> QtPlatform::passwordBox(const QString &prompt, const QString &title)
{
    return askLine(prompt, title, true, QString());
}

QString QtPlatform::openFileDialog(const QString &title, const QStringList &filters, const QString &folder)
{
    return QFileDialog::getOpenFileName(DialogWindows::Owner(), title, folder, filters.join(QStringLiteral(";;")));
}

QString QtPlatform::saveFileDialog(const QString &title, const QString &proposedPath, const QStringList &filters)
{
    QFileDialog dialog(DialogWindows::Owner(), title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(filters);
    // A name typed without an extension gets the first filter's, before the dialog asks
    // whether to replace a file of that name.
    const QRegularExpressionMatch extension =
        QRegularExpression(QStringLiteral("\\(\\*\\.(\\w+)")).match(filters.value(0));
    // "Text (*.txt *.csv)" gives "txt", while "All (*)" or an empty list matches nothing and
    // leaves a typed name as it is.
    if (extension.hasMatch())
        dialog.setDefaultSuffix(extension.captured(1));
    dialog.selectFile(proposedPath);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

bool QtPlatform::printDialog(QPrinter &printer, const QString &title)
{
    // With no printer installed the dialog offers its PDF file, named after the job and the date.
    if (QPrinterInfo::availablePrinters().isEmpty() && printer.outputFileName().isEmpty()) {
        QString name = title;
        // Replaces characters that file names cannot hold on common systems; a run of them becomes
        // one underscore, so "A/B::C" turns into "A_B_C".
        name.replace(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|\\r\\n\\t]+")), QStringLiteral("_"));
        // A name ending in .pdf also switches the printer to PDF output. The title "List" on 5
        // March 2008 gives List-20080305.pdf in the home folder.
        printer.setOutputFileName(QDir::home().filePath(name + QLatin1Char('-')
                                                        + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))
                                                        + QStringLiteral(".pdf")));
    }
    QPrintDialog dialog(&printer, DialogWindows::Owner());
    dialog.setWindowTitle(QStringLiteral("打印 - ") + title);
    return dialog.exec() == QDialog::Accepted;
}

void QtPlatform::printPreview(QPrinter &printer, const QString &title, const std::function<void(QPrinter *)> &paint)
{
    QPrintPreviewDialog dialog(&printer, DialogWindows::Owner());
    dialog.setWindowTitle(QStringLiteral("打印预览 - ") + title);
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                          : QRect(0, 0, 1024, 768);
    dialog.resize(screen.size() * 0.8);
    // Capturing `paint` by reference is sound because exec() returns before this method does. The
    // preview may ask for its pages more than once, so `paint` must be repeatable.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&paint](QPrinter *p) { paint(p); });
    dialog.exec();
}

bool QtPlatform::openDocument(const QString &target)
{
    const bool isAddress =
        target.contains(QStringLiteral("://")) || target.startsWith(QStringLiteral("www."), Qt::CaseInsensitive);
    const QUrl url = isAddress ? QUrl::fromUserInput(target) : QUrl::fromLocalFile(target);
    return QDesktopServices::openUrl(url);
}

void QtPlatform::restartProgram()
{
    // Only starts a second, independent copy without arguments; this process runs on until the
    // caller ends it.
    QProcess::startDetached(executablePath(), {});
}

bool QtPlatform::startProgram(const QString &program)
{
    return QProcess::startDetached(program, {});
}

QString QtPlatform::findProgram(const QStringList &names) const
{
    // The order of the names is the order of preference, as the first one found wins.
    for (const QString &name : names) {
        const QString found = QStandardPaths::findExecutable(name);
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

void QtPlatform::endProgramNow(int exitCode)
{
    // Static objects are destroyed, the platform slot among them, but local objects of the calling
    // functions are not, so their destructors never run.
    std::exit(exitCode);
}

QString QtPlatform::executablePath() const
{
    return QCoreApplication::applicationFilePath();
}

QString QtPlatform::userConfigFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/pellonar/");
}

QRect QtPlatform::screenGeometry() const
{
    if (QScreen *screen = QGuiApplication::primaryScreen())
        return screen->geometry();
    return QRect(0, 0, 1024, 768);
}

namespace {
// One file per application name in the user's configuration folder: ~/.config/pellonar/_pellonar.conf.
QString layoutStoreFile(const Platform &platform, const QString &application)
{
    // Relies on userConfigFolder() ending in a slash; without it the folder and file names would
    // run together.
    return platform.userConfigFolder() + application + QStringLiteral(".conf");
}
}  // namespace

QVariant QtPlatform::storedValue(const QString &application, const QString &section, const QString &key) const
{
    QSettings settings(layoutStoreFile(*this, application), QSettings::IniFormat);
    // The slash makes the section a group of the ini file. A key never stored gives an invalid
    // QVariant.
    return settings.value(section + QLatin1Char('/') + key);
}

void QtPlatform::storeValue(const QString &application, const QString &section, const QString &key,
                            const QString &value)
{
    QSettings settings(layoutStoreFile(*this, application), QSettings::IniFormat);
    // The value reaches the file at the latest when `settings` is destroyed at the end of this
    // method, so a later storedValue finds it.
    settings.setValue(section + QLatin1Char('/') + key, value);
}
