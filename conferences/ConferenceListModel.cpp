// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConferenceListModel.h"

#include "CallControl.h"
#include "ConferenceParticipantsModel.h"
#include "DeferredAutoDelete.h"
#include "EslRequest.h"
#include "Globals.h"
#include "UserListModel.h"
#include "XMLConfig.h"

#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QDomDocument>
#include <QMimeData>
#include <QSet>
#include <QUrl>

namespace {
const QString kVirtual = QStringLiteral("virtual");

qint64 systemClock()
{
    return QDateTime::currentSecsSinceEpoch();
}

bool isTrue(const QString &text)
{
    return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QString displayNameOf(const QString &uri)
{
    return userModel ? userModel->displayName(uri) : uri;
}

bool isPrivilegedUser(const QString &uri)
{
    return userModel && userModel->isPrivileged(uri);
}

// Splits the telephone gateway's prefix off an address; true when the member came through it.
bool stripGatewayPrefix(QString &uri)
{
    const QString prefix = config.TelephoneGateway + QLatin1Char(':');
    if (!uri.startsWith(prefix))
        return false;
    uri.remove(0, prefix.size());
    return true;
}

using Members = ConferenceParticipantsModel;

// Whether this call of this address has been announced already.
bool isAnnounced(const Members &model, const QString &uri, const QString &callUuid)
{
    for (QModelIndex member = model.findRow(Members::CallUuidRole, callUuid); member.isValid();
         member = model.findRow(Members::CallUuidRole, callUuid, member.row() + 1)) {
        if (member.data(Members::UriRole).toString() == uri)
            return true;
    }
    return false;
}

bool anyState(int)
{
    return true;
}

bool isInConference(int state)
{
    return state == Members::InConference;
}

// Whether a member row of this address other than the gateway's is still in the conference.
bool stillInConference(const Members &model, const QString &uri)
{
    for (QModelIndex row = model.findMember(uri, isInConference); row.isValid();
         row = model.findMember(uri, isInConference, row.row() + 1)) {
        if (!row.data(Members::PstnRole).toBool())
            return true;
    }
    return false;
}

// The row in the conference of the member with this id, when it is this address's.
QModelIndex listedRow(const Members &model, const QString &memberId, const QString &uri)
{
    const QModelIndex row = model.findRow(Members::MemberIdRole, memberId);
    if (row.isValid() && isInConference(row.data(Members::StateRole).toInt()) &&
        row.data(Members::UriRole).toString() == uri)
        return row;
    return QModelIndex();
}

// The server percent-encodes the texts of a listed member.
QString memberText(const QDomElement &element)
{
    return QUrl::fromPercentEncoding(element.text().toUtf8());
}
} // namespace

qint64 (*ConferenceListModel::JobResult::clock)() = systemClock;

ConferenceListModel::JobResult::JobResult(const QString &conference, const QString &uri, const QString &error)
    : conference(conference), uri(uri), error(error), created(clock())
{
}

ConferenceListModel::ConferenceItem::ConferenceItem() : memberModel(new ConferenceParticipantsModel) {}

void ConferenceListModel::ConferenceItem::setName(const QString &value)
{
    name = value;
    memberModel->setConferenceName(value);
}

void ConferenceListModel::ConferenceItem::setActive(bool value)
{
    active = value;
    if (!value)
        hasNonPrivileged = false;
}

ConferenceListModel::ConferenceListModel(QObject *parent) : FlatListModel(parent)
{
    primaryConferenceId = config.PrimaryConferenceId;
    primaryConferenceDisplayName = config.PrimaryConferenceDisplayName.isEmpty()
                                       ? primaryConferenceId
                                       : config.PrimaryConferenceDisplayName;
    insertRow(0);
    setData(index(0, 0), primaryConferenceId, Qt::DisplayRole);
    // After the primary row: its member model sees every job result before this model does.
    if (esl)
        connect(esl, &ESL2::backgroundJob, this, &ConferenceListModel::backgroundJob);
}

ConferenceListModel::~ConferenceListModel()
{
    // A pending removal parented to a member model holds that model; with no event loop left to fire
    // it, the two would keep each other alive.
    for (const ConferenceItem &row : qAsConst(conferenceRows))
        qDeleteAll(
            row.memberModel->findChildren<DeferredAutoDelete *>(QString(), Qt::FindDirectChildrenOnly));
}

int ConferenceListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QString ConferenceListModel::conferenceDisplayName(const QString &name) const
{
    return name == primaryConferenceId ? primaryConferenceDisplayName : name;
}

QVariant ConferenceListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= conferenceRows.size())
        return QVariant();
    const ConferenceItem &item = conferenceRows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return conferenceDisplayName(item.name);
    case NumParticipantsRole:
        return item.memberModel->rowCount();
    case ConferenceNameRole:
        return item.name;
    case ActiveRole:
        return item.active;
    case HasNonPrivilegedRole:
        return item.hasNonPrivileged;
    default:
        return QVariant();
    }
}

