#pragma once

#include <QWidget>

class QLabel;

// Set once the home page has been opened in this run.
extern bool HomePageOpened;

// Opens `address` the first time in a run; an empty address (a build without a home page)
// opens nothing.
void OpenHomePageOnce(const QString &address);

// The edition notice; the first time in a run (with `openPage`) followed by the home page.
void ShowEditionNotice(bool openPage);

// The About window: title, version, description, the warning text and the system
// information tool.
class frmAbout : public QWidget
{
    Q_OBJECT
public:
    explicit frmAbout(QWidget *parent = nullptr);

    static QString VersionLine();
    void OkClicked();
    void SystemInformationClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLabel *m_picture;
};
