// SPDX-License-Identifier: GPL-3.0-or-later
// The settings page with the console's own SIP agent against SIPp and the test environment's sound
// devices: a new registration period on the wire, switching to an external agent and back, a refused
// registration told to the dispatcher, the SIP sound test heard on the chosen sink only, and the
// system-sound test on the ALSA null device.
#include "ErrorPanel.h"
#include "EslTestKit.h"
#include "Globals.h"
#include "MainWindow.h"
#include "SinkRecorder.h"
#include "SipAgent.h"
#include "SipTestPeer.h"
#include "TestEnv.h"
#include "WindowFixture.h"
#include "XMLConfig.h"

#include <QAudioOutput>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString registrationRefused = QStringLiteral("Ошибка регистрации SIP юзер-агента: 403 Forbidden");

// An SIPp registrar on 127.0.0.1:5070 for user / secret; a registration's 200 comes after
// holdMs (reg_uas.xml only).
bool startRegistrar(SipTestPeer &registrar, const QString &scenario = QStringLiteral("reg_uas.xml"),
                    int holdMs = 0)
{
    QStringList arguments = {QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                             QStringLiteral("5070")};
    if (holdMs > 0)
        arguments << QStringLiteral("-set") << QStringLiteral("hold") << QString::number(holdMs);
    return registrar.start(scenario, arguments);
}

// How many registrations the registrar accepted with this period ("0" for un-registrations).
int registrations(const SipTestPeer &registrar, const QByteArray &expires)
{
    return registrar.messages().count("auth_ok=true expires=" + expires + " ");
}

void retype(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    WindowFixture::typeText(edit, text);
}

void clickMark(QWidget *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

} // namespace

