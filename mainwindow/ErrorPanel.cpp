// SPDX-License-Identifier: GPL-3.0-or-later
#include "ErrorPanel.h"

#include "Look.h"

#include <QAudioBuffer>
#include <QAudioDecoder>
#include <QAudioDeviceInfo>
#include <QAudioOutput>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QtDebug>

#include <algorithm>

namespace {
constexpr int minimumShowMs = 5000;
constexpr int markSize = 24;
constexpr int decodingAttemptsAllowed = 2;
} // namespace

ErrorPanel::ErrorPanel(QWidget *parent, const QString &alarmPath)
    : QLabel(parent), alarmPath(alarmPath), muteIcon(QStringLiteral(":/Data/mute24.png"))
{
    setObjectName(QStringLiteral("errorPanel"));
    minimumTimer = new QTimer(this);
    minimumTimer->setObjectName(QStringLiteral("minimumTimer"));
    minimumTimer->setSingleShot(true);
    minimumTimer->setTimerType(Qt::PreciseTimer); // never early: at least the full five seconds
    minimumTimer->setInterval(minimumShowMs);
    connect(minimumTimer, &QTimer::timeout, this, &ErrorPanel::timeout);

    pcmBuffer.open(QIODevice::ReadOnly);

    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setMinimumHeight(40);
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("QLabel {padding:6px; border: none; color: %1; background-color: %2; "
                                 "font-family: %3; font-size: %4px;} QLabel:hover {background-color: %5;}")
                      .arg(Look::warningText().name(), Look::warningBackground().name(),
                           Look::warningFontFamily(), QString::number(Look::warningFontPixelSize),
                           Look::warningHoverBackground().name()));
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    hide(); // until the first warning
}

ErrorPanel::~ErrorPanel()
{
    if (audioOutput) {
        audioOutput->stop();
        delete audioOutput;
    }
    // Stopped and cut off from the panel now; deleted with the panel's other children.
    endDecoding();
}

QRect ErrorPanel::muteZone(const QRect &rect)
{
    QRect zone = rect.adjusted(0, 0, -16, 0);
    zone.setLeft(zone.left() + zone.width() - markSize);
    const int margin = qMax(0, (rect.height() - markSize) / 2);
    return zone.adjusted(0, margin, 0, -margin);
}

ErrorPanel::Layout ErrorPanel::layout(const QRect &rect, bool showMuteMark)
{
    Layout out;
    out.text = rect.adjusted(8, 0, -16, 0);
    if (showMuteMark) {
        out.text.setWidth(out.text.width() - markSize);
        out.icon = QRect(out.text.left() + out.text.width(), rect.top(), markSize, rect.height());
        out.text.setWidth(out.text.width() - 8);
    }
    return out;
}

void ErrorPanel::addError(QString msg)
{
    queueWarning(msg, false);
}

void ErrorPanel::addUrgentError(QString msg)
{
    queueWarning(msg, true);
}

void ErrorPanel::queueWarning(const QString &msg, bool isUrgent)
{
    if (isUrgent && !urgent.contains(msg))
        urgent.append(msg);
    const bool wasEmpty = messages.isEmpty();
    if (!messages.contains(msg))
        messages.append(msg);
    if (wasEmpty) {
        // A new run of warnings: whatever silenced the last one no longer holds, even when the sound
        // can start only later (device chosen or decoding finished then).
        muted = false;
        showCurrentError();
        startSound();
        return;
    }
    showCurrentError();
}

void ErrorPanel::removeError(QString msg)
{
    // A warning whose condition is over is not shown a moment longer.
    if (!messages.removeOne(msg))
        return;
    urgent.removeOne(msg);
    showCurrentError();
}

QStringList ErrorPanel::showingOrder(const QStringList &queue, const QStringList &urgent, bool frontHeld)
{
    QStringList held, ahead, behind;
    for (int i = 0; i < queue.size(); ++i) {
        if (i == 0 && frontHeld)
            held << queue.at(i);
        else if (urgent.contains(queue.at(i)))
            ahead << queue.at(i);
        else
            behind << queue.at(i);
    }
    return held + ahead + behind;
}

