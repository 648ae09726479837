/*
 * Plays the desktop for tests without showing a dialog. A prompt is appended to prompts first,
 * then handed to onPrompt where the method calls it, and only then answered from the front of that
 * dialog's own queue, so a callback can still queue the answer. When a queue is empty, a fixed
 * fallback applies, so a test never waits for input. Requests to open, start, restart or end are
 * only noted in members, and stored settings live in a map in memory.
 */
#include "ScriptedPlatform.h"

#include "DatabaseLocation.h"

#include <QPrinter>
#include <QTemporaryDir>

namespace {
// Two cases give nullopt: an empty queue and a queued nullopt, which is used up. An empty string
// is a real answer. With "7" and nullopt queued, the first call returns "7", and the second and
// all later ones nullopt.
std::optional<QString> takeAnswer(std::deque<std::optional<QString>> &answers)
{
    if (answers.empty())
        return std::nullopt;
    const bool given = answers.front().has_value();
    // Copied out before pop_front destroys the element.
    const QString text = given ? *answers.front() : QString();
    answers.pop_front();
    if (!given)
        return std::nullopt;
    return text;
}

// Reading and writing both build their key here, so the two always agree on its form.
QString storeKey(const QString &application, const QString &section, const QString &key)
{
    return application + QLatin1Char('|') + section + QLatin1Char('|') + key;
}
}  // namespace

ScriptedPlatform &installScriptedPlatform()
{
    auto scripted = std::make_unique<ScriptedPlatform>();
    // Taken before the pointer is moved away; moving a unique_ptr leaves the object at its
    // address, so the reference stays good.
    ScriptedPlatform &ref = *scripted;
    setPlatform(std::move(scripted));
    ConnectDataLayerToDesktop();
    return ref;
}

int ScriptedPlatform::messageBox(const QString &text, const QString &title, int style)
{
    prompts.push_back({QStringLiteral("message"), text, title, QString::number(style)});
    // The callback gets a copy, since a prompt raised inside it may grow the vector and move its
    // elements.
    if (onPrompt)
        onPrompt(Prompt(prompts.back()));
    if (!messageAnswers.empty()) {
        // A scripted answer is returned as it stands, without checking that the style offers that
        // button.
        const int answer = messageAnswers.front();
        messageAnswers.pop_front();
        return answer;
    }
    // Unscripted: the default button of the box (the first, or the second when 256 says so).
    const bool second = (style & 0xF00) == 256;
    // The low four bits choose the buttons and the bits in 0xF0 play no part: style 4 gives Yes,
    // 260 (256 + 4) gives No, 257 gives Cancel.
    switch (style & 0x0F) {
    case 3:
    case 4:
        return second ? No : Yes;
    case 1:
        return second ? Cancel : OK;
    default:
        return OK;
    }
}

int ScriptedPlatform::choose(const QString &text, const QString &title, const QStringList &buttons)
{
    prompts.push_back({QStringLiteral("choice"), text, title, buttons.join(QLatin1Char('|'))});
    if (onPrompt)
        onPrompt(Prompt(prompts.back()));
    if (!choiceAnswers.empty()) {
        const int answer = choiceAnswers.front();
        choiceAnswers.pop_front();
        return answer;
    }
    // For three buttons this is 2, which UpdateSettlingConflicts takes as going back to editing,
    // so an unscripted conflict saves nothing.
    return int(buttons.size()) - 1;
}

std::optional<QString> ScriptedPlatform::inputBox(const QString &prompt, const QString &title,
                                                  const QString &defaultText)
{
    prompts.push_back({QStringLiteral("input"), prompt, title, defaultText});
    if (onPrompt)
        onPrompt(Prompt(prompts.back()));
    return takeAnswer(inputAnswers);
}

std::optional<QString> ScriptedPlatform::passwordBox(const QString &prompt, const QString &title)
{
    // The answer is never recorded: a secret stays out of every log.
    prompts.push_back({QStringLiteral("password"), prompt, title, QString()});
    return takeAnswer(passwordAnswers);
}