bool ConferenceListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= conferenceRows.size())
        return false;
    ConferenceItem &item = conferenceRows[index.row()];
    QVector<int> roles{role};
    switch (role) {
    case Qt::DisplayRole:
        item.setName(value.toString());
        break;
    case NumParticipantsRole:
        // The member model reports its size here: an empty ordinary conference goes away.
        if (item.memberModel->rowCount() == 0 && item.name != primaryConferenceId)
            return removeRow(index.row());
        break;
    case ActiveRole:
        if (!value.toBool() && item.hasNonPrivileged)
            roles << HasNonPrivilegedRole;
        item.setActive(value.toBool());
        break;
    case HasNonPrivilegedRole:
        item.hasNonPrivileged = value.toBool();
        break;
    default:
        return false;
    }
    emit dataChanged(index, index, roles);
    return true;
}

bool ConferenceListModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int, int column,
                                          const QModelIndex &) const
{
    return data && data->hasFormat(UserListModel::uriMimeType()) && column <= 0;
}

bool ConferenceListModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                       const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    if (action == Qt::IgnoreAction)
        return true;
    QModelIndex target = parent;
    if (!target.isValid()) {
        const int created = createConference();
        if (created < 0)
            return false;
        target = index(created, 0);
    }

    QSet<QString> uris;
    QDataStream stream(data->data(UserListModel::uriMimeType()));
    while (!stream.atEnd()) {
        QString uri;
        stream >> uri;
        if (stream.status() != QDataStream::Ok)
            break;
        uris.insert(uri);
    }

    const QString conference = target.data(ConferenceNameRole).toString();
    if (target.data(ActiveRole).toBool()) {
        for (const QString &uri : qAsConst(uris))
            emit callToConference(conference, uri);
        return true;
    }
    const QSharedPointer<ConferenceParticipantsModel> model = participantsModelAt(target.row());
    for (const QString &uri : qAsConst(uris)) {
        if (model->findRow(ConferenceParticipantsModel::UriRole, uri).isValid())
            continue;
        const int memberRow = model->rowCount();
        if (!model->insertRow(memberRow))
            continue;
        model->setItemData(model->index(memberRow, 0), {{Members::StateRole, Members::Planned},
                                                        {Members::UriRole, uri},
                                                        {Members::MemberIdRole, kVirtual},
                                                        {Qt::DisplayRole, displayNameOf(uri)},
                                                        {Members::MemberTypeRole, QStringLiteral("member")}});
    }
    return true;
}

void ConferenceListModel::insertDefaultItems(int row, int count)
{
    for (int i = 0; i < count; ++i)
        conferenceRows.insert(row, ConferenceItem());
}

void ConferenceListModel::eraseItems(int row, int count)
{
    conferenceRows.erase(conferenceRows.begin() + row, conferenceRows.begin() + row + count);
}

Qt::ItemFlags ConferenceListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
}

int ConferenceListModel::rowOf(const QString &name) const
{
    for (int row = 0; row < conferenceRows.size(); ++row) {
        if (conferenceRows.at(row).name == name)
            return row;
    }
    return -1;
}

