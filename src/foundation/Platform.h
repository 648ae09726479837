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

// Everything the program asks of the desktop goes through this interface, so that tests can
// answer the prompts from a script instead of waiting on modal windows.
class Platform
{
public:
    // Message-box styles and answers use the usual numbering: 0 OK only, 1 OK/Cancel,
    // 4 Yes/No; icons 16 critical, 32 question, 48 warning, 64 information.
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
    // Returns an empty text when the user cancels. `filters` as QFileDialog takes them.
    virtual QString openFileDialog(const QString &title, const QStringList &filters) = 0;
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
    virtual QVariant storedValue(const QString &application, const QString &section,
                                 const QString &key) const = 0;
    virtual void storeValue(const QString &application, const QString &section,
                            const QString &key, const QString &value) = 0;
};

// The platform of this run. A Qt platform is installed at first use unless another was set.
Platform &platform();
void setPlatform(std::unique_ptr<Platform> replacement);

class QtPlatform : public Platform
{
public:
    int messageBox(const QString &text, const QString &title, int style) override;
    int choose(const QString &text, const QString &title, const QStringList &buttons) override;
    std::optional<QString> inputBox(const QString &prompt, const QString &title,
                                    const QString &defaultText) override;
    std::optional<QString> passwordBox(const QString &prompt, const QString &title) override;
    QString openFileDialog(const QString &title, const QStringList &filters) override;
    bool openDocument(const QString &target) override;
    void restartProgram() override;
    bool startProgram(const QString &program) override;
    QString findProgram(const QStringList &names) const override;
    void endProgramNow(int exitCode) override;
    QString executablePath() const override;
    QString userConfigFolder() const override;
    QRect screenGeometry() const override;
    QVariant storedValue(const QString &application, const QString &section,
                         const QString &key) const override;
    void storeValue(const QString &application, const QString &section, const QString &key,
                    const QString &value) override;
};

// Answers every prompt from queues filled by a test and records what was asked.
class ScriptedPlatform : public Platform
{
public:
    struct Prompt {
        QString kind;   // "message", "choice", "input", "password", "file", "open", "restart", "end"
        QString text;
        QString title;
        QString extra;  // pre-filled text, filters, or the style as a number
    };

    std::vector<Prompt> prompts;
    std::deque<int> messageAnswers;
    std::deque<int> choiceAnswers;  // index of the button; unscripted: the last button
    std::deque<std::optional<QString>> inputAnswers;
    std::deque<std::optional<QString>> passwordAnswers;
    std::deque<QString> fileAnswers;
    bool endRequested = false;
    int endCode = 0;
    bool restartRequested = false;
    QStringList openedDocuments;
    QStringList startedPrograms;
    bool startProgramSucceeds = true;
    QMap<QString, QString> installedPrograms;  // name -> full path, for findProgram
    bool openDocumentSucceeds = true;
    QString executable = QStringLiteral("/opt/pellonar/pellonar");
    QString configFolder = QStringLiteral("/nonexistent/.config/pellonar/");
    QRect screen{0, 0, 1280, 1024};
    QMap<QString, QString> store;  // "application|section|key" -> value
    // Called as each prompt is recorded, before it is answered: a test can act "while the
    // user decides" (another workstation changing a row, say).
    std::function<void(const Prompt &)> onPrompt;

    int messageBox(const QString &text, const QString &title, int style) override;
    int choose(const QString &text, const QString &title, const QStringList &buttons) override;
    std::optional<QString> inputBox(const QString &prompt, const QString &title,
                                    const QString &defaultText) override;
    std::optional<QString> passwordBox(const QString &prompt, const QString &title) override;
    QString openFileDialog(const QString &title, const QStringList &filters) override;
    bool openDocument(const QString &target) override;
    void restartProgram() override;
    bool startProgram(const QString &program) override;
    QString findProgram(const QStringList &names) const override;
    void endProgramNow(int exitCode) override;
    QString executablePath() const override { return executable; }
    QString userConfigFolder() const override { return configFolder; }
    QRect screenGeometry() const override { return screen; }
    QVariant storedValue(const QString &application, const QString &section,
                         const QString &key) const override;
    void storeValue(const QString &application, const QString &section, const QString &key,
                    const QString &value) override;

    // Messages shown so far, in order.
    QStringList messages() const;
};

// Installs a fresh scripted platform and returns it (owned by the platform slot).
ScriptedPlatform &installScriptedPlatform();