QString ScriptedPlatform::openFileDialog(const QString &title, const QStringList &filters, const QString &folder)
{
    prompts.push_back({QStringLiteral("file"), title, title, filters.join(QStringLiteral(";;"))});
    // Added on every call, even when empty, so that entry n belongs to the nth file dialog.
    fileDialogFolders << folder;
    if (fileAnswers.empty())
        return QString();
    const QString answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

QString ScriptedPlatform::saveFileDialog(const QString &title, const QString &proposedPath, const QStringList &filters)
{
    prompts.push_back({QStringLiteral("save"), proposedPath, title, filters.join(QStringLiteral(";;"))});
    if (onPrompt)
        onPrompt(Prompt(prompts.back()));
    if (saveAnswers.empty())
        return QString();
    const QString answer = saveAnswers.front();
    saveAnswers.pop_front();
    return answer;
}

bool ScriptedPlatform::printDialog(QPrinter &printer, const QString &title)
{
    prompts.push_back({QStringLiteral("print"), title, title, QString()});
    if (onPrompt)
        onPrompt(Prompt(prompts.back()));
    if (printAnswers.empty())
        return false;
    const QString pdf = printAnswers.front();
    printAnswers.pop_front();
    // The empty name has already been taken off, so one dialog can be cancelled and the next one
    // still print.
    if (pdf.isEmpty())
        return false;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    return true;
}

void ScriptedPlatform::printPreview(QPrinter &printer, const QString &title,
                                    const std::function<void(QPrinter *)> &paint)
{
    prompts.push_back({QStringLiteral("preview"), title, title, QString()});
    if (onPrompt)
        onPrompt(Prompt(prompts.back()));
    printer.setOutputFormat(QPrinter::PdfFormat);
    // Must outlive paint(): the folder and the PDF in it are deleted when this goes out of scope.
    // A file named by previewPdf stays.
    QTemporaryDir scratch;
    printer.setOutputFileName(previewPdf.isEmpty() ? scratch.filePath(QStringLiteral("preview.pdf")) : previewPdf);
    paint(&printer);
}

bool ScriptedPlatform::openDocument(const QString &target)
{
    prompts.push_back({QStringLiteral("open"), target, QString(), QString()});
    openedDocuments << target;
    return openDocumentSucceeds;
}

void ScriptedPlatform::restartProgram()
{
    prompts.push_back({QStringLiteral("restart"), QString(), QString(), QString()});
    restartRequested = true;
}

bool ScriptedPlatform::startProgram(const QString &program)
{
    prompts.push_back({QStringLiteral("start"), program, QString(), QString()});
    startedPrograms << program;
    return startProgramSucceeds;
}

QString ScriptedPlatform::findProgram(const QStringList &names) const
{
    // The caller's order decides: the first name that is installed wins, whatever else is present.
    for (const QString &name : names)
        if (installedPrograms.contains(name))
            return installedPrograms.value(name);
    return QString();
}

void ScriptedPlatform::endProgramNow(int exitCode)
{
    // Unlike a real exit this returns, so the caller's code after it still runs.
    prompts.push_back({QStringLiteral("end"), QString(), QString(), QString::number(exitCode)});
    endRequested = true;
    endCode = exitCode;
}

QVariant ScriptedPlatform::storedValue(const QString &application, const QString &section, const QString &key) const
{
    const auto it = store.constFind(storeKey(application, section, key));
    // A missing key gives an invalid QVariant, which differs from a stored empty string; the
    // window layout code relies on this to skip values never saved.
    return it == store.constEnd() ? QVariant() : QVariant(*it);
}

void ScriptedPlatform::storeValue(const QString &application, const QString &section, const QString &key,
                                  const QString &value)
{
    store.insert(storeKey(application, section, key), value);
}

QStringList ScriptedPlatform::messages() const
{
    QStringList result;
    for (const Prompt &p : prompts)
        if (p.kind == QLatin1String("message"))
            result << p.text;
    return result;
}
