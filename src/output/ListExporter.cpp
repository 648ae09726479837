/*
 * Lets the user choose a target file, builds a ShownList from the grid and hands it to the Excel
 * or CSV writer under a progress window. The folder of the chosen file is stored and becomes the
 * starting folder of the next save dialog. A finished export is recorded and announced, while a
 * stopped one ends without a message. OutputError and DbError are reported here; any other
 * exception passes on to the caller.
 */
#include "ListExporter.h"

#include "ActivityRecord.h"

#include "CsvExport.h"
#include "engines/DbError.h"
#include "Helpers.h"
#include "OutputFile.h"
#include "Platform.h"
#include "ProgressWindow.h"
#include "ShownList.h"
#include "XlsxExport.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTableView>

namespace {
const QString kStoreSection = QStringLiteral("Export");
const QString kStoreKey = QStringLiteral("Folder");

QString lastFolder()
{
    // The stored folder may have been deleted or sit on a drive that is gone, so it counts only
    // while it exists. The documents folder is the next choice and the home folder the last.
    const QString stored = platform().storedValue(QString::fromUtf8(kAppTitle), kStoreSection, kStoreKey).toString();
    if (!stored.isEmpty() && QFileInfo(stored).isDir())
        return stored;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

QString withExtension(QString path, ListExporter::Format format)
{
    // The comparison ignores case, so "a.CSV" stays as it is, while "a.xls" chosen for Excel
    // becomes "a.xls.xlsx".
    const QString extension = format == ListExporter::Format::Excel ? QStringLiteral(".xlsx") : QStringLiteral(".csv");
    if (!path.endsWith(extension, Qt::CaseInsensitive))
        path += extension;
    return path;
}

}  // namespace

QString ListExporter::proposedFileName(const QString &caption, const QDate &date, Format format)
{
    // The + makes a run of unfit characters a single underscore: "A:/B" becomes "A_B". A caption
    // that is empty after trimming gets a fixed name instead.
    static const QRegularExpression unfit(QStringLiteral("[\\\\/:*?\"<>|\\r\\n\\t]+"));
    QString name = caption;
    name.replace(unfit, QStringLiteral("_"));
    name = name.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("列表");
    return withExtension(name + QLatin1Char('-') + date.toString(QStringLiteral("yyyyMMdd")), format);
}

void ListExporter::run(QTableView *view, Format format)
{
    const QString caption = WindowCaptionOf(view);
    const bool excel = format == Format::Excel;
    const QString proposed = QDir(lastFolder()).filePath(proposedFileName(caption, QDate::currentDate(), format));
    QString target = platform().saveFileDialog(
        excel ? QStringLiteral("导出到 Excel") : QStringLiteral("导出为 CSV"), proposed,
        {excel ? QStringLiteral("Excel 工作簿 (*.xlsx)") : QStringLiteral("CSV 文件 (*.csv)")});
    if (target.isEmpty())
        return;
    target = withExtension(target, format);
    // Stored before the writing starts, so the folder is remembered even if the export then fails
    // or is stopped.
    platform().storeValue(QString::fromUtf8(kAppTitle), kStoreSection, kStoreKey, QFileInfo(target).absolutePath());

    try {
        const ShownList list = ShownList::fromView(view);
        bool finished = false;
        {
            // The inner block destroys the progress window before the closing message or an error
            // report opens.
            ProgressWindow progress(QStringLiteral("导出列表"),
                                    QStringLiteral("正在导出 %1 条记录到\n%2").arg(list.rowCount()).arg(target),
                                    list.rowCount(), kRowsWithProgress);
            QApplication::setOverrideCursor(Qt::WaitCursor);
            auto step = [&progress](int done) { return progress(done); };
            try {
                finished =
                    excel ? XlsxExport::write(list, target, step, caption) : CsvExport::write(list, target, step);
            } catch (...) {
                // Override cursors form a stack in Qt, so the wait cursor has to be taken off on
                // this way out too; otherwise it would stay over the whole application.
                QApplication::restoreOverrideCursor();
                throw;
            }
            QApplication::restoreOverrideCursor();
        }
        if (finished) {
            RecordActivity(
                excel ? QStringLiteral("导出到 Excel") : QStringLiteral("导出为 CSV"),
                QStringLiteral("%1 条记录导出到“%2”").arg(list.rowCount()).arg(QDir::toNativeSeparators(target)));
            AppMsgBox(
                QStringLiteral("已导出 %1 条记录到:\n%2").arg(list.rowCount()).arg(QDir::toNativeSeparators(target)),
                MsgInformation);
        }
    } catch (const OutputError &error) {
        ReportError(excel ? QStringLiteral("导出到 Excel") : QStringLiteral("导出为 CSV"), error.message());
    } catch (const DbError &error) {
        ReportError(excel ? QStringLiteral("导出到 Excel") : QStringLiteral("导出为 CSV"), error);
    }
}
