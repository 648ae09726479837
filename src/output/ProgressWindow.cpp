/*
 * Shows a progress dialog for long work and keeps it responsive by processing events at each
 * report.
 */
#include "ProgressWindow.h"

#include <QApplication>
#include <QProgressDialog>

ProgressWindow::ProgressWindow(const QString &title, const QString &text, int rows, int threshold)
{
    if (rows <= threshold)
        return;
    m_dialog = new QProgressDialog(text, QStringLiteral("取消"), 0, rows, QApplication::activeWindow());
    m_dialog->setObjectName(QStringLiteral("frmProgress"));
    m_dialog->setWindowTitle(title);
    m_dialog->setWindowModality(Qt::ApplicationModal);
    // Otherwise Qt holds the dialog back for a few seconds.
    m_dialog->setMinimumDuration(0);
    // A count that reaches the maximum must not close the dialog, because a printout in several
    // passes then starts counting again.
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->setValue(0);
    m_dialog->show();
    QCoreApplication::processEvents();
}

ProgressWindow::~ProgressWindow()
{
    delete m_dialog;
}

bool ProgressWindow::operator()(int done)
{
    if (!m_dialog)
        return true;
    m_dialog->setValue(done);
    QCoreApplication::processEvents();
    return !m_dialog->wasCanceled();
}