class tst_settingsagent : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        REQUIRE_TEST_SERVICE("TEST_PULSE_SERVER");
        REQUIRE_TEST_SERVICE("ALSA_CONFIG_PATH");
        QVERIFY(home.isValid());
        // Whatever the SIP stack writes under the home directory stays in the test's own.
        qputenv("HOME", home.path().toLocal8Bit());
        qunsetenv("XDG_DATA_HOME");
    }

    // The console's own agent on 127.0.0.1:5080, registering user / secret with the registrar.
    void init()
    {
        f.reset(new WindowFixture);
        // The window's Qt Multimedia is set up by now, without a sound server (it plays on the ALSA
        // null device); the SIP agent, started below, plays through the sound server.
        QVERIFY(TestEnv::useSoundServer());
        QVERIFY(f->signIn());
        config.ExternalUA = false;
        config.SIPPort = 5080;
        config.LoginUri = QStringLiteral("user@127.0.0.1:5070");
        config.LoginPassword = QStringLiteral("secret");
        config.SIPClientReregistration = 300;
    }
    void cleanup()
    {
        f.reset();
        sipUA.destroy();
    }

    // A new registration period reaches the registrar at once, raised to 120 s when shorter, also
    // when it is saved while the registration with the previous one is still on its way (the
    // registrar holds each 200 for a second).
    void registrationPeriodOnTheWire()
    {
        SipTestPeer registrar;
        QVERIFY(startRegistrar(registrar, QStringLiteral("reg_uas.xml"), 1000));
        QVERIFY2(sipUA.init(), sipUA.initError.constData());
        f->openWindow();
        QTRY_COMPARE_WITH_TIMEOUT(registrations(registrar, "300"), 1, 20000);
        auto *period = f->find<QLineEdit>(QStringLiteral("reregistrationEdit"));

        retype(period, QStringLiteral("600"));
        f->press(QStringLiteral("saveButton0"));
        QTRY_VERIFY_WITH_TIMEOUT(registrations(registrar, "600") >= 1, 20000);

        retype(period, QStringLiteral("60"));
        f->press(QStringLiteral("saveButton0"));
        QCOMPARE(period->text(), QStringLiteral("120"));
        QTRY_VERIFY_WITH_TIMEOUT(registrations(registrar, "120") >= 1, 20000);
        QVERIFY(f->boxes.isEmpty());
    }

    // Switching to an external agent stops the console's own, which un-registers; switching back
    // starts it with its devices and registers again.
    void externalAgentSwitch()
    {
        SipTestPeer registrar;
        QVERIFY(startRegistrar(registrar));
        QVERIFY2(sipUA.init(), sipUA.initError.constData());
        f->openWindow();
        QTRY_COMPARE_WITH_TIMEOUT(registrations(registrar, "300"), 1, 20000);
        auto *external = f->find<QCheckBox>(QStringLiteral("externalUaCheck"));
        QVERIFY(!external->isChecked());

        LogCapture log;
        clickMark(external);
        f->press(QStringLiteral("saveButton0"));
        QVERIFY(log.contains(QStringLiteral("deactivating SIP UA...")));
        QVERIFY(!sipUA.isInitialized());
        QTRY_COMPARE_WITH_TIMEOUT(registrations(registrar, "0"), 1, 20000);
        QVERIFY(config.ExternalUA);

        clickMark(external);
        f->press(QStringLiteral("saveButton0"));
        QVERIFY(log.contains(QStringLiteral("activating SIP UA...")));
        QVERIFY(sipUA.isInitialized());
        QTRY_COMPARE_WITH_TIMEOUT(registrations(registrar, "300"), 2, 20000);
        QVERIFY(!config.ExternalUA);
        QVERIFY(
            f->find<QComboBox>(QStringLiteral("outputDeviceCombo"))->findText(QStringLiteral("Speaker_B")) >=
            0);
        QVERIFY(f->boxes.isEmpty());
    }

    // The console's own agent switched on while it cannot start: the dispatcher is told why.
    void agentThatCannotStart()
    {
        config.ExternalUA = true;
        f->openWindow();
        QTcpServer blocker;
        QVERIFY(blocker.listen(QHostAddress::Any, 5080));
        clickMark(f->find(QStringLiteral("externalUaCheck")));
        f->press(QStringLiteral("saveButton0"));
        QCOMPARE(f->boxes.size(), 1);
        QVERIFY2(f->boxes.first().text.startsWith(
                     "Ошибка инициализации SIP юзер-агента: Error creating SIP TCP listener:"),
                 qPrintable(f->boxes.first().text));
        QVERIFY(!sipUA.isInitialized());
        // The choice is stored all the same.
        XMLConfig readBack(config.filePath());
        QVERIFY(readBack.Load());
        QVERIFY(!readBack.ExternalUA);
    }

    // A registrar that refuses the account: the dispatcher sees why.
    void registrationRefusedIsTold()
    {
        SipTestPeer registrar;
        QVERIFY(startRegistrar(registrar, QStringLiteral("reg_403.xml")));
        QVERIFY2(sipUA.init(), sipUA.initError.constData());
        f->openWindow();
        QTRY_VERIFY_WITH_TIMEOUT(!f->boxes.isEmpty(), 20000);
        QCOMPARE(f->boxes.first().text, registrationRefused);
        QCOMPARE(f->boxes.first().icon, QMessageBox::Warning);
        QVERIFY(f->boxes.first().title.isEmpty());
    }

    // The SIP sound test plays on the device the box shows, saved or not, and nowhere else.
    void sipSoundTest()
    {
        SinkRecorder a(QStringLiteral("spk_a.monitor")), b(QStringLiteral("spk_b.monitor"));
        QVERIFY(a.start() && b.start());
        QVERIFY2(sipUA.init(), sipUA.initError.constData());
        config.ExternalUA = true; // no account needed here
        f->openWindow();
        auto *devices = f->find<QComboBox>(QStringLiteral("outputDeviceCombo"));
        auto *start = f->find<QPushButton>(QStringLiteral("sipTestStartButton"));
        auto *stop = f->find<QPushButton>(QStringLiteral("sipTestStopButton"));
        for (const QString &sink : {QStringLiteral("Speaker_B"), QStringLiteral("Speaker_A")}) {
            SinkRecorder &heard = sink == QLatin1String("Speaker_B") ? b : a;
            SinkRecorder &silent = sink == QLatin1String("Speaker_B") ? a : b;
            devices->setCurrentIndex(devices->findText(sink));
            f->press(QStringLiteral("sipTestStartButton"));
            QVERIFY(!start->isEnabled() && stop->isEnabled());
            QVERIFY(heard.levelReaches(true, 300));
            QVERIFY(silent.levelOver() < 30);
            f->press(QStringLiteral("sipTestStopButton"));
            QVERIFY(start->isEnabled() && !stop->isEnabled());
            QVERIFY(heard.levelReaches(false, 30));
        }
        QCOMPARE(config.OutputSoundDeviceName, QString());
    }

    // The system-sound test plays the alarm on the device the box shows; stopped with the alarm
    // switched off, the panel stays silent, also for a warning that comes afterwards.
    void systemSoundTest()
    {
        config.ExternalUA = true;
        config.AlarmSound = false;
        f->openWindow();
        auto *panel = f->find<ErrorPanel>(QStringLiteral("errorPanel"));
        QVERIFY(!panel->alarmOutput());
        auto *devices = f->find<QComboBox>(QStringLiteral("systemDeviceCombo"));
        devices->setCurrentIndex(devices->findText(QStringLiteral("testsink")));
        QVERIFY(devices->currentIndex() >= 0);

        f->press(QStringLiteral("systemTestStartButton"));
        QVERIFY(panel->alarmOutput());
        QTRY_COMPARE_WITH_TIMEOUT(panel->alarmOutput()->state(), QAudio::ActiveState, 20000);
        f->press(QStringLiteral("systemTestStopButton"));
        QVERIFY(f->find(QStringLiteral("systemTestStartButton"))->isEnabled());
        QVERIFY(!panel->alarmOutput());

        panel->addError(QStringLiteral("Нет ответа от сервера FreeSwitch"));
        QVERIFY(!panel->isHidden());
        QVERIFY(!panel->alarmOutput());
    }

private:
    QTemporaryDir home;
    std::unique_ptr<WindowFixture> f;
};

QTEST_MAIN(tst_settingsagent)
#include "tst_settingsagent.moc"
