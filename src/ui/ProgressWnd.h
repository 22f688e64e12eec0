#pragma once
// A small window with a status text, a progress bar and a Cancel button,
// driven from the user-interface thread while that thread does long blocking
// work. Between steps the caller sets the position and the text and calls
// PumpPendingMessages, so that the program keeps painting and the window can
// be cancelled. It is a dialog of its owner (the main window): kept above
// that window by the window manager, never above other programs, without
// minimise or maximise.
//
// BeginModal disables the owner chain by hand instead of running an event
// loop, because the work itself runs on this thread. The object outlives its
// window: cancelling a modal window destroys the window, but the object and
// the disabled owner remain until DestroyWindow, so the caller decides when
// the user gets the main window back. Input given to the disabled windows
// meanwhile is dropped, never carried out afterwards. A modal run is a
// blocking operation (ui/BlockingOperation): a close request for the main
// window cancels it and waits for its end.

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

namespace kp {
class BlockingOperation;
}

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

class CProgressWnd : public QObject {
    Q_OBJECT
public:
    // Control identifiers, for Control().
    static constexpr int IDC_CANCEL = 10;
    static constexpr int IDC_TEXT = 11;
    static constexpr int IDC_PROGRESS = 12;

    // Creates the window (owned by the application's main window, smooth
    // bar) and shows it. On failure the object has no window; every later
    // call except BeginModal is then harmless.
    explicit CProgressWnd(const QString& title);
    ~CProgressWnd() override;

    CProgressWnd(const CProgressWnd&) = delete;
    CProgressWnd& operator=(const CProgressWnd&) = delete;

    // Creates the window over `owner` (the application's main window when
    // null) and shows it without taking the focus. False when no window can
    // be made here (no widget application, or not its thread).
    bool CreateProgressWindow(QWidget* owner, const QString& title, bool smooth);

    void SetProgressRange(int lower, int upper, int step);
    // Shows a hidden window, sets the bar and returns its previous position;
    // without a window, returns the position set last.
    int SetProgressPos(int position);

    // printf-style; "%s" takes UTF-8. At most 511 characters are shown, so a
    // longer text is cut (never inside a character).
    [[gnu::format(printf, 2, 3)]] void SetStatusText(const char* format, ...);
    // The text as given, with no format processing (for texts loaded from
    // resources, which may contain '%'). Cut like the above.
    void SetStatusText(const QString& text);

    // Disables the topmost enabled window of the owner chain and enables
    // this one. Creates the window first when there is none.
    bool BeginModal();
    // Processes the events waiting for this thread. Escape, and while modal a
    // left-button release over the Cancel button (enabled or not), cancel.
    // After a cancel of a modal window it still lets the program paint, and
    // drops the user's input, until DestroyWindow.
    void PumpPendingMessages();

    bool IsCancelled() const { return m_cancelled; }
    void EnableCancelButton(bool enabled);

    // Ends a modal state (dropping the input given to the disabled owner
    // meanwhile, then re-enabling it) and destroys the window. False when
    // there was no window to destroy.
    bool DestroyWindow();

    // Sets the cancelled flag and hides the window; a modal window is then
    // destroyed, the object stays. Brings the main window forward. The work
    // is not stopped: callers poll IsCancelled.
    void CancelProgress();

    // The window, or null when it does not exist (never created, failed, or
    // destroyed).
    QWidget* Window() const;
    // One of the three controls by identifier, or null without a window.
    QWidget* Control(int id) const;
    QString Title() const { return m_title; }

    // The window of the modal progress window shown last, or null. Message
    // boxes go over it, so that it cannot cover them.
    static QWidget* ShownModalWindow();

    // The longest status text shown, in UTF-16 units.
    static constexpr int kMaxStatusText = 511;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Frame;

    void LayOut();
    void CenterOverOwner(QWidget* owner);
    void Show();
    void EndModal();
    bool IsOverCancelButton(const QPoint& globalPosition) const;
    // One pass of the event loop with this object's filter in place; with
    // `dropInput` the user's clicks and keys are swallowed. `sync` first
    // fetches what the window system still holds for this program.
    void ProcessEvents(bool dropInput, bool sync = false);

    QPointer<Frame> m_window;
    QPointer<QLabel> m_text;
    QPointer<QProgressBar> m_bar;
    QPointer<QPushButton> m_cancel;
    QPointer<QWidget> m_ownerToReEnable;
    // The owner's keyboard focus before the run: disabling the owner drops it.
    QPointer<QWidget> m_focusToRestore;

    bool m_cancelled = false;
    bool m_modal = false;
    bool m_ownerWasMinimised = false;
    int m_lastPos = 0;
    int m_step = 1;
    int m_upper = 100;
    int m_lower = 0;
    int m_textLines = 4;
    int m_pumpDepth = 0;
    bool m_dropInput = false;
    std::unique_ptr<kp::BlockingOperation> m_operation;
    QString m_title;
    QFont m_font;
};
