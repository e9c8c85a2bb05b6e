// SPDX-License-Identifier: GPL-3.0-or-later
// The dial pad for telephone numbers on its own: where its keys are, what the keys, typing, pasting,
// the clear mark and Enter do to the number and to the Dial button, and which number an accepted or
// a rejected pad leaves.
#include "TelephoneNumberDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using Edit = TelephoneNumberDlg::Edit;

namespace {

QString keyName(QChar key)
{
    return QStringLiteral("dialKey") + key;
}

} // namespace

class tst_dialpad : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        pad.reset(new TelephoneNumberDlg);
        pad->show();
        QVERIFY(QTest::qWaitForWindowExposed(pad.get()));
        editor = pad->findChild<QLineEdit *>(QStringLiteral("dialPadNumber"));
        dial = pad->findChild<QPushButton *>(QStringLiteral("dialPadDial"));
        QVERIFY(editor && dial);
    }
    void cleanup() { pad.reset(); }

    // 211 x 375; four rows of three 48-pixel keys from 14 pixels in, 6 pixels apart, under the
    // 54-pixel header and the 64-pixel number panel; Dial under them, as wide as a row.
    void geometry()
    {
        QCOMPARE(pad->size(), QSize(211, 375));
        QCOMPARE(pad->minimumSize(), pad->maximumSize());
        const QString keys = QStringLiteral("123456789*0#");
        for (int i = 0; i < keys.size(); ++i) {
            auto *key = pad->findChild<QPushButton *>(keyName(keys.at(i)));
            QVERIFY(key);
            QCOMPARE(key->text(), QString(keys.at(i)));
            QCOMPARE(key->geometry(), QRect(14 + (i % 3) * 54, 121 + (i / 3) * 54, 48, 48));
        }
        QCOMPARE(dial->geometry(), QRect(14, 334, 156, 32));
        QCOMPARE(dial->text(), QStringLiteral("Позвонить"));
        QVERIFY(!dial->isEnabled());
        QCOMPARE(pad->findChild<QFrame *>(QStringLiteral("dialPadHeader"))->geometry(), QRect(0, 0, 211, 54));
        QCOMPARE(pad->findChild<QFrame *>(QStringLiteral("dialPadBody"))->geometry(), QRect(0, 54, 211, 64));
        QCOMPARE(pad->findChild<QLabel *>(QStringLiteral("dialPadTitle"))->text(),
                 QStringLiteral("Вызов абонента ТСОП"));
        auto *close = pad->findChild<QPushButton *>(QStringLiteral("dialPadClose"));
        QCOMPARE(close->geometry(), QRect(191, 20, 14, 14));
        auto *clear = pad->findChild<QPushButton *>(QStringLiteral("dialPadClear"));
        QCOMPARE(editor->width(), 175);
        QCOMPARE(editor->height(), 16);
        QCOMPARE(clear->size(), QSize(16, 16));
        QCOMPARE(clear->geometry().left(), editor->geometry().right() + 1 + 3);
        QCOMPARE(clear->geometry().center().y(), editor->geometry().center().y());
        QCOMPARE(editor->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    }

    // Editing, from an editor holding `text` with the cursor at `cursor`: keys pressed (k<key>),
    // characters typed (t<text>), a paste (p<text>), the clear mark (c). The number, the cursor and
    // whether Dial may be pressed afterwards.
    void editing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("cursorAfter");
        QTest::addColumn<bool>("dialEnabled");
        QTest::newRow("keys at the end") << "" << 0 << QStringList{"k1", "k2", "k3"} << "123" << 3 << true;
        QTest::newRow("star, hash and nought")
            << "" << 0 << QStringList{"k*", "k0", "k#"} << "*0#" << 3 << true;
        // The cursor stays before the digit put in: the next key goes in front of it.
        QTest::newRow("a key in the middle") << "13" << 1 << QStringList{"k2"} << "123" << 1 << true;
        QTest::newRow("two keys in the middle")
            << "13" << 1 << QStringList{"k2", "k4"} << "1423" << 1 << true;
        QTest::newRow("a key at the start") << "23" << 0 << QStringList{"k1"} << "123" << 0 << true;
        QTest::newRow("typed digits") << "" << 0 << QStringList{"t+7 912"} << "7912" << 4 << true;
        QTest::newRow("a letter typed in the middle")
            << "123" << 2 << QStringList{"tx"} << "123" << 2 << true;
        QTest::newRow("paste of a written number")
            << "" << 0 << QStringList{"p+7 (912) 345-67-89"} << "79123456789" << 11 << true;
        QTest::newRow("paste of letters only") << "" << 0 << QStringList{"pabc"} << "" << 0 << false;
        QTest::newRow("clear takes the last character wherever the cursor is")
            << "123" << 1 << QStringList{"c"} << "12" << 2 << true;
        QTest::newRow("clearing the last character") << "1" << 1 << QStringList{"c"} << "" << 0 << false;
        QTest::newRow("clear on empty") << "" << 0 << QStringList{"c"} << "" << 0 << false;
    }
    void editing()
    {
        QFETCH(QString, text);
        QFETCH(int, cursor);
        QFETCH(QStringList, steps);
        QFETCH(QString, number);
        QFETCH(int, cursorAfter);
        QFETCH(bool, dialEnabled);
        editor->setText(text);
        editor->setCursorPosition(cursor);
        for (const QString &step : steps) {
            const QString arg = step.mid(1);
            switch (step.at(0).toLatin1()) {
            case 'k':
                QTest::mouseClick(pad->findChild<QPushButton *>(keyName(arg.at(0))), Qt::LeftButton);
                break;
            case 't':
                QTest::keyClicks(editor, arg);
                break;
            case 'p':
                QApplication::clipboard()->setText(arg);
                editor->paste();
                break;
            case 'c':
                QTest::mouseClick(pad->findChild<QPushButton *>(QStringLiteral("dialPadClear")),
                                  Qt::LeftButton);
                break;
            }
        }
        QCOMPARE(editor->text(), number);
        QCOMPARE(editor->cursorPosition(), cursorAfter);
        QCOMPARE(dial->isEnabled(), dialEnabled);
    }

    // The same rules as functions.
    void rules_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("key"); // empty: `text` is the dispatcher's edit
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("cursorAfter");
        QTest::newRow("kept as typed") << "12#" << 2 << ""
                                       << "12#" << 2;
        QTest::newRow("blanks at both ends") << " 12 " << 3 << ""
                                             << "12" << 2;
        QTest::newRow("a letter at the start") << "a12" << 1 << ""
                                               << "12" << 0;
        QTest::newRow("the cursor beyond the result") << "1-2-3" << 5 << ""
                                                      << "123" << 3;
        QTest::newRow("cursor at the start") << "-12" << 0 << ""
                                             << "12" << 2;
        QTest::newRow("key at the end") << "12" << 2 << "3"
                                        << "123" << 3;
        QTest::newRow("key in the middle") << "13" << 1 << "2"
                                           << "123" << 1;
    }
    void rules()
    {
        QFETCH(QString, text);
        QFETCH(int, cursor);
        QFETCH(QString, key);
        QFETCH(QString, result);
        QFETCH(int, cursorAfter);
        const Edit edit = key.isEmpty() ? TelephoneNumberDlg::filtered(text, cursor)
                                        : TelephoneNumberDlg::withKey(text, cursor, key.at(0));
        QCOMPARE(edit.text, result);
        QCOMPARE(edit.cursor, cursorAfter);
    }

    // Enter with a number accepts the pad and keeps the number; on an empty number it does nothing.
    // Dial accepts, the close mark rejects and forgets the number; reset empties everything.
    void acceptAndReject()
    {
        QSignalSpy accepted(pad.get(), &QDialog::accepted);
        QSignalSpy rejected(pad.get(), &QDialog::rejected);
        QTest::keyClick(editor, Qt::Key_Return);
        QVERIFY(pad->isVisible());
        QCOMPARE(accepted.size(), 0);

        QTest::keyClicks(editor, "112");
        QTest::keyClick(editor, Qt::Key_Return);
        QCOMPARE(accepted.size(), 1);
        QVERIFY(!pad->isVisible());
        QCOMPARE(pad->number(), QByteArray("112"));

        pad->show();
        QTest::mouseClick(pad->findChild<QPushButton *>(QStringLiteral("dialPadClose")), Qt::LeftButton);
        QCOMPARE(rejected.size(), 1);
        QVERIFY(!pad->isVisible());
        QCOMPARE(pad->number(), QByteArray());

        pad->show();
        QTest::mouseClick(dial, Qt::LeftButton); // the number is still there
        QCOMPARE(accepted.size(), 2);
        QCOMPARE(pad->number(), QByteArray("112"));

        pad->reset();
        QCOMPARE(editor->text(), QString());
        QVERIFY(!dial->isEnabled());
    }

private:
    std::unique_ptr<TelephoneNumberDlg> pad;
    QLineEdit *editor = nullptr;
    QPushButton *dial = nullptr;
};

QTEST_MAIN(tst_dialpad)
#include "tst_dialpad.moc"
