#pragma once
// The player's position as the recording's waveform: the part played in the
// highlight colour, the rest dimmer, a line where playback is. A click or a
// drag seeks (on release, like the slider's handle); the slider's keys and
// its screen-reader view stay as they are. Until the waveform is there (it
// is computed in the background) it draws as a plain slider.

#include <QByteArray>
#include <QSlider>

namespace kp {

class WaveformSlider : public QSlider {
    Q_OBJECT
public:
    explicit WaveformSlider(QWidget* parent = nullptr);

    // Peaks of equal stretches of the whole recording (0..255); empty: none.
    void SetPeaks(const QByteArray& peaks);
    const QByteArray& Peaks() const { return m_peaks; }

    // The position (in the slider's range) that x lies at.
    int ValueAt(int x) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QByteArray m_peaks;
    int m_loudest = 0;
};

} // namespace kp
