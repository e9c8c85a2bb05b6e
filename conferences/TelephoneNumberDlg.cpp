// SPDX-License-Identifier: GPL-3.0-or-later
#include "TelephoneNumberDlg.h"

#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The order is the keypad's, row by row: key i goes to row i/3 and column i%3, and to keySlots[i]
// in the constructor, so the string and that table must stay in step.
const QString keyCharacters = QStringLiteral("123456789*0#");

bool isDialCharacter(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('*') || c == QLatin1Char('#');
}

// A flat button as large as its icon.
QPushButton *iconButton(QWidget *parent, const QString &icon, const QString &objectName)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    const QIcon image(icon);
    // The first size the icon file offers, or 16x16 when it offers none.
    const QSize size = image.availableSizes().value(0, QSize(16, 16));
    button->setIcon(image);
    button->setProperty("iconResource", icon);
    button->setIconSize(size);
    button->setFixedSize(size);
    button->setFlat(true);
    button->setAutoDefault(false);
    return button;
}

} // namespace

// Spaces at either end are trimmed, then only digits, '*' and '#' are kept.
TelephoneNumberDlg::Edit TelephoneNumberDlg::filtered(const QString &typed, int cursor)
{
    const QString trimmed = typed.trimmed();
    Edit out;
    for (const QChar c : trimmed)
        if (isDialCharacter(c))
            out.text += c;
    // An unchanged edit keeps its cursor. For "12a3" typed with the cursor at 3, just after the
    // 'a', the text becomes "123" and the cursor 2, where the 'a' stood. For " 12" with the cursor
    // at 3, the text "12" is shorter than the cursor, so the cursor goes to the end, at 2.
    if (out.text == typed) {
        out.cursor = cursor;
        return out;
    }
    // Put back where the character that went stood; else the cursor ends up at the end.
    out.cursor = cursor != 0 && out.text.size() >= cursor ? cursor - 1 : out.text.size();
    return out;
}

TelephoneNumberDlg::Edit TelephoneNumberDlg::withKey(const QString &text, int cursor, QChar key)
{
    // A cursor outside the text is clamped, so the key goes in at one of the ends.
    const int at = qBound(0, cursor, text.size());
    Edit out{text, at};
    out.text.insert(at, key);
    // For "123" with the cursor at 1 and key '9', the result is "1923" with the cursor still at 1.
    // For the cursor at 3, it is "1239" with the cursor at 4.
    if (at == text.size())
        out.cursor = out.text.size();
    return out;
}

