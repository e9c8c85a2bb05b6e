// SPDX-License-Identifier: GPL-3.0-or-later
// The event socket's reader: the server's bytes read in bounded batches and cut into messages
// (EventSocketClient::Message: header lines, Content-Type, Content-Length, body), with the limits on a header
// line, a header block and a body past which the connection ends as a protocol error.
#include "EventSocketClient.h"

#include <QDebug>
#include <QTcpSocket>
#include <QTimer>

#include <cstring>
#include <limits>

namespace {

int contentTypeCode(const QString &value)
{
    static const struct
    {
        const char *text;
        int code;
    } types[] = {
        {"auth/request", EventSocketClient::Message::AuthRequest},
        {"text/disconnect-notice", EventSocketClient::Message::DisconnectNotice},
        {"command/reply", EventSocketClient::Message::CommandReply},
        {"api/response", EventSocketClient::Message::CommandReply},
        {"text/event-plain", EventSocketClient::Message::EventPlain},
        {"text/event-xml", EventSocketClient::Message::EventXml},
        {"text/event-json", EventSocketClient::Message::EventJson},
        {"text/rude-rejection", EventSocketClient::Message::RudeRejection},
    };
    for (const auto &t : types) {
        const QLatin1String text(t.text);
        if (value.size() == text.size() && value.compare(text, Qt::CaseInsensitive) == 0)
            return t.code;
    }
    return EventSocketClient::Message::Unknown;
}

// How many bytes QString::fromUtf8 of a byte array reads: as far as a NUL byte.
int untilNul(const char *data, int size)
{
    const void *nul = std::memchr(data, 0, size_t(size));
    return nul ? int(static_cast<const char *>(nul) - data) : size;
}

// What QString::fromUtf8 gives for these bytes where they follow other text: a byte-order mark at
// their start is kept as a character (fromUtf8 drops one only at the very start of a text).
void appendUtf8(QString &out, const char *data, int size)
{
    static const char byteOrderMark[] = "\xEF\xBB\xBF";
    while (size >= 3 && std::memcmp(data, byteOrderMark, 3) == 0) {
        out += QChar(0xFEFF);
        data += 3;
        size -= 3;
    }
    out += QString::fromUtf8(data, size);
}

// The debug log's line for a received message: "EventSocketClient: message received:", a line feed and the
// text of QString::fromUtf8(toByteArray()), built from the parsed parts without the round trip.
QString receivedText(const EventSocketClient::Message &message)
{
    static const QString prefix = QStringLiteral("ESL2: message received:\n");
    const auto &headers = message.headerList();
    int size = prefix.size() + 1 + message.bodySize();
    for (const auto &h : headers)
        size += h.first.size() + h.second.size() + 3;
    QString text;
    text.reserve(size);
    text += prefix;
    for (const auto &h : headers) {
        text += h.first;
        text += QLatin1String(": ");
        text += h.second;
        text += QLatin1Char('\n');
    }
    text += QLatin1Char('\n');
    // Read back as a whole, the text loses a byte-order mark at its very start.
    if (text.at(prefix.size()) == QChar(0xFEFF))
        text.remove(prefix.size(), 1);
    appendUtf8(text, message.body().constData(), untilNul(message.body().constData(), message.bodySize()));
    return text;
}

} // namespace

void EventSocketClient::Message::addHeaderLine(const QString &line)
{
    const int colon = line.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        headers.append(qMakePair(line, QString()));
        return;
    }
    const QString name = line.left(colon);
    const QString value = line.midRef(colon + 1).trimmed().toString();
    headers.append(qMakePair(name, value));
    const auto is = [&name](QLatin1String known) {
        return name.size() == known.size() && name.compare(known, Qt::CaseInsensitive) == 0;
    };
    if (is(QLatin1String("Content-Type"))) {
        type = contentTypeCode(value);
    } else if (is(QLatin1String("Content-Length"))) {
        const qint64 length = readLength(value);
        unreadableLength = length < 0;
        announced = qMax<qint64>(length, 0);
        // A length beyond 32 bits is beyond every limit of the reader as well, which refuses it.
        contentLength = announced <= std::numeric_limits<qint32>::max() ? qint32(announced) : 0;
        if (unreadableLength)
            qWarning().noquote() << "ESL2::Message::addHeaderLine(): invalid Content-Length field value: " +
                                        value;
    } else if (is(QLatin1String("Reply-Text"))) {
        replyTextValue = value;
    }
}

qint64 EventSocketClient::Message::readLength(const QString &value)
{
    // The server writes the length as bare digits; its own client library reads a leading '+' too.
    const int digits = value.startsWith(QLatin1Char('+')) ? 1 : 0;
    if (value.size() == digits)
        return -1;
    for (int i = digits; i < value.size(); ++i)
        if (value.at(i) < QLatin1Char('0') || value.at(i) > QLatin1Char('9'))
            return -1;
    bool ok = false;
    const qlonglong length = value.midRef(digits).toLongLong(&ok, 10);
    return ok ? length : -1;
}