QSharedPointer<ConferenceParticipantsModel> ConferenceListModel::participantsModelAt(int row) const
{
    if (row < 0 || row >= conferenceRows.size())
        return {};
    return conferenceRows.at(row).memberModel;
}

QSharedPointer<ConferenceParticipantsModel>
ConferenceListModel::getParticipantsModel(const QString &name) const
{
    const int row = rowOf(name);
    if (row < 0) {
        qWarning().noquote()
            << "ConferenceListModel::getParticipantsModel(): access to nonexistent conference" << name;
        return {};
    }
    return conferenceRows.at(row).memberModel;
}

int ConferenceListModel::rowHolding(const ConferenceParticipantsModel *members) const
{
    for (int row = 0; row < conferenceRows.size(); ++row) {
        if (conferenceRows.at(row).memberModel.data() == members)
            return row;
    }
    return -1;
}

bool ConferenceListModel::isUserInConference(const QString &conference, const QString &uri) const
{
    qDebug().noquote() << "ConferenceListModel::isUserInConference(" << conference << "," << uri;
    const int row = rowOf(conference);
    if (row < 0) {
        qDebug() << "ConferenceListModel::isUserInConference(): no such conference";
        return false;
    }
    const Members &model = *conferenceRows.at(row).memberModel;
    for (QModelIndex member = model.findMember(uri, anyState); member.isValid();
         member = model.findMember(uri, anyState, member.row() + 1)) {
        const int state = member.data(Members::StateRole).toInt();
        qDebug() << "ConferenceListModel::isUserInConference(): found in state" << state;
        if (state == ConferenceParticipantsModel::Calling || state == ConferenceParticipantsModel::Ringing ||
            state == ConferenceParticipantsModel::InConference) {
            qDebug() << "ConferenceListModel::isUserInConference(): Yes";
            return true;
        }
    }
    qDebug() << "ConferenceListModel::isUserInConference(): No";
    return false;
}

QString ConferenceListModel::memberIdOf(const QString &conference, const QString &uri) const
{
    const int row = rowOf(conference);
    if (row < 0)
        return QString();
    return conferenceRows.at(row)
        .memberModel->findMember(uri, isInConference)
        .data(Members::MemberIdRole)
        .toString();
}

bool ConferenceListModel::hasNonPrivilegedParticipants(const QString &conference) const
{
    qDebug().noquote() << "ConferenceListModel::hasNonPrivilegedParticipants(" << conference;
    const int row = rowOf(conference);
    if (row < 0) {
        qDebug() << "ConferenceListModel::hasNonPrivilegedParticipants(): no such conference";
        return false;
    }
    const QModelIndex member = conferenceRows.at(row).memberModel->firstNonPrivilegedMember();
    if (member.isValid()) {
        qDebug().noquote() << "ConferenceListModel::hasNonPrivilegedParticipants(): Yes,"
                           << member.data(ConferenceParticipantsModel::UriRole).toString();
        return true;
    }
    qDebug() << "ConferenceListModel::hasNonPrivilegedParticipants(): No";
    return false;
}

QString ConferenceListModel::currentDispatcherConference() const
{
    return dispatcherConferences.empty() ? QString() : *dispatcherConferences.begin();
}

bool ConferenceListModel::isDispatcherInConference(const QString &name) const
{
    return dispatcherConferences.count(name) > 0;
}

bool ConferenceListModel::isDispatcherInAnyConference() const
{
    return !dispatcherConferences.empty();
}

int ConferenceListModel::createConference()
{
    const QString prefix =
        config.NewConferencePrefix.isEmpty() ? QStringLiteral("конференция-") : config.NewConferencePrefix;
    QSet<QString> taken;
    for (int row = 0; row < conferenceRows.size(); ++row)
        taken.insert(index(row, 0).data(Qt::DisplayRole).toString());
    QString name;
    for (int n = 1;; ++n) {
        name = prefix + QString::number(n);
        if (!taken.contains(name))
            break;
    }
    const int row = conferenceRows.size();
    if (!insertRow(row))
        return -1;
    setData(index(row, 0), name, Qt::DisplayRole);
    return row;
}

