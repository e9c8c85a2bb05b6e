// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QString>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

// The dial pad for numbers of the public telephone network: a header with its title and a close
// mark, the number (only digits, '*' and '#' stay in it) with a clear mark, twelve keys and the Dial
// button, enabled while there is a number. Accepting (Dial, or Enter with a number) keeps the number;
// rejecting (the close mark) forgets it. The main window makes it a panel of its own.
class TelephoneNumberDlg : public QDialog
{
    Q_OBJECT
public:
    // The number editor's text and cursor after an edit.
    struct Edit
    {
        QString text;
        int cursor = 0;
        bool operator==(const Edit &other) const { return text == other.text && cursor == other.cursor; }
    };
    // What stays of the dispatcher's own edit, `cursor` being where it left the cursor.
    static Edit filtered(const QString &typed, int cursor);
    // A key's character put in at the cursor: at the end the cursor stays at the end; elsewhere it
    // stays where it was, before the character put in.
    static Edit withKey(const QString &text, int cursor, QChar key);

    // Sizes: the pad, a key, the Dial button.
    static constexpr int padWidth = 211;
    static constexpr int padHeight = 375;
    static constexpr int keySize = 48;
    static constexpr int dialHeight = 32;

    explicit TelephoneNumberDlg(QWidget *parent = nullptr);

    // Empties the status line and the number, and disables Dial.
    void reset();
    // The number the pad was last accepted with (UTF-8); empty after a rejection.
    QByteArray number() const { return acceptedNumber; }
    void focusNumberEditor();

public slots:
    void numberaccepted();
    void numberrejected();
    void pressclose();
    void numbertextEdited(QString text);
    void returnPressed();
    void pressClearNumberEditor();
    void press1();
    void press2();
    void press3();
    void press4();
    void press5();
    void press6();
    void press7();
    void press8();
    void press9();
    void pressasterisk();
    void press0();
    void presshash();
    void pressdial();

protected:
    void focusInEvent(QFocusEvent *event) override;

private:
    void pressKey(QChar key);
    void apply(const Edit &edit);

    const int margin = 3;  // horizontal
    const int spacing = 3; // vertical
    QByteArray acceptedNumber;
    QFrame *header;
    QPushButton *closeButton;
    QLabel *title;
    QFrame *body;
    QLabel *status;
    QLineEdit *numberEdit;
    QPushButton *clearButton;
    QList<QPushButton *> keys;
    QPushButton *dialButton;
};
