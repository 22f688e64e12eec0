#pragma once
// A text link: blue text (a light blue on a dark scheme) on whatever lies behind it, underlined with a hand
// cursor while the pointer is over it, its target as the tooltip. A left
// click (or Space while it has the focus) opens the target through the
// seams, in the desktop's browser or mail program; when that fails it gives
// the warning sound and nothing else happens.
//
// The control keeps its top-left corner and sizes itself to its text. Where
// it stands in a template control taller than one line when its text is
// first set, it wraps the text within that control's width; otherwise the
// text stays on one line.

#include <QColor>
#include <QString>
#include <QWidget>

class CXHyperLink : public QWidget {
    Q_OBJECT
public:
    // The one colour of every link: no separate colours for visited links or
    // for the pointer over it.
    static QColor LinkColour() { return QColor(0, 0, 238); }
    // The colour drawn: LinkColour on a light page, a light blue on a dark one.
    QColor ShownColour() const;

    explicit CXHyperLink(QWidget* parent = nullptr);

    // Sets the text and sizes the control to it.
    void SetWindowText(const QString& text);
    QString WindowText() const { return m_text; }

    // The target to open; an empty target means the link's own text.
    void SetURL(const QString& target);
    // The target a click opens: the one set, else the text; an address
    // without a scheme (www.example.com) is given https://.
    QString GetURL() const;

    // Whether the pointer is over the link now.
    bool IsHovering() const { return m_hovering; }

    // Makes `target` something the desktop can open: trimmed, and with
    // https:// in front when it names no scheme.
    static QString NormalisedTarget(const QString& target);

    QSize sizeHint() const override;

public slots:
    // Opens the target as a click does (a screen reader's activate action).
    void Activate() { Open(); }

signals:
    // After a click, with the target and whether the desktop opened it.
    void opened(const QString& target, bool succeeded);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Open();
    void FitToText();
    void SetHovering(bool hovering);
    int TextFlags() const;

    QString m_text;
    QString m_target;
    bool m_hovering = false;
    bool m_pressed = false;
    // The width to wrap within, or 0 for a single line.
    int m_wrapWidth = 0;
};