void EventSocketClient::Message::clear()
{
    headers.clear();
    bodyBytes.clear();
    contentLength = 0;
    announced = 0;
    unreadableLength = false;
    type = Unknown;
    replyTextValue.clear();
}

QByteArray EventSocketClient::Message::toByteArray() const
{
    QByteArray out;
    for (const auto &h : headers) {
        out += h.first.toUtf8();
        out += ": ";
        out += h.second.toUtf8();
        out += '\n';
    }
    out += '\n';
    out += bodyBytes;
    return out;
}
void EventSocketClient::readyRead()
{
    // A bounded batch per turn of the event loop, so that timers, input and the consumers of the
    // events run between batches however fast the server writes; the rest waits in the socket's
    // bounded buffer (and behind it in TCP, which then holds the server back).
    qint64 budget = readBatchBytes;
    while (budget > 0 && socket->bytesAvailable() > 0) {
        const QByteArray chunk = socket->read(qMin(socket->bytesAvailable(), budget));
        if (chunk.isEmpty()) {
            // Reported available but not readable: leave the rest to the next readyRead.
            qWarning("ESL2::readyRead(): getChar() error");
            return;
        }
        budget -= chunk.size();
        const quint64 generation = connectionGeneration;
        feed(chunk);
        if (generation != connectionGeneration)
            return;
    }
    // The socket announces only bytes that arrive later: what it holds already is read on a zero
    // timer, which runs with the other timers once this batch's events and the input are handled.
    if (socket->bytesAvailable() > 0 && !readTimer->isActive())
        readTimer->start(0);
}
void EventSocketClient::feed(const QByteArray &bytes)
{
    const quint64 generation = connectionGeneration;
    const char *data = bytes.constData();
    const int size = bytes.size();
    int pos = 0;
    while (pos < size) {
        if (readState == 0) {
            const void *lf = std::memchr(data + pos, '\n', size_t(size - pos));
            const int lineEnd = lf ? int(static_cast<const char *>(lf) - data) : size;
            const int lineLength = lineBuffer.size() + (lineEnd - pos);
            if (lineLength > maxHeaderLine) {
                protocolError(QStringLiteral("строка заголовка длиннее %1 байт").arg(maxHeaderLine));
                return;
            }
            if (!lf) {
                lineBuffer.append(data + pos, size - pos);
                return;
            }
            headerBytes += lineLength + 1;
            if (headerBytes > maxHeaderBlock) {
                protocolError(QStringLiteral("заголовок сообщения длиннее %1 байт").arg(maxHeaderBlock));
                return;
            }
            QString line;
            if (lineBuffer.isEmpty()) { // the whole line is in this piece
                line = QString::fromUtf8(data + pos, untilNul(data + pos, lineEnd - pos));
            } else {
                lineBuffer.append(data + pos, lineEnd - pos);
                line = QString::fromUtf8(lineBuffer);
                lineBuffer.clear();
            }
            pos = lineEnd + 1;
            if (!line.isEmpty()) {
                message.addHeaderLine(line);
                if (message.lengthUnreadable()) {
                    // Where its body ends is unknown: whatever follows could be read as the reply to
                    // another command.
                    protocolError(QStringLiteral("неверная длина тела \"%1\"")
                                      .arg(shownValue(message.headerList().constLast().second)));
                    return;
                }
                continue;
            }
            headerBytes = 0;
            const int type = message.contentType();
            const bool isEvent =
                type == Message::EventPlain || type == Message::EventXml || type == Message::EventJson;
            const qint64 limit = isEvent ? maxEventBody : maxBody;
            if (message.announcedLength() > limit) {
                protocolError(QStringLiteral("длина тела %1 байт больше допустимых %2")
                                  .arg(message.announcedLength())
                                  .arg(limit));
                return;
            }
            if (message.getContentLength() > 0) {
                readState = 1;
                continue;
            }
        } else {
            const int take = qMin(message.getContentLength() - message.bodySize(), size - pos);
            message.appendBody(data + pos, take);
            pos += take;
            if (message.bodySize() < message.getContentLength())
                return;
            readState = 0;
        }
        qDebug().noquote() << receivedText(message);
        processMessage();
        if (generation != connectionGeneration)
            return; // the handler ended this connection: what follows belonged to it
    }
}

void EventSocketClient::resetReader()
{
    lineBuffer.clear();
    readState = 0;
    headerBytes = 0;
    message.clear();
}

void EventSocketClient::protocolError(const QString &reason)
{
    qWarning().noquote() << "ESL2: protocol error, the connection is dropped:" << reason;
    resetReader(); // what was held of the message goes now
    dropAndReconnect(QStringLiteral("ошибка протокола: ") + reason);
}
