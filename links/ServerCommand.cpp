// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServerCommand.h"

#include <QDebug>

#include <algorithm>

namespace {

// Accepts only the code points '0' to '9', so other scripts' digits, signs and blanks are refused;
// for example "42" passes, while "" fails at the final check because the loop never runs.
bool isAsciiDigits(const QString &value)
{
    for (const QChar c : value) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return !value.isEmpty();
}

// Checks the 8-4-4-4-12 layout by position: 8+1+4+1+4+1+4+1+12 = 36 characters, with dashes at
// indexes 8, 13, 18 and 23 and hex digits of either case everywhere else.
bool isUuid(const QString &value)
{
    if (value.size() != 36)
        return false;
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != QLatin1Char('-'))
                return false;
        } else if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
                       || (c >= QLatin1Char('A') && c <= QLatin1Char('F')))) {
            return false;
        }
    }
    return true;
}

// Characters that break a line, or hide what follows.
bool isLineBreakOrControl(QChar c)
{
    // A QString is walked in UTF-16 code units, so each half of a character outside the Basic
    // Multilingual Plane is Other_Surrogate: any such character (an emoji, say) is refused in
    // every kind, header values included.
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// Characters no value of a command line may hold anywhere: they end a line or an argument, open a
// variable list or a further leg, quote, escape or expand.
bool isPlainCharacter(QChar c)
{
    // isSpace also catches tabs and non-breaking spaces, which the server could treat as argument
    // breaks.
    if (c.isSpace() || isLineBreakOrControl(c))
        return false;
    static const QString special = QStringLiteral("'\"`\\,|{}[]$");
    return !special.contains(c);
}

// The value as a quoted text on one line, with unusual characters escaped.
QString printable(const QString &value)
{
    QString out;
    // QDebug writes a QString in quotes with escapes and adds a trailing space, which trimmed()
    // removes.
    QDebug(&out) << value;
    return out.trimmed();
}

} // namespace

// Header values are checked first because they alone may be empty and may hold blanks and quotes;
// every other kind must be non-empty, must not start with '&', and must be plain throughout before
// its own shape is tested.
bool ServerCommand::isSafe(Kind kind, const QString &value)
{
    // A header value ends at its line's end and is never split into arguments.
    if (kind == HeaderValue)
        return std::none_of(value.cbegin(), value.cend(), isLineBreakOrControl);
    if (value.isEmpty() || value.startsWith(QLatin1Char('&')))
        return false;
    for (const QChar c : value) {
        if (!isPlainCharacter(c))
            return false;
    }
    switch (kind) {
    case Address:
    case Gateway:
    case DbField:
        return !value.contains(QLatin1Char('/'));
    case Number:
    case MemberId:
        return isAsciiDigits(value);
    case CallId:
        return isUuid(value);
    case ConferenceName:
    case FilePath:
        return true;
    // Already returned above; listed so the switch names every enumerator.
    case HeaderValue:
        break;
    }
    // Reached only for a value outside the enumerators.
    return false;
}

QString ServerCommand::kindName(Kind kind)
{
    switch (kind) {
    case Address:
        return QStringLiteral("address");
    case ConferenceName:
        return QStringLiteral("conference name");
    case Gateway:
        return QStringLiteral("gateway");
    case Number:
        return QStringLiteral("number");
    case MemberId:
        return QStringLiteral("member id");
    case CallId:
        return QStringLiteral("call id");
    case FilePath:
        return QStringLiteral("file path");
    case HeaderValue:
        return QStringLiteral("header value");
    case DbField:
        return QStringLiteral("key-value field");
    }
    return QString();
}

// Every value is checked before anything is built, so a refusal never yields a partial command.
// For example, "kick %2 in %1" with {"room", "7"} gives "kick 7 in room". Only one digit is read,
// so "%10" is %1 followed by '0'. "%0", a '%' at the end, and a marker past the number of values
// are copied as they stand.
QString ServerCommand::compose(const char *where, const QString &pattern, const QList<Value> &values)
{
    for (const Value &value : values) {
        if (!isSafe(value.kind, value.text)) {
            qWarning().nospace().noquote() << where << ": refused " << kindName(value.kind) << " "
                                           << printable(value.text) << ", nothing sent";
            // A null QString, distinct from an empty one, tells the caller to send nothing.
            return QString();
        }
    }
    QString out;
    out.reserve(pattern.size() + 64);
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('%') && i + 1 < pattern.size()) {
            const int n = pattern.at(i + 1).digitValue();
            if (n >= 1 && n <= values.size()) {
                out += values.at(n - 1).text;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}