void ErrorPanel::showCurrentError()
{
    if (messages.isEmpty()) {
        shownWarning.clear();
        minimumTimer->stop();
        hide();
        stopSound();
        return;
    }
    const bool held = !minimumElapsed && messages.first() == shownWarning;
    messages = showingOrder(messages, urgent, held);
    if (messages.first() == shownWarning)
        return;
    shownWarning = messages.first();
    setText(shownWarning);
    setToolTip(shownWarning);
    show();
    minimumElapsed = false;
    minimumTimer->start();
}

void ErrorPanel::timeout()
{
    minimumElapsed = true;
    showCurrentError();
}

void ErrorPanel::mousePressEvent(QMouseEvent *event)
{
    QLabel::mousePressEvent(event);
    if (muteZone(rect()).contains(event->pos())) {
        muted = true;
        stopSound();
        update();
    }
}

void ErrorPanel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event); // background and frame; the text is ours
    QPainter painter(this);
    const Layout parts = layout(rect(), !muted && underMouse());
    if (!parts.icon.isNull())
        muteIcon.paint(&painter, parts.icon, Qt::AlignCenter);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(parts.text, int(alignment()),
                     fontMetrics().elidedText(text(), Qt::ElideRight, parts.text.width()));
}

QAudioFormat ErrorPanel::usableFormat(const QAudioDeviceInfo &device)
{
    // Each question of support opens the device (for ALSA, with its whole buffer): each format is
    // asked about once.
    const QAudioFormat preferred = device.preferredFormat();
    if (device.isFormatSupported(preferred))
        return preferred;
    QAudioFormat format = preferred;
    format.setCodec(QStringLiteral("audio/pcm"));
    const QList<int> rates = device.supportedSampleRates();
    for (auto rate = rates.crbegin(); rate != rates.crend(); ++rate) {
        format.setSampleRate(*rate);
        for (int channels : device.supportedChannelCounts()) {
            format.setChannelCount(channels);
            for (int size : device.supportedSampleSizes()) {
                format.setSampleSize(size);
                for (QAudioFormat::Endian order : device.supportedByteOrders()) {
                    format.setByteOrder(order);
                    for (QAudioFormat::SampleType type : device.supportedSampleTypes()) {
                        format.setSampleType(type);
                        if (device.isFormatSupported(format))
                            return format;
                    }
                }
            }
        }
    }
    return QAudioFormat();
}

void ErrorPanel::setAudioDevice(QString devName)
{
    setAudioDevice(devName, devName.isEmpty() ? QList<QAudioDeviceInfo>()
                                              : QAudioDeviceInfo::availableDevices(QAudio::AudioOutput));
}

void ErrorPanel::setAudioDevice(const QString &devName, const QList<QAudioDeviceInfo> &devices)
{
    if (audioOutput) {
        audioOutput->stop();
        delete audioOutput;
        audioOutput = nullptr;
    }
    endDecoding(); // it was for the output just deleted
    if (devName.isEmpty())
        return;
    const auto device = std::find_if(devices.cbegin(), devices.cend(),
                                     [&](const QAudioDeviceInfo &d) { return d.deviceName() == devName; });
    if (device == devices.cend()) {
        qCritical().noquote() << "ErrorPanel::setAudioDevice(): device" << devName << "not found";
        return;
    }
    decoded = false;
    const QAudioFormat format = usableFormat(*device);
    if (!format.isValid()) {
        qWarning().noquote() << "ErrorPanel::setAudioDevice(): supported format for card" << devName << "not found";
        return;
    }
    qDebug() << "ErrorPanel::setAudioDevice(): selected format:" << format;
    audioOutput = new QAudioOutput(*device, format);
    outputDevice = devName;
    connect(audioOutput, &QAudioOutput::stateChanged, this, &ErrorPanel::handleStateChanged);
    audioOutput->setVolume(volume / 100.0);
    decodingFormat = format;
    decodingAttempts = 0;
    startDecoding();
}

