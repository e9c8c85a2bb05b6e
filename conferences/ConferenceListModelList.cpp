// SPDX-License-Identifier: GPL-3.0-or-later
// The conference list: the server's list of conferences and their members ("conference xml_list"),
// asked for on every sign-in, and the rows and members brought in line with it.
#include "ConferenceListModel.h"

#include "ConferenceMembers.h"
#include "ConferenceParticipantsModel.h"
#include "EslRequest.h"
#include "Globals.h"

#include <QDebug>
#include <QDomDocument>
#include <QUrl>

using namespace ConferenceMembers;

namespace {

// Whether a member row of this address other than the gateway's is still in the conference.
bool stillInConference(const Members &model, const QString &uri)
{
    // Walks every in-conference row with this address, each search starting one past the last hit.
    // Gateway rows (PstnRole true) are passed over. Example: rows 2 (gateway) and 5 (subscriber)
    // share the text; row 2 is skipped, the search resumes at 3, finds 5 and returns true.
    for (QModelIndex row = model.findMember(uri, isInConference); row.isValid();
         row = model.findMember(uri, isInConference, row.row() + 1)) {
        if (!row.data(Members::PstnRole).toBool())
            return true;
    }
    // No in-conference row with this address is left, or only gateway rows are.
    return false;
}

// The server percent-encodes the texts of a listed member.
QString memberText(const QDomElement &element)
{
    // The text goes to UTF-8 bytes before decoding, so a percent-encoded multi-byte sequence
    // becomes one character. A null element gives an empty text.
    return QUrl::fromPercentEncoding(element.text().toUtf8());
}
} // namespace

QString ConferenceListModel::conferenceListRequest()
{
    // The ESL api command for the XML conference list; the blank line ends the request.
    return QStringLiteral("api conference xml_list\n\n");
}

void ConferenceListModel::sendRequest(const QString &text, const char *replySlot, const QVariant &context)
{
    // The reply is delivered to the named slot together with the context; conferenceListReceived
    // ignores the context.
    sendEslRequest(this, text, replySlot, context);
}

void ConferenceListModel::eslConnected()
{
    // Every connection asks for the whole list again, so rows and members are rebuilt to the
    // server's state after a dropped link or a server restart.
    sendRequest(conferenceListRequest(), "conferenceListReceived", QVariant());
}

void ConferenceListModel::conferenceListReceived(QString res, QVariant)
{
    // An empty text fails to parse in applyConferenceList, so it changes nothing there and only
    // logs a warning.
    applyConferenceList(res);
    // An empty text is no answer (the link dropped); anything else is the server's.
    if (!res.isEmpty())
        emit conferenceListReloaded();
}

