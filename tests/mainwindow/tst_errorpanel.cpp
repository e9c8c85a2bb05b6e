// SPDX-License-Identifier: GPL-3.0-or-later
// The warning panel: its queue of warnings with their minimum showing time, the mute zone, painting,
// and the alarm decoded by Qt Multimedia and played on the test environment's ALSA null device.
#include "ErrorPanel.h"
#include "EslTestKit.h"
#include "Look.h"
#include "TestEnv.h"

#include <QAudioDecoder>
#include <QAudioOutput>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>

namespace {

const QString alarmDevice = QStringLiteral("testsink"); // tests/alsa-null.conf

// The five seconds of the shown warning pass at once, delivered as the timer would deliver them. The
// timer must be running, unless `mayHaveFired` (a test that waited on sound for a while).
bool elapse(ErrorPanel &panel, bool mayHaveFired = false)
{
    auto *timer = panel.findChild<QTimer *>(QStringLiteral("minimumTimer"));
    if (!timer || timer->interval() != 5000)
        return false;
    if (!timer->isActive())
        return mayHaveFired;
    timer->stop();
    panel.timeout();
    return true;
}

// What the panel shows: the warning, or "-" when it is hidden.
QString shown(const ErrorPanel &panel)
{
    return panel.isVisible() ? panel.text() : QStringLiteral("-");
}

QAudio::State soundState(const ErrorPanel &panel)
{
    return panel.alarmOutput() ? panel.alarmOutput()->state() : QAudio::StoppedState;
}

bool playing(const ErrorPanel &panel)
{
    return soundState(panel) == QAudio::ActiveState;
}

// Playing, or between two rounds of the loop.
bool sounding(const ErrorPanel &panel)
{
    return soundState(panel) != QAudio::StoppedState;
}

// Shows each log message to a function before passing it on to the handler that was there before.
class MessageHook
{
public:
    explicit MessageHook(std::function<void(const QString &)> seen) : seen(std::move(seen))
    {
        active = this;
        previous = qInstallMessageHandler(handle);
    }
    ~MessageHook()
    {
        qInstallMessageHandler(previous);
        active = nullptr;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (active)
            active->seen(text);
        if (previous)
            previous(type, context, text);
    }
    std::function<void(const QString &)> seen;
    static inline MessageHook *active = nullptr;
    static inline QtMessageHandler previous = nullptr;
};

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// A panel on its own window, wide enough for short warnings.
struct Window
{
    QWidget top;
    ErrorPanel *panel;
    explicit Window(const QString &alarm = QStringLiteral(":/Data/alarm.wav"))
        : panel(new ErrorPanel(&top, alarm))
    {
        top.resize(400, 60);
        panel->setGeometry(0, 0, 400, 40);
        top.show();
    }
};

// A panel whose alarm is decoded for the test device.
struct SoundingWindow : Window
{
    bool ready()
    {
        panel->setAudioDevice(alarmDevice);
        return panel->alarmOutput() && waitUntil([&] { return panel->isAlarmDecoded(); }, 30000);
    }
};

// Chooses the test device and waits until the decoding it starts announces a block: that decoding,
// null when none came.
QPointer<QAudioDecoder> decodingUnderWay(ErrorPanel &panel)
{
    panel.setAudioDevice(alarmDevice);
    const QPointer<QAudioDecoder> decoder = panel.alarmDecoding();
    if (!decoder)
        return nullptr;
    QSignalSpy decoding(decoder, &QAudioDecoder::bufferReady);
    return decoding.wait(30000) ? decoder : nullptr;
}

} // namespace

