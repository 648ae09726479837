#pragma once

#include "Platform.h"

#include <QMap>
#include <QRect>

#include <deque>
#include <functional>
#include <vector>

// Answers every prompt from queues filled by a test and records what was asked.
class ScriptedPlatform : public Platform
{
public:
    struct Prompt {
        QString kind;  // "message", "choice", "input", "password", "file", "save", "print",
            // "preview", "open", "restart", "end"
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
    std::deque<QString> saveAnswers;
    // Each print dialog answered prints into the PDF file named here; an empty name or an
    // empty queue is the user cancelling.
    std::deque<QString> printAnswers;
    // Where a preview draws its pages (a PDF file), so that a test can look at them; empty:
    // the pages are drawn and dropped.
    QString previewPdf;
    bool endRequested = false;
    int endCode = 0;
    bool restartRequested = false;
    QStringList openedDocuments;
    QStringList fileDialogFolders;  // the folder each file dialog opened in (empty: none given)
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
    QString executablePath() const override { return executable; }
    QString userConfigFolder() const override { return configFolder; }
    QRect screenGeometry() const override { return screen; }
    QVariant storedValue(const QString &application, const QString &section, const QString &key) const override;
    void storeValue(const QString &application, const QString &section, const QString &key,
                    const QString &value) override;

    // Messages shown so far, in order.
    QStringList messages() const;
};

// Installs a fresh scripted platform and returns it (owned by the platform slot).
ScriptedPlatform &installScriptedPlatform();
