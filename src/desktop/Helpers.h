#pragma once

#include <QColor>
#include <QDateTime>
#include <QRect>
#include <QString>

#include <functional>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QVariant;
class QWidget;
class DbError;

// The application title: names the program and titles the plain platform message boxes.
extern const char *const kAppTitle;

// Message-box styles and answers.
// MsgQuestionYesNoDefaultNo: the second button (No) is the default, taken by Enter.
enum MsgStyle {
    MsgInformation = 64,
    MsgQuestionYesNo = 36,
    MsgQuestionYesNoDefaultNo = 36 + 256,
    MsgQuestionOkCancel = 33,
    MsgQuestionYesNoCancel = 35,
    MsgCritical = 16
};
enum MsgAnswer { AnswerOK = 1, AnswerCancel = 2, AnswerYes = 6, AnswerNo = 7 };

// "2006 版 " + the home-page address of the build + "演示程序".
QString BannerText();
// The home-page address of the build.
QString HomePageAddress();
// Title of every message box shown through AppMsgBox.
QString MessageBoxTitle();

// Shows a message box with the system's title; returns the button chosen.
int AppMsgBox(const QString &prompt, int style);

// Appends "-" and the banner to the caption of every open window that lacks the banner.
void ApplyCaptionBanner();

// True when every required field (tag "1") of the window holds text; otherwise tells the
// user, puts the focus into the first empty one and returns false. Examines text fields and
// plain text boxes only, in the window's control order.
bool CheckRequiredFields(QWidget *window);

// Name of a department code: -1 and 0 "综合管理部", 1 "技术审查部", 2 "现场评审部",
// 3 "审核发证部", 4 "合格企业查看"; empty for any other code.
QString DepartmentName(int code);

// Closes every open window except the main frame whose caption contains the department name.
void CloseDepartmentWindows(int code);

// mode -1: keep the window above all others; -2: back to the normal order; others: nothing.
void SetWindowTopmost(QWidget *window, int mode);

// Closes the window that holds `widget`: its child window of the main frame, or its own
// window. The window's own close handling runs.
void CloseWindow(QWidget *widget);

// Moves the focus to the next input after `from` in its window's tab order, as the Tab key
// does; the parts of `from` itself are skipped.
void MoveFocusToNextInput(QWidget *from);

// Sizes `child` to its parent's width less `rightTwips` and to its parent's height less the
// child's top and `bottomTwips`. A size that would not be positive (a minimized window) is
// skipped and the child keeps its size.
void FitToParent(QWidget *child, int rightTwips, int bottomTwips);

// A label sized to its text at a place given in twips; `name` may be empty.
QLabel *AddLabel(QWidget *parent, const QString &name, const QString &text, int leftTwips, int topTwips);
// Labels placed above a box (in twips made for a smaller font) would have their lower part
// covered by it: each label of `parent` that a box beneath overlaps is raised until it ends
// where the box begins, so its text is whole. Call it once the window's controls are placed.
void KeepLabelsAboveTheirBoxes(QWidget *parent);
// A frame whose caption sits on its top line, the line broken for the caption, so the caption
// stays within the frame's place and the line runs above the first row of its controls.
void PutCaptionOnFrameLine(QGroupBox *frame);

// The text of a multi-line box as it is to be written over `stored`. The box gives its line
// breaks as LF; a stored text written with CR LF (as texts of the earlier Windows program are)
// keeps its line breaks: a box left as it was gives the stored text unchanged, an edited one
// has its breaks written as CR LF.
QString MultiLineTextToStore(const QPlainTextEdit *box, const QVariant &stored);

// Opens a document or web address with the desktop's handler; false when no program took it.
bool ShellOpen(const QString &target);

// The one place where failures of the database layer and the platform reach the user:
// `action` says what was being done ("保存申请单位"), the message says why it failed.
void ReportError(const QString &action, const QString &reason);
void ReportError(const QString &action, const DbError &error);
// Runs one step of an event handler; a DbError or any other failure it throws is reported
// (with `action`) instead of leaving the handler. Returns whether the step ran through.
bool ReportFailures(const QString &action, const std::function<void()> &step);

// A colour as the windows store it: red in the low byte, then green, then blue; values from
// 0x80000000 on name a system colour by the index in the low byte.
QColor ColorFromValue(quint32 value);

// The time stamp of generated names: yyyymmddhhmmss, then the month and the second once more
// without leading zeros (14:07:09 on 5 March 2008 gives 2008030514070939).
QString TimeStampText(const QDateTime &now);

// Twips (1/1440 inch) and pixels at the screen's logical resolution (15 twips a pixel at 96 dpi).
int TwipsToPixels(int twips);
// A place given in twips (left, top, width, height), in pixels.
QRect TwipsRect(int left, int top, int width, int height);
int PixelsToTwips(int pixels);