// Works in three passes. Listed conferences are matched by name or appended, and their members
// brought in line. Unlisted conferences are removed, except the primary, which is kept and
// emptied. Last, the primary row is inserted at row 0 if it was never seen.
void ConferenceListModel::applyConferenceList(const QString &res)
{
    QDomDocument doc;
    QString error;
    int line = 0;
    int column = 0;
    // No usable answer means the link dropped, not an empty server: keep the local conferences and
    // planned members as they are.
    if (!doc.setContent(res, false, &error, &line, &column)) {
        qWarning().noquote() << "cannot parse conference list:" << error << "at line" << line << "column"
                             << column;
        return;
    }
    const QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("conferences")) {
        qWarning() << "no 'conferences' element in XML conference list";
        return;
    }

    // Names of the local rows not yet matched. Each listed conference erases its own name, so what
    // remains afterwards are conferences the server no longer runs.
    std::set<QString> unseen;
    for (const ConferenceItem &item : qAsConst(conferenceRows))
        unseen.insert(item.name);
    // Set when the primary conference is listed or kept by the unseen pass; left false, the
    // primary row is inserted again at the end.
    bool primarySeen = false;

    for (QDomElement conf = root.firstChildElement(QStringLiteral("conference")); !conf.isNull();
         conf = conf.nextSiblingElement(QStringLiteral("conference"))) {
        if (!conf.hasAttribute(QStringLiteral("name"))) {
            qWarning() << "'conferences' element doesn't have 'name' attribute";
            continue;
        }
        const QString name = conf.attribute(QStringLiteral("name"));
        int row;
        // erase returns 1 only for a local conference not yet matched in this answer; any other
        // name gets a new row appended at the end.
        if (unseen.erase(name)) {
            row = rowOf(name);
            if (row < 0) {
                qCritical().noquote() << "ConferenceListModel::conferenceListReceived(): conference" << name
                                      << "is in set, but index not found!";
                continue;
            }
        } else {
            row = conferenceRows.size();
            if (!insertRow(row)) {
                qCritical() << "ConferenceListModel::conferenceListReceived(): cannot insert conference row";
                continue;
            }
        }
        // Written for matched rows too, so the display text follows the server's name.
        setData(index(row, 0), name, Qt::DisplayRole);
        if (name == primaryConferenceId)
            primarySeen = true;

        // Without a members element, the conference's earlier members stay as they were, because
        // the drop pass below is skipped.
        const QDomElement members = conf.firstChildElement(QStringLiteral("members"));
        if (members.isNull()) {
            qWarning().noquote() << "no 'members' element in conference" << name;
            continue;
        }
        // Held here: removing members may remove the conference row and its hold on the model.
        const QSharedPointer<ConferenceParticipantsModel> model = participantsModelAt(row);
        // Only rows in the InConference state take part. Each listed member erases its id, and the
        // ids left over are members the server no longer lists. Rows in other states are neither
        // matched nor dropped here.
        std::set<QString> inConference = inConferenceIds(*model);
        for (QDomElement member = members.firstChildElement(QStringLiteral("member")); !member.isNull();
             member = member.nextSiblingElement(QStringLiteral("member")))
            readListedMember(member, name, model, inConference);
        for (const QString &memberId : inConference)
            dropGoneMember(memberId, name, model);
    }

    for (const QString &name : unseen) {
        const int row = rowOf(name);
        if (row < 0) {
            qCritical().noquote() << "ConferenceListModel::conferenceListReceived(): conference" << name
                                  << "is in set, but index not found!";
            continue;
        }
        if (name == primaryConferenceId) {
            // The row stays, but nobody is in a conference the server does not run (after a server
            // restart the console must see that it left, or it would never be called back in).
            primarySeen = true;
            const QSharedPointer<ConferenceParticipantsModel> model = participantsModelAt(row);
            for (const QString &memberId : inConferenceIds(*model))
                dropGoneMember(memberId, name, model);
            continue;
        }
        // Rows after this one move up, which is why each name's row is looked up again rather than
        // kept.
        removeRow(row);
        // Only a conference the console was recorded as being in announces its leaving.
        if (dispatcherConferences.erase(name))
            emit dispatcherLeftConference(name);
    }
    if (!primarySeen) {
        // Inserted at the top with only its name, so the primary conference keeps a row even when
        // the server does not list it.
        if (insertRow(0))
            setData(index(0, 0), primaryConferenceId, Qt::DisplayRole);
        else
            qCritical() << "ConferenceListModel::conferenceListReceived(): cannot insert conference row";
    }
}

std::set<QString> ConferenceListModel::inConferenceIds(const ConferenceParticipantsModel &model)
{
    std::set<QString> ids;
    // Duplicate member ids collapse into one entry.
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex member = model.index(i, 0);
        if (member.data(ConferenceParticipantsModel::StateRole).toInt() ==
            ConferenceParticipantsModel::InConference)
            ids.insert(member.data(ConferenceParticipantsModel::MemberIdRole).toString());
    }
    return ids;
}