void ConferenceListModel::configChanged()
{
    const QString newId = config.PrimaryConferenceId;
    const QString newDisplay =
        config.PrimaryConferenceDisplayName.isEmpty() ? newId : config.PrimaryConferenceDisplayName;
    if (newId == primaryConferenceId && newDisplay == primaryConferenceDisplayName)
        return;
    if (newId == primaryConferenceId) {
        primaryConferenceDisplayName = newDisplay;
        const int row = rowOf(primaryConferenceId);
        if (row < 0)
            qCritical() << "ConferenceListModel::configChanged(): default conference not found!";
        else
            emit dataChanged(index(row, 0), index(row, 0));
        return;
    }

    const int oldRow = rowOf(primaryConferenceId);
    const QString oldId = primaryConferenceId;
    primaryConferenceId = newId;
    if (oldRow < 0) {
        qCritical().noquote() << "ConferenceListModel::configChanged(): default conference" << oldId
                              << "not found!";
    } else if (conferenceRows.at(oldRow).memberModel->rowCount() == 0) {
        removeRow(oldRow);
    } else if (!primaryConferenceDisplayName.isEmpty()) {
        emit dataChanged(index(oldRow, 0), index(oldRow, 0));
    }
    primaryConferenceDisplayName = newDisplay;
    const int newRow = rowOf(newId);
    if (newRow < 0) {
        insertRow(0);
        setData(index(0, 0), newId, Qt::DisplayRole);
    } else if (!newDisplay.isEmpty()) {
        emit dataChanged(index(newRow, 0), index(newRow, 0));
    }
}

QString ConferenceListModel::conferenceListRequest()
{
    return QStringLiteral("api conference xml_list\n\n");
}

QString ConferenceListModel::failureText(const QString &body)
{
    static const struct
    {
        const char *code;
        const char *text;
    } known[] = {{"NO_ANSWER", "Вызываемый пользователь не отвечает"},
                 {"USER_BUSY", "Пользователь занят"},
                 {"CALL_REJECTED", "Вызов отклонен вызываемым пользователем"},
                 {"UNALLOCATED_NUMBER", "Вызываемый пользователь не существует"}};
    for (const auto &entry : known) {
        if (body.contains(QLatin1String(entry.code)))
            return QString::fromUtf8(entry.text);
    }
    return QStringLiteral("Ошибка вызова: ") + body;
}

void ConferenceListModel::sendRequest(const QString &text, const char *replySlot, const QVariant &context)
{
    sendEslRequest(this, text, replySlot, context);
}

void ConferenceListModel::eslConnected()
{
    sendRequest(conferenceListRequest(), "conferenceListReceived", QVariant());
}

void ConferenceListModel::enterDispatcher(const QString &conference)
{
    if (dispatcherConferences.insert(conference).second)
        emit dispatcherEnteredConference(conference);
}

void ConferenceListModel::conferenceListReceived(QString res, QVariant)
{
    applyConferenceList(res);
    // An empty text is no answer (the link dropped); anything else is the server's.
    if (!res.isEmpty())
        emit conferenceListReloaded();
}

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

    std::set<QString> unseen;
    for (const ConferenceItem &item : qAsConst(conferenceRows))
        unseen.insert(item.name);
    bool primarySeen = false;

    for (QDomElement conf = root.firstChildElement(QStringLiteral("conference")); !conf.isNull();
         conf = conf.nextSiblingElement(QStringLiteral("conference"))) {
        if (!conf.hasAttribute(QStringLiteral("name"))) {
            qWarning() << "'conferences' element doesn't have 'name' attribute";
            continue;
        }
        const QString name = conf.attribute(QStringLiteral("name"));
        int row;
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
        setData(index(row, 0), name, Qt::DisplayRole);
        if (name == primaryConferenceId)
            primarySeen = true;

        const QDomElement members = conf.firstChildElement(QStringLiteral("members"));
        if (members.isNull()) {
            qWarning().noquote() << "no 'members' element in conference" << name;
            continue;
        }
        // Held here: removing members may remove the conference row and its hold on the model.
        const QSharedPointer<ConferenceParticipantsModel> model = participantsModelAt(row);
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
        removeRow(row);
        if (dispatcherConferences.erase(name))
            emit dispatcherLeftConference(name);
    }
    if (!primarySeen) {
        if (insertRow(0))
            setData(index(0, 0), primaryConferenceId, Qt::DisplayRole);
        else
            qCritical() << "ConferenceListModel::conferenceListReceived(): cannot insert conference row";
    }
}