class tst_errorpanel : public QObject
{
    Q_OBJECT
private slots:
    // Each action is "+text" (raised), "!text" (raised as urgent), "-text" (withdrawn) or "5s" (the shown
    // warning's five seconds pass); after each the panel shows the given text, "-" when hidden.
    void queue_data()
    {
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QStringList>("shownAfter");
        QTest::newRow("a duplicate is kept once, one removal removes it")
            << QStringList{"+A", "+A", "5s", "-A"} << QStringList{"A", "A", "A", "-"};
        QTest::newRow("withdrawn within its 5 s, it goes at once")
            << QStringList{"+A", "+B", "-A", "5s", "-B"} << QStringList{"A", "A", "B", "B", "-"};
        QTest::newRow("withdrawn and raised again: shown afresh")
            << QStringList{"+A", "-A", "+A", "5s", "-A"} << QStringList{"A", "-", "A", "A", "-"};
        QTest::newRow("in arrival order, each until withdrawn")
            << QStringList{"+A", "+B", "+C", "-A", "-C", "5s", "-B"}
            << QStringList{"A", "A", "A", "B", "B", "B", "-"};
        QTest::newRow("a queued warning removed is never shown")
            << QStringList{"+A", "+B", "-B", "-A"} << QStringList{"A", "A", "A", "-"};
        QTest::newRow("after 5 s a removal shows the next at once")
            << QStringList{"+A", "+B", "5s", "-A", "5s", "-B"} << QStringList{"A", "A", "A", "B", "B", "-"};
        QTest::newRow("adding a queued warning again changes nothing")
            << QStringList{"+A", "+B", "+B", "-A", "-B"} << QStringList{"A", "A", "A", "B", "-"};
        QTest::newRow("urgent: waits for the shown one's 5 s, then goes ahead of it")
            << QStringList{"+A", "!L", "5s", "-L", "5s", "-A"} << QStringList{"A", "A", "L", "A", "A", "-"};
        QTest::newRow("urgent: the shown one has had its 5 s, it gives way at once")
            << QStringList{"+A", "5s", "!L", "-L"} << QStringList{"A", "A", "L", "A"};
        QTest::newRow("urgent: ahead of the queued ones, which follow in order")
            << QStringList{"+A", "+B", "!L", "-A", "-L", "-B"} << QStringList{"A", "A", "A", "L", "B", "-"};
        QTest::newRow("urgent: withdrawn before its turn, never shown")
            << QStringList{"+A", "!L", "-L", "5s", "-A"} << QStringList{"A", "A", "A", "A", "-"};
        QTest::newRow("urgent: shown first, keeps its place until withdrawn")
            << QStringList{"!L", "+A", "5s", "+B", "-L", "-A"} << QStringList{"L", "L", "L", "L", "A", "B"};
        QTest::newRow("urgent: raised again while it waits")
            << QStringList{"+A", "!L", "!L", "5s"} << QStringList{"A", "A", "A", "L"};
        QTest::newRow("urgent: an ordinary warning already queued moves ahead")
            << QStringList{"+A", "+B", "+L", "!L", "5s"} << QStringList{"A", "A", "A", "A", "L"};
    }
    void queue()
    {
        QFETCH(QStringList, actions);
        QFETCH(QStringList, shownAfter);
        Window w;
        QCOMPARE(shown(*w.panel), QStringLiteral("-"));
        QStringList seen;
        for (const QString &action : actions) {
            if (action == QLatin1String("5s"))
                QVERIFY2(elapse(*w.panel), qPrintable(seen.join(' ')));
            else if (action.startsWith('+'))
                w.panel->addError(action.mid(1));
            else if (action.startsWith('!'))
                w.panel->addUrgentError(action.mid(1));
            else
                w.panel->removeError(action.mid(1));
            seen << shown(*w.panel);
        }
        QCOMPARE(seen, shownAfter);
        if (w.panel->isVisible())
            QCOMPARE(w.panel->toolTip(), w.panel->text());
        else
            QVERIFY(w.panel->queuedErrors().isEmpty());
    }

    // The five seconds are real: an urgent warning raised just after another is shown only once they
    // have passed.
    void minimumTimeIsFiveSeconds()
    {
        Window w;
        QElapsedTimer clock;
        clock.start();
        w.panel->addError(QStringLiteral("Пользователь \"Анна\" <2002@127.0.0.1> не зарегистрирован в сети"));
        w.panel->addUrgentError(QStringLiteral("Нет связи с сервером FreeSwitch"));
        QVERIFY(waitUntil([&] { return w.panel->text() == QStringLiteral("Нет связи с сервером FreeSwitch"); },
                          30000));
        QVERIFY2(clock.elapsed() >= 5000, qPrintable(QString::number(clock.elapsed())));
    }

