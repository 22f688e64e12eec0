#pragma once
// A flat icon button: it shows one picture while the pointer is over it and
// another (typically a darker copy) while it is not, draws nothing behind the
// picture so that the parent's background shows through, and has a tooltip.

#include <QAbstractButton>
#include <QIcon>

class CButtonST : public QAbstractButton {
    Q_OBJECT
public:
    explicit CButtonST(QWidget* parent = nullptr);

    // `in` while the pointer is over the button, `out` otherwise; a null
    // `out` shows `in` all the time.
    void SetIcon(const QIcon& in, const QIcon& out = QIcon());
    void SetTooltipText(const QString& text);
    // Transparent buttons leave the parent's background visible (the default).
    void DrawTransparent(bool transparent = true);

    QIcon IconIn() const { return m_iconIn; }
    QIcon IconOut() const { return m_iconOut; }
    // The picture the button shows now.
    QIcon CurrentIcon() const;
    bool IsPointerOver() const { return m_over; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QIcon m_iconIn;
    QIcon m_iconOut;
    bool m_over = false;
    bool m_transparent = true;
};
