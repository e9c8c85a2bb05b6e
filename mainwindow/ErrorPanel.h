// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAudio>
#include <QAudioFormat>
#include <QBuffer>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QList>
#include <QStringList>

class QAudioDecoder;
class QAudioDeviceInfo;
class QAudioOutput;
class QTimer;

// The red strip of warnings above the main window's pages. It keeps one entry per distinct text and
// shows the first one until it is withdrawn; a withdrawn warning leaves at once. An urgent warning
// goes ahead of the others: it takes the place of the one shown once that has been up for five
// seconds. While warnings are queued it loops the alarm sound on the chosen device until the
// dispatcher clicks the mute mark at its right end.
class ErrorPanel : public QLabel
{
    Q_OBJECT
public:
    // `alarmPath` is the sound to loop; the console's own alarm unless a test gives another.
    explicit ErrorPanel(QWidget *parent = nullptr, const QString &alarmPath = QStringLiteral(":/Data/alarm.wav"));
    ~ErrorPanel() override;

    // The settings page's system-sound test: the alarm plays until stopTestSound.
    void startTestSound();
    void stopTestSound();

    // Where a click silences the alarm, within the panel's rectangle.
    static QRect muteZone(const QRect &rect);
    // Where the text goes and where the mute mark is painted (empty when it is not).
    struct Layout
    {
        QRect text;
        QRect icon;
    };
    static Layout layout(const QRect &rect, bool showMuteMark);

    // Queued warnings, the shown one first.
    QStringList queuedErrors() const { return messages; }
    // The queue in the order of showing: the urgent warnings ahead of the others, each kind in the
    // order it came; the first one keeps its place while `frontHeld` (shown for less than five
    // seconds).
    static QStringList showingOrder(const QStringList &queue, const QStringList &urgent, bool frontHeld);
    bool isMuted() const { return muted; }
    // The alarm's output (null while no device is chosen) and whether the alarm is decoded.
    QAudioOutput *alarmOutput() const { return audioOutput; }
    bool isAlarmDecoded() const { return decoded; }
    // The name of the device the alarm plays on; empty while there is no output.
    QString alarmDevice() const { return audioOutput ? outputDevice : QString(); }
    // setAudioDevice() with the output devices listed by the caller a moment ago; the slot lists
    // them itself.
    void setAudioDevice(const QString &devName, const QList<QAudioDeviceInfo> &devices);

public slots:
    void addError(QString msg);
    void removeError(QString msg);
    void addUrgentError(QString msg);
    void setAudioDevice(QString devName);
    void setVolume(int v);
    void timeout();
    void handleStateChanged(QAudio::State newState);
    void audioDataReady();
    void audioDecodingFinished();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void queueWarning(const QString &msg, bool isUrgent);
    // Puts the queue in its showing order and shows the first warning, unless it is shown already;
    // hides the panel when the queue is empty.
    void showCurrentError();
    void startSound();
    void stopSound();
    // Runs from the event loop after the output went idle: plays the alarm again if it still should.
    void restartLoop(QAudioOutput *output);
    bool alarmWanted() const { return (!messages.isEmpty() && !muted) || testing; }
    // The device's preferred format, else the first supported one in the device's order; an invalid
    // format when it supports none.
    static QAudioFormat usableFormat(const QAudioDeviceInfo &device);

    QStringList messages;
    QStringList urgent; // the queued warnings raised as urgent
    QString shownWarning; // empty while the panel is hidden
    QTimer *minimumTimer = nullptr;
    bool minimumElapsed = false;
    QAudioOutput *audioOutput = nullptr;
    QString outputDevice;
    QFile alarmFile;
    int volume = 0;
    bool muted = false;
    QIcon muteIcon;
    QAudioDecoder *decoder = nullptr;
    QBuffer pcmBuffer;
    bool decoded = false;
    bool testing = false;
};
