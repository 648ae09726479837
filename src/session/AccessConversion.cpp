/*
 * Converts an old Access database before the login, asking the user at each decision.
 * OfferAccessConversion goes through consent, a test that the folder can be written, the code-page
 * question, the conversion itself and a summary. ConversionProgress carries the converter's steps
 * to a dialog and the user's cancel back to the converter. A refusal, a read-only folder or a
 * DbError ends the program with code 1.
 */
#include "AccessConversion.h"

#include "engines/DbError.h"
#include "Helpers.h"
#include "InPlaceConversion.h"
#include "Platform.h"

#include <QApplication>
#include <QFileInfo>
#include <QProgressDialog>

namespace {

bool userWantsConversion(const QString &path)
{
    return AppMsgBox(QStringLiteral("“%1”是早期版本(Access)的数据库文件,本系统不能直接打开。\r\n"
                                    "是否现在转换为新格式?\r\n\r\n"
                                    "转换后的数据库放在原处,原文件改名保留,内容不会改动。"
                                    "也可以以后用“pellonar-admin import”转换。")
                         .arg(QFileInfo(path).absoluteFilePath()),
                     MsgQuestionYesNo)
        == Platform::Yes;
}

// A Jet 3 file whose header names a Western code page while its texts may be Chinese: the
// user sees one text read both ways and says which is right.
QString chooseCodePage(const QString &path)
{
    // With no text to ask about, the result is the same empty string as for the answer No.
    const auto text = AccessImport::TextToAskAbout(path);
    if (!text)
        return QString();
    // The code page fills all three %1 places first. The two samples share one arg call, so a "%3"
    // inside the first sample stays plain text.
    const int answer =
        AppMsgBox(QStringLiteral("这个早期数据库的文件头记录的代码页是 %1,但其中的文字可能是简体中文。\r\n"
                                 "同一段文字的两种读法:\r\n\r\n"
                                 "  按代码页 %1:%2\r\n"
                                 "  按简体中文:%3\r\n\r\n"
                                 "按简体中文读对吗?(选“否”则按代码页 %1 读)")
                      .arg(text->headerCodePage)
                      .arg(text->asHeaderSays, text->asChinese),
                  MsgQuestionYesNo);
    return answer == Platform::Yes ? QStringLiteral("936") : QString();
}

// Must live on the GUI thread: the dialog is repainted, and a click on its cancel button noticed,
// only while events are processed during the constructor and update().
class ConversionProgress
{
public:
    explicit ConversionProgress(const QString &path) : m_name(QFileInfo(path).fileName())
    {
        m_dialog.setObjectName(QStringLiteral("dlgConversion"));
        m_dialog.setWindowTitle(QStringLiteral("转换数据库-") + BannerText());
        m_dialog.setLabelText(QStringLiteral("正在转换“%1”……").arg(m_name));
        m_dialog.setCancelButtonText(QStringLiteral("取消"));
        m_dialog.setWindowModality(Qt::ApplicationModal);
        m_dialog.setMinimumDuration(0);
        // By default Qt resets and hides the dialog when the bar reaches its maximum; here it
        // stays until the object is destroyed.
        m_dialog.setAutoClose(false);
        m_dialog.setAutoReset(false);
        m_dialog.setMinimumWidth(TwipsToPixels(5400));
        m_dialog.show();
        QApplication::processEvents();
    }

    bool update(const AccessImport::ProgressStep &step)
    {
        m_dialog.setLabelText(QStringLiteral("正在转换“%1”……\n表 %2:%3 / %4 行")
                                  .arg(m_name, step.table)
                                  .arg(step.tableDone)
                                  .arg(step.tableTotal));
        // The bar counts thousandths of all rows, so that any number of rows fits.
        m_dialog.setMaximum(1000);
        // Multiplying before dividing keeps the fraction: 250 of 2000 rows give 125, where 250 /
        // 2000 alone would be 0. With no rows at all the bar is full.
        m_dialog.setValue(step.allTotal > 0 ? int(step.allDone * 1000 / step.allTotal) : 1000);
        QApplication::processEvents();
        return !m_dialog.wasCanceled();
    }

private:
    QString m_name;
    QProgressDialog m_dialog;
};

}  // namespace

bool OfferAccessConversion(const QString &path)
{
    if (!userWantsConversion(path)) {
        platform().endProgramNow(1);
        return false;
    }
    // Tested before the code-page question, so the user does not answer it in vain.
    if (!AccessImport::FolderIsWritable(path)) {
        AppMsgBox(QStringLiteral("数据库所在的文件夹“%1”不允许写入,无法在那里转换。原文件没有改动。\r\n"
                                 "请让管理员开放该文件夹的写入权限后再试,"
                                 "或用“pellonar-admin import”把它转换到别处。")
                      .arg(QFileInfo(path).absolutePath()),
                  MsgInformation);
        platform().endProgramNow(1);
        return false;
    }
    try {
        const QString codePage = chooseCodePage(path);
        AccessImport::InPlaceResult result;
        {
            // The inner block destroys the progress dialog before the summary opens; an exception
            // does the same before the catch block shows its message.
            ConversionProgress progress(path);
            result = AccessImport::ConvertInPlace(
                path, codePage, [&](const AccessImport::ProgressStep &step) { return progress.update(step); });
        }
        qint64 rows = 0;
        QStringList notes;
        for (const auto &t : result.report.tables) {
            rows += t.rowsWritten;
            for (const QString &note : t.notes)
                notes << QStringLiteral("表 %1:%2").arg(t.target, note);
        }
        QString text = QStringLiteral("转换完成:共 %1 张表、%2 行。\r\n原文件已保留为“%3”。")
                           .arg(result.report.tables.size())
                           .arg(rows)
                           .arg(QFileInfo(result.keptAs).fileName());
        // At most five notes are shown: seven notes give five lines and an ellipsis, five give no
        // ellipsis.
        if (!notes.isEmpty())
            text += QStringLiteral("\r\n\r\n请注意:\r\n") + notes.mid(0, 5).join(QStringLiteral("\r\n"))
                + (notes.size() > 5 ? QStringLiteral("\r\n……") : QString());
        AppMsgBox(text, MsgInformation);
        return true;
    } catch (const DbError &error) {
        AppMsgBox(QStringLiteral("转换失败:%1\r\n原文件没有改动。\r\n"
                                 "可以用“pellonar-admin import --check”查看详细报告。")
                      .arg(error.message()),
                  MsgInformation);
        platform().endProgramNow(1);
        return false;
    }
}
