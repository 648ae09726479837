#pragma once

#include <QString>

class QProgressDialog;

// The progress window of long work on a list, over the active window, with 取消. Work on
// `rows` up to `threshold` is quick and shows none.
class ProgressWindow
{
public:
    ProgressWindow(const QString &title, const QString &text, int rows, int threshold = 1000);
    ~ProgressWindow();
    ProgressWindow(const ProgressWindow &) = delete;
    ProgressWindow &operator=(const ProgressWindow &) = delete;

    // Shows `done` of the rows; false once the user has pressed 取消.
    bool operator()(int done);

private:
    QProgressDialog *m_dialog = nullptr;
};