    // The mute zone: 24 px wide ending 16 px before the right edge, 24 px high and centred.
    void muteZone_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<bool>("inside");
        const QSize panel(400, 40);
        QTest::newRow("left of it") << panel << QPoint(359, 20) << false;
        QTest::newRow("first column") << panel << QPoint(360, 20) << true;
        QTest::newRow("last column") << panel << QPoint(383, 20) << true;
        QTest::newRow("right margin") << panel << QPoint(384, 20) << false;
        QTest::newRow("above it") << panel << QPoint(370, 7) << false;
        QTest::newRow("top row") << panel << QPoint(370, 8) << true;
        QTest::newRow("bottom row") << panel << QPoint(370, 31) << true;
        QTest::newRow("below it") << panel << QPoint(370, 32) << false;
        QTest::newRow("low panel: whole height, top") << QSize(400, 20) << QPoint(370, 0) << true;
        QTest::newRow("low panel: whole height, bottom") << QSize(400, 20) << QPoint(370, 19) << true;
    }
    void muteZone()
    {
        QFETCH(QSize, size);
        QFETCH(QPoint, point);
        QFETCH(bool, inside);
        QCOMPARE(ErrorPanel::muteZone(QRect(QPoint(0, 0), size)).contains(point), inside);
    }

    // The text keeps 8 px at the left and 16 px at the right; the mute mark, when shown, sits in the
    // mute zone with 8 px between it and the text.
    void layout_data()
    {
        QTest::addColumn<bool>("mark");
        QTest::addColumn<QRect>("text");
        QTest::addColumn<QRect>("icon");
        QTest::newRow("no mark") << false << QRect(8, 0, 376, 40) << QRect();
        QTest::newRow("mark") << true << QRect(8, 0, 344, 40) << QRect(360, 0, 24, 40);
    }
    void layout()
    {
        QFETCH(bool, mark);
        QFETCH(QRect, text);
        QFETCH(QRect, icon);
        const QRect panel(0, 0, 400, 40);
        const ErrorPanel::Layout parts = ErrorPanel::layout(panel, mark);
        QCOMPARE(parts.text, text);
        QCOMPARE(parts.icon, icon);
        if (mark)
            QCOMPARE(ErrorPanel::muteZone(panel), QRect(360, 8, 24, 24));
    }

    // Background by state, at a point clear of the text.
    void background_data()
    {
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("plain") << false << Look::warningBackground();
        QTest::newRow("pointer over it") << true << Look::warningHoverBackground();
    }
    void background()
    {
        QFETCH(bool, hovered);
        QFETCH(QColor, colour);
        Window w;
        w.panel->addError(QStringLiteral("A"));
        w.panel->setAttribute(Qt::WA_UnderMouse, hovered);
        const QImage image = w.panel->grab().toImage();
        QCOMPARE(QColor(image.pixel(200, 3)), colour);
        QCOMPARE(QColor(image.pixel(2, 37)), colour);
    }

    // The mute mark shows at the right end while the pointer is over the panel, until the alarm is
    // silenced: the mute zone holds the mark's picture or only the background.
    void muteMark_data()
    {
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<bool>("shown");
        QTest::newRow("pointer away") << false << false << false;
        QTest::newRow("pointer over it") << true << false << true;
        QTest::newRow("pointer over it, silenced") << true << true << false;
    }
    void muteMark()
    {
        QFETCH(bool, hovered);
        QFETCH(bool, muted);
        QFETCH(bool, shown);
        Window w;
        w.panel->addError(QStringLiteral("A"));
        if (muted)
            QTest::mouseClick(w.panel, Qt::LeftButton, {}, ErrorPanel::muteZone(w.panel->rect()).center());
        w.panel->setAttribute(Qt::WA_UnderMouse, hovered);
        const QRect zone = ErrorPanel::muteZone(w.panel->rect());
        const QImage image = w.panel->grab().toImage().copy(zone).convertToFormat(QImage::Format_RGB32);
        QImage background(zone.size(), QImage::Format_RGB32);
        background.fill(hovered ? Look::warningHoverBackground() : Look::warningBackground());
        QImage expected = background;
        if (shown) {
            QPainter painter(&expected);
            QIcon(QStringLiteral(":/Data/mute24.png")).paint(&painter, expected.rect(), Qt::AlignCenter);
            painter.end();
            QVERIFY(expected != background); // there is a mark to see
        }
        QCOMPARE(image, expected);
    }

    // A long warning is cut at the right inside its rectangle and does not widen the window; the
    // tool tip holds the whole text.
    void longWarningIsElided()
    {
        Window w;
        QWidget &top = w.top;
        auto *layout = new QVBoxLayout(&top);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(w.panel);
        top.resize(300, 60);
        const QString text = QStringLiteral("Пользователь не зарегистрирован: ").repeated(20);
        w.panel->addError(text);
        QTRY_COMPARE(w.panel->width(), 300);
        QCOMPARE(top.width(), 300);
        QCOMPARE(w.panel->toolTip(), text);

        const QImage image = w.panel->grab().toImage();
        auto textColumns = [&](int from, int to) {
            int n = 0;
            for (int x = from; x < to; ++x)
                for (int y = 0; y < image.height(); ++y)
                    if (QColor(image.pixel(x, y)) == Look::warningText()) {
                        ++n;
                        break;
                    }
            return n;
        };
        QCOMPARE(textColumns(0, 8), 0);
        QCOMPARE(textColumns(300 - 16, 300), 0);
        QVERIFY(textColumns(8, 60) > 0);
        QVERIFY(textColumns(200, 300 - 16) > 0); // the text runs up to its end, then the ellipsis
    }

    // The alarm sounds for the first warning and loops; a click in the mute zone silences it, a
    // further warning in the same run does not sound it, and once the queue has emptied a new
    // warning sounds it again.
    void alarmRunAndMute()
    {
        REQUIRE_TEST_SERVICE("ALSA_CONFIG_PATH");
        SoundingWindow w;
        QVERIFY(w.ready());
        ErrorPanel &panel = *w.panel;
        QCOMPARE(soundState(panel), QAudio::StoppedState);
        QSignalSpy states(panel.alarmOutput(), &QAudioOutput::stateChanged);

        panel.addError(QStringLiteral("A"));
        QVERIFY(playing(panel));
        // Looped: it ran out and started again.
        QVERIFY(waitUntil(
            [&] {
                for (int i = 1; i < states.size(); ++i)
                    if (states.at(i - 1).first().value<QAudio::State>() == QAudio::IdleState &&
                        states.at(i).first().value<QAudio::State>() == QAudio::ActiveState)
                        return true;
                return false;
            },
            30000));

        QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(10, 20)); // not the mute mark
        QVERIFY(!panel.isMuted());
        QVERIFY(waitUntil([&] { return playing(panel); }, 10000));
        QTest::mouseClick(&panel, Qt::LeftButton, {}, ErrorPanel::muteZone(panel.rect()).center());
        QVERIFY(panel.isMuted());
        QCOMPARE(soundState(panel), QAudio::StoppedState);
        QCOMPARE(shown(panel), QStringLiteral("A")); // the warning stays
        panel.addError(QStringLiteral("B"));
        QCOMPARE(soundState(panel), QAudio::StoppedState);
        QTest::qWait(200); // no late restart from the loop
        QCOMPARE(soundState(panel), QAudio::StoppedState);

        panel.removeError(QStringLiteral("A"));
        QVERIFY(elapse(panel, true));
        panel.removeError(QStringLiteral("B"));
        QVERIFY(elapse(panel, true));
        QCOMPARE(shown(panel), QStringLiteral("-"));
        QCOMPARE(soundState(panel), QAudio::StoppedState);

        panel.addError(QStringLiteral("C"));
        QVERIFY(!panel.isMuted());
        QVERIFY(playing(panel));
        panel.removeError(QStringLiteral("C"));
        QVERIFY(elapse(panel, true));
        QCOMPARE(soundState(panel), QAudio::StoppedState);
    }

    // A warning raised before the alarm is decoded sounds as soon as decoding ends, even when the
    // previous run was silenced; an empty device name silences the panel until another is chosen.
    void deviceChoice()
    {
        REQUIRE_TEST_SERVICE("ALSA_CONFIG_PATH");
        Window w;
        ErrorPanel &panel = *w.panel;
        panel.setAudioDevice(alarmDevice);
        QVERIFY(waitUntil([&] { return panel.isAlarmDecoded(); }, 30000));
        panel.addError(QStringLiteral("A"));
        QTest::mouseClick(&panel, Qt::LeftButton, {}, ErrorPanel::muteZone(panel.rect()).center());
        panel.removeError(QStringLiteral("A"));
        QVERIFY(elapse(panel, true));

        panel.setAudioDevice(alarmDevice);
        QVERIFY(!panel.isAlarmDecoded());
        panel.addError(QStringLiteral("B"));
        QVERIFY(waitUntil([&] { return playing(panel); }, 30000));

        panel.setAudioDevice(QString());
        QVERIFY(!panel.alarmOutput());
        panel.addError(QStringLiteral("C"));
        panel.startTestSound();
        panel.stopTestSound();
        QCOMPARE(shown(panel), QStringLiteral("B"));

        QTest::ignoreMessage(QtCriticalMsg, "ErrorPanel::setAudioDevice(): device no-such-card not found");
        panel.setAudioDevice(QStringLiteral("no-such-card"));
        QVERIFY(!panel.alarmOutput());
    }

    // The alarm switched off and on again while it is still being decoded (two quick saves of the
    // settings, the window busy meanwhile as on a loaded machine): the blocks announced before the
    // restart neither stall the new decoding nor freeze the window, and the ended decoding goes.
    void alarmSwitchedBackWhileDecoding()
    {
        REQUIRE_TEST_SERVICE("ALSA_CONFIG_PATH");
        Window w;
        ErrorPanel &panel = *w.panel;
        const QPointer<QAudioDecoder> first = decodingUnderWay(panel);
        QVERIFY(first);
        // Without the event loop, decoded blocks wait with their notices queued.
        QDeadlineTimer deadline(10000);
        while (!first->bufferAvailable() && !deadline.hasExpired())
            QThread::msleep(5);
        QVERIFY(first->bufferAvailable());
        panel.setAudioDevice(QString());
        QVERIFY(!panel.alarmDecoding()); // nothing decodes for no output
        panel.setAudioDevice(alarmDevice);
        QVERIFY(panel.alarmDecoding() && panel.alarmDecoding() != first);
        QVERIFY(waitUntil([&] { return panel.isAlarmDecoded(); }, 30000));
        QVERIFY(!panel.alarmDecoding());
        QVERIFY(waitUntil([&] { return first.isNull(); }, 10000));
        panel.addError(QStringLiteral("A"));
        QVERIFY(playing(panel));
    }

    // The device chosen again while the alarm decodes: the earlier decoding's source is not the new
    // one's, so a read of it that comes after the switch (as one queued by the earlier decoding
    // would) leaves the new decoding where it was, and the whole alarm is decoded.
    void lateReadOfEarlierDecoding()
    {
        REQUIRE_TEST_SERVICE("ALSA_CONFIG_PATH");
        SoundingWindow reference;
        QVERIFY(reference.ready());
        Window w;
        ErrorPanel &panel = *w.panel;
        const QPointer<QAudioDecoder> earlier = decodingUnderWay(panel);
        QVERIFY(earlier);
        const QPointer<QIODevice> earlierSource = earlier->sourceDevice();

        panel.setAudioDevice(alarmDevice);
        QAudioDecoder *current = panel.alarmDecoding();
        QVERIFY(current && current != earlier);
        QIODevice *source = current->sourceDevice();
        QVERIFY(earlierSource && source && source != earlierSource);
        const qint64 at = source->pos();
        QVERIFY(earlierSource->seek(earlierSource->size() / 2));
        QVERIFY(!earlierSource->read(4096).isEmpty());
        QCOMPARE(source->pos(), at);

        QVERIFY(waitUntil([&] { return panel.isAlarmDecoded(); }, 30000));
        QCOMPARE(panel.alarmSamples(), reference.panel->alarmSamples());
        QVERIFY(waitUntil([&] { return earlier.isNull() && earlierSource.isNull(); }, 10000));
    }

    // The settings page's test plays the alarm without warnings and stops it; while warnings sound the
    // alarm, ending the test leaves it sounding.
    void testSound()
    {
        REQUIRE_TEST_SERVICE("ALSA_CONFIG_PATH");
        SoundingWindow w;
        QVERIFY(w.ready());
        ErrorPanel &panel = *w.panel;
        panel.stopTestSound(); // not testing: nothing
        panel.startTestSound();
        QVERIFY(playing(panel));
        panel.stopTestSound();
        QCOMPARE(soundState(panel), QAudio::StoppedState);

        panel.addError(QStringLiteral("A"));
        panel.startTestSound();
        QVERIFY(playing(panel));
        panel.stopTestSound();
        QVERIFY(sounding(panel));
        QVERIFY(waitUntil([&] { return playing(panel); }, 10000));
    }

    // The volume in percent reaches the output; the same value again changes nothing.
    void volume()
    {
        REQUIRE_TEST_SERVICE("ALSA_CONFIG_PATH");
        SoundingWindow w;
        QVERIFY(w.ready());
        QAudioOutput *output = w.panel->alarmOutput();
        QCOMPARE(output->volume(), 0.0);
        w.panel->setVolume(50);
        QCOMPARE(output->volume(), 0.5);
        output->setVolume(0.2);
        w.panel->setVolume(50);
        QCOMPARE(output->volume(), 0.2);
        w.panel->setVolume(100);
        QCOMPARE(output->volume(), 1.0);
        w.panel->setAudioDevice(alarmDevice); // a new output takes the panel's volume
        QCOMPARE(w.panel->alarmOutput()->volume(), 1.0);
    }

    // A decoding that fails is tried once more, on the file opened afresh. A second failure is logged
    // as critical and ends the attempts: the panel stays silent until a device is chosen again, and
    // that choice has its own two attempts. `mended` is when the test puts the real alarm into the
    // file: never, as the panel logs the first failure, after the panel has given up, or as it logs
    // the first failure of the device chosen again after it gave up.
    void failedDecodingTriedOnceMore_data()
    {
        QTest::addColumn<QByteArray>("content"); // null: no file
        QTest::addColumn<QString>("mended");
        const QByteArray text = QByteArray("not a sound at all\n").repeated(200);
        QTest::newRow("text") << text << "never";
        QTest::newRow("RIFF header only") << QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16) << "never";
        QTest::newRow("no file") << QByteArray() << "never";
        QTest::newRow("text, mended at the first failure") << text << "first failure";
        QTest::newRow("text, mended after giving up") << text << "after giving up";
        QTest::newRow("text, mended at a later choice's first failure") << text << "later choice's first failure";
    }
    void failedDecodingTriedOnceMore()
    {
        REQUIRE_TEST_SERVICE("ALSA_CONFIG_PATH");
        QFETCH(QByteArray, content);
        QFETCH(QString, mended);
        QFile resource(QStringLiteral(":/Data/alarm.wav"));
        QVERIFY(resource.open(QIODevice::ReadOnly));
        const QByteArray alarm = resource.readAll();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("alarm.wav"));
        if (!content.isNull())
            QVERIFY(writeFile(path, content));

        const QString failed = QStringLiteral("ErrorPanel: the alarm sound %1 cannot be decoded: ").arg(path);
        const QString again = QStringLiteral(" - decoding it once more");
        const QString givenUp = QStringLiteral(" - given up after 2 attempts;");
        LogCapture log;
        auto count = [&](const QString &outcome) {
            int n = 0;
            for (const QString &line : log.snapshot())
                n += line.startsWith(failed) && line.contains(outcome);
            return n;
        };
        const bool laterChoice = mended == QLatin1String("later choice's first failure");
        bool chosenAgain = false;
        bool written = false;
        MessageHook hook([&](const QString &text) {
            if (!text.startsWith(failed))
                return;
            // Once the device is chosen again, mended at that choice's first failure, whether the panel
            // then tries once more or not: one that gives up at once shows as given up twice.
            if ((mended == QLatin1String("first failure") && text.endsWith(again)) || (laterChoice && chosenAgain))
                written = writeFile(path, alarm);
        });
        Window w(path);
        ErrorPanel &panel = *w.panel;
        panel.setAudioDevice(alarmDevice);
        if (mended == QLatin1String("first failure")) {
            QVERIFY(waitUntil([&] { return panel.isAlarmDecoded(); }, 30000));
            QVERIFY(written);
            QCOMPARE(count(givenUp), 0);
        } else {
            QVERIFY(waitUntil([&] { return count(givenUp) == 1; }, 30000));
            QVERIFY(!panel.alarmDecoding()); // nothing more is tried
            QVERIFY(!panel.isAlarmDecoded());
            panel.addError(QStringLiteral("A"));
            QCOMPARE(soundState(panel), QAudio::StoppedState);
            if (mended == QLatin1String("never")) {
                QCOMPARE(count(again), 1);
                return;
            }
            if (laterChoice)
                chosenAgain = true; // the file stays bad: the new choice's first decoding fails
            else
                QVERIFY(writeFile(path, alarm));
            panel.setAudioDevice(alarmDevice);
            QVERIFY(waitUntil([&] { return panel.isAlarmDecoded() || count(givenUp) > 1; }, 30000));
            QCOMPARE(count(givenUp), 1);
            QVERIFY(panel.isAlarmDecoded());
        }
        QCOMPARE(count(again), laterChoice ? 2 : 1);
        panel.addError(QStringLiteral("B"));
        QVERIFY(playing(panel));
    }
};

QTEST_MAIN(tst_errorpanel)
#include "tst_errorpanel.moc"