// Matches a listed member to an in-conference row by member id, or appends a row. Erasing the id
// from inConference marks the member as still present. Every role the row shows is then
// overwritten.
void ConferenceListModel::readListedMember(const QDomElement &member, const QString &conference,
                                           const QSharedPointer<ConferenceParticipantsModel> &model,
                                           std::set<QString> &inConference)
{
    // A member without a type attribute counts as a caller.
    const QString type = member.hasAttribute(QStringLiteral("type"))
                             ? member.attribute(QStringLiteral("type"))
                             : QStringLiteral("caller");
    // A conference recorder: no member id, nothing to show.
    if (type == QLatin1String("recording_node"))
        return;
    const QDomElement idElement = member.firstChildElement(QStringLiteral("id"));
    if (idElement.isNull()) {
        qWarning() << "no 'id' element in conference member";
        return;
    }
    const QDomElement numberElement = member.firstChildElement(QStringLiteral("caller_id_number"));
    if (numberElement.isNull()) {
        qWarning() << "no 'caller_id_number' element in conference member";
        return;
    }
    const QString memberId = memberText(idElement);
    QString uri = memberText(numberElement);
    bool canSpeak = true;
    bool talking = false;
    const QDomElement flags = member.firstChildElement(QStringLiteral("flags"));
    if (!flags.isNull()) {
        // A ghost member is skipped before its id is erased, so an existing row with that id is
        // then dropped as gone.
        if (isTrue(memberText(flags.firstChildElement(QStringLiteral("is_ghost")))))
            return;
        const QDomElement speak = flags.firstChildElement(QStringLiteral("can_speak"));
        // A missing can_speak or talking element leaves the defaults: can speak, not talking.
        if (!speak.isNull())
            canSpeak = isTrue(memberText(speak));
        const QDomElement talk = flags.firstChildElement(QStringLiteral("talking"));
        if (!talk.isNull())
            talking = isTrue(memberText(talk));
    }
    // A number through the gateway is the number alone, as its member events name it; only a
    // subscriber's number is an address on the server.
    const bool pstn = stripGatewayPrefix(uri);
    if (!pstn)
        uri += QLatin1Char('@') + serverHost;
    // Only the console's subscriber address marks it as entered; a gateway member whose number
    // reads the same does not.
    if (!pstn && uri == dispatcherUri)
        enterDispatcher(conference);

    QModelIndex row;
    // An id still in the set names a row found earlier, so a failed lookup here is logged and the
    // member is skipped.
    if (inConference.erase(memberId)) {
        row = model->findRow(ConferenceParticipantsModel::MemberIdRole, memberId);
        if (!row.isValid()) {
            qCritical().noquote() << "ConferenceListModel::conferenceListReceived(): member ID" << memberId
                                  << "is in set, but index not found!";
            return;
        }
    } else {
        // Appended at the end. If insertRow fails, row stays invalid and the error below is
        // logged.
        const int newRow = model->rowCount();
        if (model->insertRow(newRow))
            row = model->index(newRow, 0);
    }
    if (!row.isValid()) {
        qCritical().noquote() << "ConferenceListModel::conferenceListReceived(): что-то пошло не так: не "
                                 "можем добавить участника"
                              << memberId << "в конференцию" << conference;
        return;
    }
    // All roles are set in one call, so a reused row shows only this answer's values. A gateway
    // member is never privileged.
    model->setItemData(row, {{Members::UriRole, uri},
                             {Members::MemberIdRole, memberId},
                             {Qt::DisplayRole, displayNameOf(uri)},
                             {Members::MemberTypeRole, type},
                             {Members::StateRole, Members::InConference},
                             {Members::CanSpeakRole, canSpeak},
                             {Members::TalkingRole, talking},
                             {Members::PstnRole, pstn},
                             {Members::PrivilegedRole, !pstn && isPrivilegedUser(uri)}});
}

// Removes one member row by id and announces that its address left. Only when that was the
// console's own subscriber row, with no other such row left, does it also announce that the
// console left the conference.
void ConferenceListModel::dropGoneMember(const QString &memberId, const QString &conference,
                                         const QSharedPointer<ConferenceParticipantsModel> &model)
{
    const QModelIndex row = model->findRow(ConferenceParticipantsModel::MemberIdRole, memberId);
    if (!row.isValid()) {
        qCritical().noquote() << "ConferenceListModel::conferenceListReceived(): member ID" << memberId
                              << "was in conference" << conference << "but index not found!";
        return;
    }
    // Read before removeRow, after which the index no longer points at this member.
    const QString uri = row.data(ConferenceParticipantsModel::UriRole).toString();
    const bool pstn = row.data(ConferenceParticipantsModel::PstnRole).toBool();
    model->removeRow(row.row());
    emit userLeftConference(conference, uri);
    // Checked after the removal, so only the remaining rows count. Example: the console is in
    // twice under two member ids; dropping one leaves the other, and no dispatcherLeftConference
    // is sent.
    if (pstn || uri != dispatcherUri || stillInConference(*model, uri))
        return;
    // erase lets the leaving signal fire only once per conference.
    if (dispatcherConferences.erase(conference))
        emit dispatcherLeftConference(conference);
}
