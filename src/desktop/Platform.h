#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QRect>
#include <QMap>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPrinter;

// Everything the program asks of the desktop goes through this interface, so that tests can
// answer the prompts from a script instead of waiting on modal windows.
class Platform
{
public:
    // Message-box styles and answers use the usual numbering: 0 OK only, 1 OK/Cancel,
    // 4 Yes/No; icons 16 critical, 32 question, 48 warning, 64 information; 256 makes the
    // second button the default (else the first).
    enum Answer { OK = 1, Cancel = 2, Yes = 6, No = 7 };

    virtual ~Platform() = default;

    virtual int messageBox(const QString &text, const QString &title, int style) = 0;
    // A question answered with one of `buttons`: returns the index of the button chosen, or
    // -1 when the window is closed without a choice.
    virtual int choose(const QString &text, const QString &title, const QStringList &buttons) = 0;
    // Returns nothing when the user cancels.
    virtual std::optional<QString> inputBox(const QString &prompt, const QString &title,
                                            const QString &defaultText) = 0;
    // The same for a secret: the typed text is not shown.
    virtual std::optional<QString> passwordBox(const QString &prompt, const QString &title) = 0;
    // Returns an empty text when the user cancels. `filters` as QFileDialog takes them; the
    // dialog opens in `folder` when one is given.
    virtual QString openFileDialog(const QString &title, const QStringList &filters, const QString &folder = {}) = 0;
    // Asks where to save a file, offering `proposedPath`; returns an empty text when the user
    // cancels. A file chosen that exists has been confirmed for replacing.
    virtual QString saveFileDialog(const QString &title, const QString &proposedPath, const QStringList &filters) = 0;
    // The printer dialog: sets the printer up as the user chooses (a printer, or a PDF file
    // when none is installed). False when the user cancels.
    virtual bool printDialog(QPrinter &printer, const QString &title) = 0;
    // Shows the pages `paint` draws on the printer; the user may print them from there.
    virtual void printPreview(QPrinter &printer, const QString &title,
                              const std::function<void(QPrinter *)> &paint) = 0;
    // Opens a document or address with the desktop's default handler.
    virtual bool openDocument(const QString &target) = 0;
    virtual void restartProgram() = 0;
    // Starts a program in a window of its own; false when it could not be started.
    virtual bool startProgram(const QString &program) = 0;
    // The full path of the first of these programs found on the system, or an empty text.
    virtual QString findProgram(const QStringList &names) const = 0;
    virtual void endProgramNow(int exitCode) = 0;
    // Full path of the running executable.
    virtual QString executablePath() const = 0;
    // This user's folder for the program's own files (~/.config/pellonar/), ending in "/". It
    // need not exist yet.
    virtual QString userConfigFolder() const = 0;
    virtual QRect screenGeometry() const = 0;

    // Per-user settings store: application, section, key. It lives in userConfigFolder().
    virtual QVariant storedValue(const QString &application, const QString &section, const QString &key) const = 0;
    virtual void storeValue(const QString &application, const QString &section, const QString &key,
                            const QString &value) = 0;
};

// The platform of this run. A Qt platform is installed at first use unless another was set
// (the tests and the benchmarks install the scripted one, ScriptedPlatform.h).
Platform &platform();
void setPlatform(std::unique_ptr<Platform> replacement);

class QtPlatform : public Platform
{
public:
    int messageBox(const QString &text, const QString &title, int style) override;
    int choose(const QString &text, const QString &title, const QStringList &buttons) override;
    std::optional<QString> inputBox(const QString &prompt, const QString &title, const QString &defaultText) override;
    std::optional<QString> passwordBox(const QString &prompt, const QString &title) override;
    QString openFileDialog(const QString &title, const QStringList &filters, const QString &folder = {}) override;
    QString saveFileDialog(const QString &title, const QString &proposedPath, const QStringList &filters) override;
    bool printDialog(QPrinter &printer, const QString &title) override;
    void printPreview(QPrinter &printer, const QString &title, const std::function<void(QPrinter *)> &paint) override;
    bool openDocument(const QString &target) override;
    void restartProgram() override;
    bool startProgram(const QString &program) override;
    QString findProgram(const QStringList &names) const override;
    void endProgramNow(int exitCode) override;
    QString executablePath() const override;
    QString userConfigFolder() const override;
    QRect screenGeometry() const override;
    QVariant storedValue(const QString &application, const QString &section, const QString &key) const override;
    void storeValue(const QString &application, const QString &section, const QString &key,
                    const QString &value) override;
};
