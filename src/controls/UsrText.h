#pragma once

#include <QWidget>

class QLineEdit;

// The single-line text input of the system's windows: a plain text box that takes a highlight
// colour while it has the focus, selects its text when entered, and moves on with Enter.
// The text box's keyboard and mouse events are raised again as this field's own, before the
// text box acts on them; arguments are references, so a host may change them (setting
// KeyAscii to 0 keeps a character out).
class UsrText : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString text READ Text WRITE setText)
    Q_PROPERTY(bool textField READ isTextField CONSTANT)

public:
    explicit UsrText(QWidget *parent = nullptr);

    // Entry styles: 0 Enter moves on; 1 text selected on entry; 2 both (the default).
    int isStyle() const { return m_style; }
    void setIsStyle(int style) { m_style = style; }
    quint32 isColorGetFocus() const { return m_focusColor; }
    void setIsColorGetFocus(quint32 color) { m_focusColor = color; }
    bool isChangeColorGetFocus() const { return m_changeColor; }
    void setIsChangeColorGetFocus(bool change) { m_changeColor = change; }

    QString Text() const;
    void setText(const QString &text);
    quint32 BackColor() const { return m_backColor; }
    void setBackColor(quint32 color);
    quint32 ForeColor() const { return m_foreColor; }
    void setForeColor(quint32 color);
    // 0 flat, 1 three-dimensional.
    int Appearance() const { return m_appearance; }
    void setAppearance(int appearance);
    // 0 left, 1 right, 2 centred.
    int Alignment() const { return m_alignment; }
    void setAlignment(int alignment);
    // A character shown for every typed one (a password field); empty shows the text.
    QString PasswordChar() const { return m_passwordChar; }
    void setPasswordChar(const QString &character);
    int MaxLength() const;
    void setMaxLength(int length);

    QLineEdit *textBox() const { return m_box; }
    bool isTextField() const { return true; }

    // Colour values of the defaults.
    static constexpr quint32 kWindowBackground = 0x80000005u;
    static constexpr quint32 kWindowText = 0x80000008u;
    static constexpr quint32 kDefaultFocusColor = 14608364u;

signals:
    void Click();
    void DblClick();
    void KeyDown(short &KeyCode, short &Shift);
    void KeyPress(short &KeyAscii);
    void KeyUp(short &KeyCode, short &Shift);
    void MouseDown(short &Button, short &Shift, float &X, float &Y);
    void MouseMove(short &Button, short &Shift, float &X, float &Y);
    void MouseUp(short &Button, short &Shift, float &X, float &Y);
    void EnterClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool handleKeyPress(QKeyEvent *event);
    bool handleMouse(QMouseEvent *event, void (UsrText::*signal)(short &, short &, float &, float &));
    void paintBackground(quint32 color);
    void moveToNextField();

    QLineEdit *m_box;
    int m_style = 2;
    quint32 m_focusColor = kDefaultFocusColor;
    bool m_changeColor = true;
    quint32 m_backColor = kWindowBackground;
    quint32 m_foreColor = kWindowText;
    int m_appearance = 1;
    int m_alignment = 0;
    QString m_passwordChar;
};

// Key codes and modifier flags of the keyboard events: letters and digits by their upper-case
// character, Enter 13, Tab 9, Esc 27, arrows 37 to 40, F1 112 on; Shift 1, Ctrl 2, Alt 4.
short KeyCodeOf(int qtKey);
short ShiftFlagsOf(Qt::KeyboardModifiers modifiers);
