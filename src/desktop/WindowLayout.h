#pragma once

class QWidget;

// The register windows remember, per user of the computer, where they were and how large they
// were. The per-user store holds, for application "_" + the executable's name and section
// "Pellonar" + the window's name, the keys Left, Top, Width and Height in twips ("-1" as
// Height: maximized). Every step that fails is skipped. The four values are those of the outer
// rectangle, title bar and borders included, both when stored and when applied, so a window
// reopened any number of times has the place and size it was left with.

// Applies the stored layout to a window that is loading (a child of the main frame is placed
// within the frame's client area). A stored size too small to show the window's controls is
// not applied; a stored place or size that reaches past the screen (or the frame's client
// area) is brought inside it.
void RestoreWindowLayout(QWidget *window);
// Stores the window's layout: nothing while minimized, "-1" while maximized, and the four
// values only while the window fits on the screen with a margin of 100 twips.
void SaveWindowLayout(QWidget *window);

// Whether the window's lists follow the database (key AutoRefresh beside its layout; on
// unless the user switched it off), and storing the user's choice.
bool StoredFollowing(const QWidget *window);
void StoreFollowing(const QWidget *window, bool on);
// The window whose layout holds what `widget` (a control inside it) remembers: the form
// framed by the main frame, or the top-level window.
QWidget *LayoutWindowOf(QWidget *widget);
