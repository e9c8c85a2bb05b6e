// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's texts in the console's own look (its fonts and style sheet): on a usual screen
// every label, check box and button of every page, and of every section of the settings page, shows
// its whole text, with a warning on the panel (the settings menu's two-line buttons included).
#include "Globals.h"
#include "MainWindow.h"
#include "TextFit.h"
#include "VelmarDispatcher.h"
#include "WindowFixture.h"
#include "XMLConfig.h"

#include <QStackedWidget>
#include <QtTest>

class tst_windowtexts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { VelmarDispatcher::applyLook(*qApp); }

    void everyPageShowsItsWholeTexts()
    {
        WindowFixture f;
        // A watched subscriber who is not registered puts a warning on the panel.
        f.network.addSubscribers({"100|Диспетчер|Смена|1|dispatcher",
                                  "2001|Борис Александрович Константинопольский|Аварийная служба|0|",
                                  "2002|Анна|Пожарная часть №1|1|"});
        config.WarningForUser = QStringList{QStringLiteral("2001")};
        QVERIFY(f.signIn());
        MainWindow *window = f.openWindow();
        window->showNormal();
        window->resize(1280, 800);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(!f.find(QStringLiteral("errorPanel"))->isHidden());

        const auto fits = [window](const QString &where) {
            QCoreApplication::processEvents();
            const QStringList clipped = clippedTexts(window);
            if (!clipped.isEmpty())
                qWarning().noquote() << where << "\n" << clipped.join(QLatin1Char('\n'));
            return clipped.isEmpty();
        };
        auto *pages = f.find<QStackedWidget>(QStringLiteral("pageStack"));
        for (const QString &action :
             {QStringLiteral("Конференции"), QStringLiteral("Записи переговоров"),
              QStringLiteral("Телефонный справочник"), QStringLiteral("Настройки программы")}) {
            f.trigger(action);
            QVERIFY2(fits(action), qPrintable(action));
        }
        QCOMPARE(pages->currentIndex(), int(MainWindow::SettingsPage));
        QVERIFY2(fits(QStringLiteral("settings menu")), "settings menu");
        // Each section of the settings page (the menu's buttons choose them once settings can be edited).
        auto *sections = f.find<QStackedWidget>(QStringLiteral("settingsStack"));
        QCOMPARE(sections->count(), 5);
        for (int i = 0; i < sections->count(); ++i) {
            sections->setCurrentIndex(i);
            QVERIFY2(fits(QStringLiteral("settings section %1").arg(i)), qPrintable(QString::number(i)));
        }
    }
};

QTEST_MAIN(tst_windowtexts)
#include "tst_windowtexts.moc"
