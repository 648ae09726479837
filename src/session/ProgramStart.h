#pragma once

class QApplication;
class frmLogin;

// The start of a run, shared by the program and the journey tests so that both begin the same
// way.

// Qt's own texts in Chinese, the CJK font standing in for 宋体, the window icon of the installed
// program, and the windows the frame opens.
void PrepareApplication(QApplication &app);
// Shows the login window; once a user has logged in it closes and the main frame opens
// maximized.
frmLogin *OpenLoginWindow();
