#pragma once

// The program needs a graphical display. Without one Qt would abort with a long message and
// a core dump; instead the program says so in one line and ends with status 1.

// The line printed, in Chinese and English, with its line break.
extern const char *const kNoDisplayMessage;

// Whether windows can be shown: a platform that needs no display server is chosen (offscreen
// and the like, by -platform or QT_QPA_PLATFORM), or DISPLAY or WAYLAND_DISPLAY is set.
bool DisplayNamed(int argc, char **argv);

// Around the construction of the application object: a display that is named but cannot be
// reached ends the run with kNoDisplayMessage and status 1, and Qt's own warnings of the
// failed attempt are not shown. When the application was built, they are passed on.
void BeginDisplayConnection();
void EndDisplayConnection();