std::set<QString> ConferenceListModel::inConferenceIds(const ConferenceParticipantsModel &model)
{
    std::set<QString> ids;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex member = model.index(i, 0);
        if (member.data(ConferenceParticipantsModel::StateRole).toInt() ==
            ConferenceParticipantsModel::InConference)
            ids.insert(member.data(ConferenceParticipantsModel::MemberIdRole).toString());
    }
    return ids;
}

void ConferenceListModel::readListedMember(const QDomElement &member, const QString &conference,
                                           const QSharedPointer<ConferenceParticipantsModel> &model,
                                           std::set<QString> &inConference)
{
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
        if (isTrue(memberText(flags.firstChildElement(QStringLiteral("is_ghost")))))
            return;
        const QDomElement speak = flags.firstChildElement(QStringLiteral("can_speak"));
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
    if (!pstn && uri == dispatcherUri)
        enterDispatcher(conference);

    QModelIndex row;
    if (inConference.erase(memberId)) {
        row = model->findRow(ConferenceParticipantsModel::MemberIdRole, memberId);
        if (!row.isValid()) {
            qCritical().noquote() << "ConferenceListModel::conferenceListReceived(): member ID" << memberId
                                  << "is in set, but index not found!";
            return;
        }
    } else {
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

void ConferenceListModel::dropGoneMember(const QString &memberId, const QString &conference,
                                         const QSharedPointer<ConferenceParticipantsModel> &model)
{
    const QModelIndex row = model->findRow(ConferenceParticipantsModel::MemberIdRole, memberId);
    if (!row.isValid()) {
        qCritical().noquote() << "ConferenceListModel::conferenceListReceived(): member ID" << memberId
                              << "was in conference" << conference << "but index not found!";
        return;
    }
    const QString uri = row.data(ConferenceParticipantsModel::UriRole).toString();
    const bool pstn = row.data(ConferenceParticipantsModel::PstnRole).toBool();
    model->removeRow(row.row());
    emit userLeftConference(conference, uri);
    if (pstn || uri != dispatcherUri || stillInConference(*model, uri))
        return;
    if (dispatcherConferences.erase(conference))
        emit dispatcherLeftConference(conference);
}

void ConferenceListModel::conferenceEvent(const ESL2::Event &event)
{
    if (event.value(QStringLiteral("Event-Subclass")) == QLatin1String("alert::notify")) {
        const QString uri = event.value(QStringLiteral("User-Name"));
        const auto calling = [](int state) { return state == Members::Calling; };
        for (const ConferenceItem &item : qAsConst(conferenceRows)) {
            Members &model = *item.memberModel;
            for (QModelIndex member = model.findMember(uri, calling); member.isValid();
                 member = model.findMember(uri, calling, member.row() + 1))
                model.setData(member, Members::Ringing, Members::StateRole);
        }
        return;
    }

    const QString action = event.value(QStringLiteral("Action"));
    const QString conference = event.value(QStringLiteral("Conference-Name"));
    if (conference.isEmpty()) {
        qWarning() << "conferenceEvent(): no 'Conference-Name' field";
        return;
    }
    if (action == QLatin1String("conference-create")) {
        int row = rowOf(conference);
        if (row < 0) {
            row = conferenceRows.size();
            if (!insertRow(row)) {
                qCritical().noquote()
                    << "ConferenceListModel::conferenceEvent(): cannot insert conference" << conference;
                return;
            }
            setData(index(row, 0), conference, Qt::DisplayRole);
        }
        setData(index(row, 0), true, ActiveRole);
    } else if (action == QLatin1String("conference-destroy")) {
        const int row = rowOf(conference);
        if (row < 0) {
            qWarning().noquote()
                << "conferenceEvent(): received conference-destroy event for nonexistent conference"
                << conference;
            return;
        }
        // Clears the non-privileged mark with it, in the same change notice.
        setData(index(row, 0), false, ActiveRole);
    } else if (action == QLatin1String("add-member")) {
        addMember(event, conference);
    } else if (action == QLatin1String("del-member")) {
        delMember(event, conference);
    } else if (action == QLatin1String("start-talking") || action == QLatin1String("stop-talking")) {
        setMemberFlags(event, conference, {{Members::TalkingRole, action == QLatin1String("start-talking")}});
    } else if (action == QLatin1String("mute-member")) {
        // The server stops a muted member's talking without a stop-talking event.
        setMemberFlags(event, conference,
                       {{Members::CanSpeakRole, false},
                        {Members::TalkingRole, isTrue(event.value(QStringLiteral("Talking")))}});
    } else if (action == QLatin1String("unmute-member")) {
        setMemberFlags(event, conference, {{Members::CanSpeakRole, true}});
    }
}

void ConferenceListModel::setMemberFlags(const ESL2::Event &event, const QString &conference,
                                         const QMap<int, QVariant> &values)
{
    const QSharedPointer<ConferenceParticipantsModel> model = getParticipantsModel(conference);
    if (!model)
        return;
    const QModelIndex row = model->participantIndex(event.value(QStringLiteral("Member-ID")));
    if (row.isValid())
        model->setItemData(row, values);
}

void ConferenceListModel::addMember(const ESL2::Event &event, const QString &conference)
{
    if (isTrue(event.value(QStringLiteral("Member-Ghost"))))
        return;
    const QSharedPointer<ConferenceParticipantsModel> model = getParticipantsModel(conference);
    if (!model)
        return;
    QString uri = event.value(QStringLiteral("Channel-Presence-ID"));
    if (uri.isEmpty())
        uri = event.value(QStringLiteral("Caller-Caller-ID-Number"));
    const bool pstn = stripGatewayPrefix(uri);
    const QString memberId = event.value(QStringLiteral("Member-ID"));
    const QString callUuid = event.value(QStringLiteral("Channel-Call-UUID"));
    const bool placeholder = memberId == kVirtual;

    if (!pstn && uri == dispatcherUri && !placeholder)
        enterDispatcher(conference);

    // An empty identifier would match every planned row, which has none yet. Calls that failed before
    // the server placed them share their failure text: the address tells them apart.
    if (placeholder && !callUuid.isEmpty() && isAnnounced(*model, uri, callUuid)) {
        qDebug().noquote() << "ConferenceListModel::conferenceEvent(): participant with callUUID" << callUuid
                           << "already in conference. Ignoring event.";
        return;
    }

    // A member whose event follows a conference list that showed it already keeps the listed row;
    // otherwise a row of this address not in the conference (a call on its way, a recall) is reused.
    QPersistentModelIndex row = placeholder ? QModelIndex() : listedRow(*model, memberId, uri);
    if (!row.isValid())
        row = model->findMember(uri, [](int state) { return !isInConference(state); });
    if (!row.isValid()) {
        const int newRow = model->rowCount();
        if (!model->insertRow(newRow)) {
            qCritical()
                << "ConferenceListModel::conferenceEvent(): cannot create conference participant item";
            return;
        }
        row = model->index(newRow, 0);
    }
    // Everything the event says goes into one change of the row; only a signal that the window
    // handles in between (and which must see the row before its new state) splits it in two.
    QMap<int, QVariant> values{{Members::UriRole, uri},
                               {Members::MemberIdRole, memberId},
                               {Qt::DisplayRole, displayNameOf(uri)},
                               {Members::MemberTypeRole, event.value(QStringLiteral("Member-Type"))},
                               {Members::PstnRole, pstn},
                               {Members::CallUuidRole, callUuid},
                               {Members::CanSpeakRole, isTrue(event.value(QStringLiteral("Speak")))},
                               {Members::TalkingRole, isTrue(event.value(QStringLiteral("Talking")))}};
    const auto writeBeforeSignal = [&] {
        model->setItemData(row, values);
        values.clear();
    };

    int newState = Members::InConference;
    if (placeholder) {
        newState = Members::Calling;
        const QString jobUuid = event.value(QStringLiteral("Member-Job-UUID"));
        QString failure;
        if (CallControl::isCallFailure(callUuid)) {
            failure = callUuid;
        } else if (CallControl::isCallFailure(jobUuid)) {
            failure = jobUuid;
        } else {
            const auto known = jobResults.constFind(jobUuid);
            if (known != jobResults.constEnd() && !known->error.isEmpty())
                failure = known->error;
            values.insert(Members::JobUuidRole, jobUuid);
        }
        if (!failure.isEmpty()) {
            values.insert(Qt::ToolTipRole, failure);
            newState = Members::Failed;
        }
        if (newState == Members::Failed && uri == dispatcherUri) {
            writeBeforeSignal();
            emit dispatcherCallError(conference, failure);
        } else {
            jobResults.insert(jobUuid, JobResult(conference, uri, QString()));
        }
    } else {
        const bool privileged = !pstn && isPrivilegedUser(uri);
        if (!privileged) {
            const int confRow = rowOf(conference);
            if (confRow < 0)
                qWarning().noquote()
                    << "conferenceEvent(): received add-member event for nonexistent conference"
                    << conference;
            else
                setData(index(confRow, 0), true, HasNonPrivilegedRole);
        }
        values.insert(Members::PrivilegedRole, privileged);
        if (conference == primaryConferenceId) {
            writeBeforeSignal();
            emit userEnteredConference(conference, uri);
        }
    }
    values.insert(Members::StateRole, newState);
    model->setItemData(row, values);
    if (Members::isFailedState(newState) && config.DisplayFailedCalls > 0)
        scheduleRemoval(config.DisplayFailedCalls, model, row);
}

void ConferenceListModel::delMember(const ESL2::Event &event, const QString &conference)
{
    const QSharedPointer<ConferenceParticipantsModel> model = getParticipantsModel(conference);
    if (!model)
        return;
    const QModelIndex row = model->participantIndex(event.value(QStringLiteral("Member-ID")));
    if (!row.isValid())
        return;
    const QString uri = row.data(Members::UriRole).toString();
    model->setData(row, Members::Left, Members::StateRole);
    if (config.DisplayDisconnected > 0)
        scheduleRemoval(config.DisplayDisconnected, model, row);
    emit userLeftConference(conference, uri);
    if (uri != dispatcherUri || model->findMember(uri, isInConference).isValid())
        return;
    if (dispatcherConferences.erase(conference))
        emit dispatcherLeftConference(conference);
}

void ConferenceListModel::scheduleRemoval(int seconds,
                                          const QSharedPointer<ConferenceParticipantsModel> &model,
                                          const QModelIndex &row)
{
    if (row.isValid())
        new DeferredAutoDelete(seconds * 1000, model, row, this);
}

void ConferenceListModel::backgroundJob(const ESL2::Event &event)
{
    const QString jobUuid = event.value(QStringLiteral("Job-UUID"));
    const QString body = event.value(QStringLiteral("_body"));
    if (event.value(QStringLiteral("Job-Command")) != QLatin1String("originate") ||
        !CallControl::isFailedJob(body))
        return;
    const QString failure = failureText(body);
    auto entry = jobResults.find(jobUuid);
    if (entry != jobResults.end()) {
        entry->error = failure;
        if (!entry->uri.isEmpty() && entry->uri == dispatcherUri)
            emit dispatcherCallError(entry->conference, failure);
    } else {
        jobResults.insert(jobUuid, JobResult(QString(), QString(), failure));
    }

    const qint64 now = JobResult::clock();
    for (auto it = jobResults.begin(); it != jobResults.end();) {
        if (now - it->created > 3600)
            it = jobResults.erase(it);
        else
            ++it;
    }
}
