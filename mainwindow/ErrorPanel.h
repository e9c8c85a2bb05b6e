// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAudio>
#include <QAudioFormat>
#include <QBuffer>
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
// Each decoding of the alarm has a decoder and a file of its own, so nothing left over from an earlier
// decoding can move the reading position of a later one; a decoding that fails is tried once more.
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
    // The decoding under way, null when none; its source device is that decoding's own.
    QAudioDecoder *alarmDecoding() const { return decoder; }
    // The decoded alarm in the output's format; whole once isAlarmDecoded().
    QByteArray alarmSamples() const { return pcmBuffer.data(); }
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
    // Decodes the alarm into pcmBuffer in decodingFormat with a new decoder reading its own file.
    void startDecoding();
    // The decoding under way, if any, no longer reaches the panel; its decoder and file go later.
    void endDecoding();
    // Takes the next block the decoder holds into pcmBuffer; false when it holds none.
    bool takeBlock();
    // Ends the failed decoding and tries once more, unless this was the second attempt.
    void decodingFailed(const QString &reason);

    QStringList messages;
    QStringList urgent; // the queued warnings raised as urgent
    QString shownWarning; // empty while the panel is hidden
    QTimer *minimumTimer = nullptr;
    bool minimumElapsed = false;
    QAudioOutput *audioOutput = nullptr;
    QString outputDevice;
    QString alarmPath;
    int volume = 0;
    bool muted = false;
    QIcon muteIcon;
    QAudioDecoder *decoder = nullptr;
    QAudioFormat decodingFormat;
    int decodingAttempts = 0;
    QBuffer pcmBuffer;
    bool decoded = false;
    bool testing = false;
};