void ErrorPanel::startDecoding()
{
    ++decodingAttempts;
    pcmBuffer.buffer().clear();
    pcmBuffer.seek(0);
    // Qt's GStreamer decoder reads its source from queued calls and seeks it between reads; calls of
    // a stopped decoding may still be queued. A decoder and a file of its own for each decoding keep
    // them away from this one. The file is the decoder's child: it goes after the decoder.
    auto *current = new QAudioDecoder(this);
    decoder = current;
    auto *source = new QFile(alarmPath, current);
    connect(current, &QAudioDecoder::bufferReady, this, &ErrorPanel::audioDataReady);
    connect(current, &QAudioDecoder::finished, this, &ErrorPanel::audioDecodingFinished);
    connect(current, QOverload<QAudioDecoder::Error>::of(&QAudioDecoder::error), this,
            [this, current] { decodingFailed(current->errorString()); });
    if (!source->open(QIODevice::ReadOnly)) {
        decodingFailed(QStringLiteral("cannot open it: ") + source->errorString());
        return;
    }
    current->setSourceDevice(source);
    current->setAudioFormat(decodingFormat);
    current->start(); // may fail at once: a second attempt runs from inside it
}

void ErrorPanel::endDecoding()
{
    if (!decoder)
        return;
    QAudioDecoder *ended = decoder;
    decoder = nullptr;
    disconnect(ended, nullptr, this, nullptr);
    // Stopping waits for GStreamer's threads. Deleted from the event loop: this may run inside one
    // of the decoder's own signals, and calls still queued for it go with it.
    ended->stop();
    ended->deleteLater();
}

void ErrorPanel::decodingFailed(const QString &reason)
{
    endDecoding();
    if (decodingAttempts < decodingAttemptsAllowed) {
        qWarning().noquote() << "ErrorPanel: the alarm sound" << alarmPath << "cannot be decoded:" << reason
                             << "- decoding it once more";
        startDecoding();
        return;
    }
    qCritical().noquote() << "ErrorPanel: the alarm sound" << alarmPath << "cannot be decoded:" << reason
                          << "- given up after" << decodingAttemptsAllowed
                          << "attempts; the alarm stays silent until a sound device is chosen again";
}

void ErrorPanel::setVolume(int v)
{
    if (v == volume)
        return;
    volume = v;
    if (audioOutput)
        audioOutput->setVolume(v / 100.0);
}

void ErrorPanel::audioDataReady()
{
    takeBlock();
}

bool ErrorPanel::takeBlock()
{
    // Read only what the decoder holds: Qt's GStreamer decoder counts a read with nothing to give as
    // taken all the same; the count goes below zero, decoding stalls, and a later read waits for ever
    // on the GUI thread.
    if (!decoder || !decoder->bufferAvailable())
        return false;
    const QAudioBuffer buffer = decoder->read();
    if (!buffer.isValid())
        qCritical("ErrorPanel::audioDataReady(): buffer is invalid");
    else
        pcmBuffer.buffer().append(buffer.constData<char>(), buffer.byteCount());
    return true;
}

void ErrorPanel::audioDecodingFinished()
{
    // The end may be reported before the notices of the last blocks: take them now, as the decoder
    // goes next and its notices with it.
    while (takeBlock()) {
    }
    if (pcmBuffer.buffer().isEmpty()) {
        // Nothing to loop: playing it would only end at once, again and again.
        decodingFailed(QStringLiteral("it decoded to no samples"));
        return;
    }
    endDecoding();
    decoded = true;
    if (alarmWanted())
        startSound();
}

void ErrorPanel::handleStateChanged(QAudio::State newState)
{
    if (newState != QAudio::IdleState)
        return;
    // Not from inside the output's own notification: the restart runs from the event loop.
    auto *emitter = qobject_cast<QAudioOutput *>(sender());
    const QPointer<QAudioOutput> output = emitter ? emitter : audioOutput;
    QMetaObject::invokeMethod(this, [this, output] { restartLoop(output); }, Qt::QueuedConnection);
}

void ErrorPanel::restartLoop(QAudioOutput *output)
{
    if (output && output == audioOutput && output->state() == QAudio::IdleState && alarmWanted())
        startSound();
}

void ErrorPanel::startSound()
{
    if (!audioOutput || !decoded)
        return;
    pcmBuffer.seek(0);
    audioOutput->start(&pcmBuffer);
}

void ErrorPanel::stopSound()
{
    if (audioOutput)
        audioOutput->stop();
}

void ErrorPanel::startTestSound()
{
    testing = true;
    startSound();
}

void ErrorPanel::stopTestSound()
{
    if (!testing)
        return;
    testing = false;
    if (!alarmWanted())
        stopSound();
}