TelephoneNumberDlg::TelephoneNumberDlg(QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("telephoneNumberDlg"));
    // Every child below is placed at absolute coordinates worked out from these fixed sizes and
    // margins, so changing padWidth or keySize moves them all.
    setFixedSize(padWidth, padHeight);
    setFocusPolicy(Qt::ClickFocus);
    // The style sheet draws the pad's frame and background.
    setAttribute(Qt::WA_StyledBackground);

    header = new QFrame(this);
    header->setObjectName(QStringLiteral("dialPadHeader"));
    header->setGeometry(0, 0, padWidth, 54);
    closeButton =
        iconButton(header, QStringLiteral(":/Data/CloseTelephoneNumber.png"), QStringLiteral("dialPadClose"));
    // The close mark's left edge is at padWidth - 20 = 191, and it is centred in the 54-pixel
    // header.
    closeButton->move(padWidth - (14 + 2 * margin), (header->height() - closeButton->height()) / 2);
    title = new QLabel(QStringLiteral("Вызов абонента ТСОП"), header);
    title->setObjectName(QStringLiteral("dialPadTitle"));
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The title runs from the left margin to 2 * margin short of the close mark.
    title->setGeometry(margin, 0, closeButton->x() - 2 * margin, header->height());

    body = new QFrame(this);
    body->setObjectName(QStringLiteral("dialPadBody"));
    body->setGeometry(0, header->height(), padWidth, 64);
    status = new QLabel(body);
    status->setObjectName(QStringLiteral("dialPadStatus"));
    // The status line takes its height from its size hint, and the number editor is placed under
    // it.
    status->setGeometry(margin, spacing, body->width() - 2 * margin, status->sizeHint().height());
    clearButton =
        iconButton(body, QStringLiteral(":/Data/ClearTelephoneNumber.png"), QStringLiteral("dialPadClear"));
    numberEdit = new QLineEdit(body);
    numberEdit->setObjectName(QStringLiteral("dialPadNumber"));
    numberEdit->setAlignment(Qt::AlignRight);
    // The editor's width leaves room for the clear mark, both margins and 14 pixels more.
    numberEdit->setGeometry(margin, status->geometry().bottom() + 1 + spacing,
                            padWidth - clearButton->width() - 2 * margin - 14, 16);
    // The clear mark sits one margin to the right of the editor, centred on it vertically.
    clearButton->move(numberEdit->geometry().right() + 1 + margin,
                      numberEdit->y() + (numberEdit->height() - clearButton->height()) / 2);

    // Four rows of three keys under the body; the Dial button under them, as wide as a row.
    const int left = 14;
    const int top = body->geometry().bottom() + 1 + spacing;
    for (int i = 0; i < keyCharacters.size(); ++i) {
        auto *key = new QPushButton(QString(keyCharacters.at(i)), this);
        key->setObjectName(QStringLiteral("dialKey") + keyCharacters.at(i));
        key->setProperty("dialKey", true);
        key->setAutoDefault(false);
        // Both steps are 54 pixels (48 + 2 * 3). Key '0' (index 10) is in column 1 and row 3, at x
        // 14 + 54 = 68 and y top + 162.
        key->setGeometry(left + (i % 3) * (keySize + 2 * margin), top + (i / 3) * (keySize + 2 * spacing),
                         keySize, keySize);
        keys << key;
    }
    dialButton = new QPushButton(QStringLiteral("Позвонить"), this);
    dialButton->setObjectName(QStringLiteral("dialPadDial"));
    dialButton->setAutoDefault(false);
    // The button's width runs from `left` to the right edge of the third key: 14 + 2 * 54 + 48 =
    // 170 minus 14, that is 156.
    dialButton->setGeometry(left, keys.last()->geometry().bottom() + 1 + spacing,
                            keys.at(2)->geometry().right() + 1 - left, dialHeight);
    // Dial stays disabled until the editor holds a number; the edit, clear and key slots keep it
    // in step with the text.
    dialButton->setEnabled(false);

    // Dial and Enter both go through accept(), so the number is stored in one place; the close
    // mark goes through reject() and clears it.
    connect(this, &QDialog::accepted, this, &TelephoneNumberDlg::numberaccepted);
    connect(this, &QDialog::rejected, this, &TelephoneNumberDlg::numberrejected);
    connect(closeButton, &QPushButton::pressed, this, &TelephoneNumberDlg::pressclose);
    connect(numberEdit, &QLineEdit::textEdited, this, &TelephoneNumberDlg::numbertextEdited);
    connect(numberEdit, &QLineEdit::returnPressed, this, &TelephoneNumberDlg::returnPressed);
    connect(clearButton, &QPushButton::pressed, this, &TelephoneNumberDlg::pressClearNumberEditor);
    // This table runs parallel to `keys`, entry for entry, in the order of keyCharacters.
    void (TelephoneNumberDlg::*const keySlots[])() = {
        &TelephoneNumberDlg::press1,        &TelephoneNumberDlg::press2, &TelephoneNumberDlg::press3,
        &TelephoneNumberDlg::press4,        &TelephoneNumberDlg::press5, &TelephoneNumberDlg::press6,
        &TelephoneNumberDlg::press7,        &TelephoneNumberDlg::press8, &TelephoneNumberDlg::press9,
        &TelephoneNumberDlg::pressasterisk, &TelephoneNumberDlg::press0, &TelephoneNumberDlg::presshash};
    for (int i = 0; i < keys.size(); ++i)
        connect(keys.at(i), &QPushButton::pressed, this, keySlots[i]);
    connect(dialButton, &QPushButton::pressed, this, &TelephoneNumberDlg::pressdial);
}

void TelephoneNumberDlg::reset()
{
    // The number from the last acceptance is left as it is.
    status->clear();
    numberEdit->clear();
    dialButton->setEnabled(false);
}

void TelephoneNumberDlg::focusNumberEditor()
{
    numberEdit->setFocus();
}

void TelephoneNumberDlg::focusInEvent(QFocusEvent *event)
{
    QDialog::focusInEvent(event);
}

void TelephoneNumberDlg::numberaccepted()
{
    // This reads the editor's text at the moment of acceptance and stores it as UTF-8 bytes.
    acceptedNumber = numberEdit->text().toUtf8();
}

void TelephoneNumberDlg::numberrejected()
{
    acceptedNumber.clear();
}

void TelephoneNumberDlg::pressclose()
{
    reject();
}

void TelephoneNumberDlg::apply(const Edit &edit)
{
    numberEdit->setText(edit.text);
    numberEdit->setCursorPosition(edit.cursor);
}

void TelephoneNumberDlg::numbertextEdited(QString text)
{
    const Edit edit = filtered(text, numberEdit->cursorPosition());
    // The text is rewritten only when filtering dropped something, so an edit that was already
    // clean keeps the editor's own cursor.
    if (edit.text != text)
        apply(edit);
    dialButton->setEnabled(!edit.text.isEmpty());
}

void TelephoneNumberDlg::returnPressed()
{
    // Enter on an empty editor does nothing, so no empty number is ever accepted this way.
    if (!numberEdit->text().isEmpty())
        accept();
}

void TelephoneNumberDlg::pressClearNumberEditor()
{
    // The clear mark removes only the last character, wherever the cursor is. Dial is updated here
    // because a programmatic setText does not emit textEdited.
    QString text = numberEdit->text();
    if (!text.isEmpty()) {
        text.chop(1);
        numberEdit->setText(text);
    }
    dialButton->setEnabled(!text.isEmpty());
}

void TelephoneNumberDlg::pressKey(QChar key)
{
    // Focus goes back to the editor so that typing and Enter carry on from the key. Dial is
    // enabled because the text now holds at least this key's character.
    apply(withKey(numberEdit->text(), numberEdit->cursorPosition(), key));
    numberEdit->setFocus();
    dialButton->setEnabled(true);
}

void TelephoneNumberDlg::press1()
{
    pressKey(QLatin1Char('1'));
}
void TelephoneNumberDlg::press2()
{
    pressKey(QLatin1Char('2'));
}
void TelephoneNumberDlg::press3()
{
    pressKey(QLatin1Char('3'));
}
void TelephoneNumberDlg::press4()
{
    pressKey(QLatin1Char('4'));
}
void TelephoneNumberDlg::press5()
{
    pressKey(QLatin1Char('5'));
}
void TelephoneNumberDlg::press6()
{
    pressKey(QLatin1Char('6'));
}
void TelephoneNumberDlg::press7()
{
    pressKey(QLatin1Char('7'));
}
void TelephoneNumberDlg::press8()
{
    pressKey(QLatin1Char('8'));
}
void TelephoneNumberDlg::press9()
{
    pressKey(QLatin1Char('9'));
}
void TelephoneNumberDlg::pressasterisk()
{
    pressKey(QLatin1Char('*'));
}
void TelephoneNumberDlg::press0()
{
    pressKey(QLatin1Char('0'));
}
void TelephoneNumberDlg::presshash()
{
    pressKey(QLatin1Char('#'));
}

void TelephoneNumberDlg::pressdial()
{
    accept();
}
