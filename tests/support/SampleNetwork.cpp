// SPDX-License-Identifier: GPL-3.0-or-later
#include "SampleNetwork.h"

#include "SubscriberFile.h"
#include "XMLConfig.h"

#include <QDir>
#include <QFile>

namespace {

// One row of the directory table, turned into a network subscriber by the constructor.
struct Entry
{
    const char *id;
    const char *name;
    const char *groups; // ';' between groups
    bool registered;
    // An empty role is replaced in the constructor by the plain subscriber's role.
    const char *role;
    // How this subscriber takes a call, looked up by id in placed().
    SampleNetwork::Reach reach;
};

using R = SampleNetwork::Reach;

// The directory, group by group; 501 works for the fire brigade too.
const Entry directory[] = {
    {"100", "Диспетчер Смирнова", "Диспетчерская", true, "dispatcher", R::Immediately},
    {"101", "Диспетчер Кузнецов", "Диспетчерская", true, "dispatcher", R::Answers},
    {"102", "Диспетчер Попова", "Диспетчерская", false, "dispatcher", R::Answers},
    {"201", "Иванов Сергей", "Пожарная часть №1", true, "", R::Answers},
    {"202", "Петров Алексей", "Пожарная часть №1", true, "", R::Answers},
    {"203", "Сидоров Николай", "Пожарная часть №1", true, "", R::AnswersLate},
    {"204", "Фёдоров Андрей", "Пожарная часть №1", true, "", R::NoAnswer},
    {"205", "Морозов Павел", "Пожарная часть №1", false, "", R::Answers},
    {"206", "Волков Игорь", "Пожарная часть №1", true, "", R::Answers},
    {"207", "Алексеев Дмитрий", "Пожарная часть №1", true, "", R::Busy},
    {"301", "Соколова Анна", "Скорая помощь", true, "", R::Answers},
    {"302", "Лебедева Мария", "Скорая помощь", true, "", R::Answers},
    {"303", "Козлов Виктор", "Скорая помощь", true, "", R::Answers},
    {"304", "Новикова Ольга", "Скорая помощь", true, "", R::AnswersLate},
    {"305", "Орлов Максим", "Скорая помощь", false, "", R::Answers},
    {"306", "Павлова Елена", "Скорая помощь", true, "", R::Busy},
    {"401", "Семёнов Артём", "Полиция", true, "", R::Answers},
    {"402", "Голубев Роман", "Полиция", true, "", R::Answers},
    {"403", "Виноградов Илья", "Полиция", false, "", R::Answers},
    {"404", "Богданов Кирилл", "Полиция", true, "", R::NoAnswer},
    {"405", "Воробьёв Денис", "Полиция", true, "", R::Answers},
    {"501", "Тарасов Евгений", "Аварийная служба;Пожарная часть №1", true, "technician", R::Answers},
    {"502", "Белов Константин", "Аварийная служба", true, "technician", R::Answers},
    {"503", "Комаров Олег", "Аварийная служба", false, "technician", R::Answers},
    {"504", "Киселёв Степан", "Аварийная служба", true, "technician", R::AnswersLate},
    {"601", "Макаров Юрий", "Охрана", true, "", R::Answers},
    {"602", "Андреев Глеб", "Охрана", true, "", R::Busy},
    {"603", "Ковалёв Тимур", "Охрана", true, "", R::Answers},
    {"701", "Никитин Валерий", "Администрация", true, "", R::Answers},
    {"702", "Захарова Светлана", "Администрация", true, "", R::NoAnswer},
    {"703", "Зайцев Григорий", "Администрация", false, "", R::Answers},
    {"704", "Соловьёва Ирина", "Администрация", true, "", R::Answers},
};

// The operators attached to some subscribers: their full names and telephone numbers.
struct Operator
{
    // The id of the subscriber this operator belongs to. One subscriber may have several: 201 has
    // two, 501 three.
    const char *id;
    const char *name;
    const char *telephone;
};
// writeDirectory() attaches each row, in table order, to the profile of the subscriber with the
// matching id.
const Operator operators[] = {
    {"201", "Иванов Сергей Петрович", "+7 495 100-02-01"},
    {"201", "Кравцов Антон Ильич", "+7 495 100-02-11"},
    {"301", "Соколова Анна Викторовна", "+7 495 100-03-01"},
    {"501", "Тарасов Евгений Олегович", "+7 495 100-05-01"},
    {"501", "Шубин Павел Андреевич", "+7 495 100-05-11"},
    {"501", "Гусева Нина Сергеевна", "+7 495 100-05-21"},
    {"601", "Макаров Юрий Борисович", "+7 495 100-06-01"},
};

// The name of the conference next to the primary one ("0").
const QString secondConference = QStringLiteral("конференция-1");

} // namespace

// Each directory row becomes a subscriber of the network, and its Reach is kept under its id for
// placed().
SampleNetwork::SampleNetwork(FreeSwitchStandIn *server, const QString &domain, QObject *parent)
    : QObject(parent), net(server, domain)
{
    for (const Entry &e : directory) {
        FreeSwitchNetwork::Subscriber s;
        s.id = QString::fromUtf8(e.id);
        s.name = QString::fromUtf8(e.name);
        s.groups = QString::fromUtf8(e.groups).split(QLatin1Char(';'));
        s.registered = e.registered;
        s.role = QString::fromUtf8(e.role);
        if (s.role.isEmpty())
            s.role = SubscriberFile::roleOf(SubscriberProfile::Subscriber);
        net.addSubscriber(s);
        reach.insert(s.id, e.reach);
    }
    // Running before the console connects: it learns of them from the conference list. The dispatcher's
    // own device is in the primary conference already, so that records can be played into it at once.
    net.addMember(primaryConference(), dispatcherId());
    net.addMember(primaryConference(), QStringLiteral("201"));
    net.addMember(primaryConference(), QStringLiteral("302"));
    net.addMember(primaryConference(), QStringLiteral("401"));
    // Index 2 counts the members in the order they were added above, which here is 302. The same
    // holds for 303 and 202 below.
    net.conference(primaryConference()).members[2].canSpeak = false;
    net.addMember(secondConference, QStringLiteral("202"));
    net.addMember(secondConference, QStringLiteral("301"));
    net.addMember(secondConference, QStringLiteral("303"));
    net.addMember(secondConference, QStringLiteral("501"));
    net.addMember(secondConference, QStringLiteral("pstn:5550123"));
    net.conference(secondConference).members[2].canSpeak = false;
    net.conference(secondConference).members[0].talking = true;
    // Recorded as the talker so that the first tick of nextTalker() stops 202 before it picks the
    // next one.
    talkingConference = secondConference;
    talkingMember = net.conference(secondConference).members[0].id;

    // Every call the network reports as placed is then carried through placed() to its answer or
    // failure.
    connect(&net, &FreeSwitchNetwork::callPlaced, this, &SampleNetwork::placed);
    connect(&talkTimer, &QTimer::timeout, this, &SampleNetwork::nextTalker);
    // Turns begin at once, every 2.5 s, without the test having to start them.
    setTalkInterval(2500);
}

void SampleNetwork::configureConsole(XMLConfig &settings, const QString &dispatcherPassword) const
{
    userInfo account;
    account.uri = net.uri(dispatcherId());
    account.autoStart = true;
    account.password = dispatcherPassword;
    // One remembered account, which is also the last logged user, so that the console signs in
    // with it automatically.
    settings.Users = {account};
    settings.LastLoggedUser = account.uri;
    // Nobody answers SIP on this machine: a softphone of the dispatcher's own would.
    settings.ExternalUA = true;
    // 305 is unregistered in the directory table, so the watched subscriber starts out
    // unreachable.
    settings.WarningForUser = QStringList{watchedId()};
    settings.PrimaryConferenceId = primaryConference();
    settings.PrimaryConferenceDisplayName = QStringLiteral("Основная");
}

bool SampleNetwork::writeDirectory(const QString &folder, QString *error)
{
    // For example, for folder "/tmp/d" this gives "/tmp/d/%1.xml", which SubscriberFile::fileName
    // fills with each subscriber's id.
    const QString pattern = QDir(folder).filePath(QStringLiteral("%1.xml"));
    for (const FreeSwitchNetwork::Subscriber &s : net.subscribers()) {
        SubscriberProfile profile;
        profile.userId = s.id;
        profile.groups = s.groups;
        profile.type = SubscriberFile::typeOfRole(s.role);
        profile.displayName = s.name;
        // Each subscriber gets a password of its own, for example "Sample-201".
        profile.password = QStringLiteral("Sample-") + s.id;
        for (const Operator &o : operators) {
            if (s.id == QLatin1String(o.id))
                profile.operators << qMakePair(QString::fromUtf8(o.name), QString::fromUtf8(o.telephone));
        }
        QFile file(SubscriberFile::fileName(pattern, s.id));
        // Truncate replaces any earlier file of the same name. The first file that fails stops the
        // loop: the files already written stay, and the folder is not handed to the network.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(SubscriberFile::compose(profile).toUtf8()) < 0 || !file.flush()) {
            *error = file.fileName() + QStringLiteral(": ") + file.errorString();
            return false;
        }
    }
    // Reached only when every file has been written.
    net.setDirectoryFolder(folder);
    return true;
}

void SampleNetwork::setTalkInterval(int ms)
{
    // start() on a running timer restarts it with the new interval. Zero or a negative value stops
    // the turns.
    if (ms > 0)
        talkTimer.start(ms);
    else
        talkTimer.stop();
}

// Each call reads these when placed() schedules it, so calls already scheduled keep their old
// pauses.
void SampleNetwork::setCallTimes(int ring, int answer, int late, int unanswered)
{
    ringAfter = ring;
    answerAfter = answer;
    lateAfter = late;
    noAnswerAfter = unanswered;
}

// Each placed call gets its outcome from whom it reaches. With the default times: 102
// (unregistered) fails with USER_NOT_REGISTERED after 300 ms, and 100 is answered after 300 ms.
// 207 fails with USER_BUSY at 1000 ms. 203 rings at 1000 ms and is answered at 10000 ms. 204 rings
// at 1000 ms and fails with NO_ANSWER at 20000 ms.
void SampleNetwork::placed(const QString &callUuid)
{
    // The number stays empty if the call is no longer pending. An empty number matches no
    // subscriber and ends as not registered.
    QString number;
    for (const FreeSwitchNetwork::Call &call : net.pendingCalls())
        if (call.callUuid == callUuid)
            number = call.number;
    // A number with a colon, such as "pstn:5550123", is outside the directory. It starts out
    // registered because no subscriber matches it.
    const bool external = number.contains(QLatin1Char(':'));
    bool registered = external;
    for (const FreeSwitchNetwork::Subscriber &s : net.subscribers())
        if (s.id == number)
            registered = s.registered;

    // Passing this as the context means scheduled actions are dropped if this object is destroyed
    // before they fire.
    const auto later = [this](int ms, auto action) { QTimer::singleShot(ms, this, action); };
    if (!registered) {
        // Not known or not registered: the server gives up at once.
        later(300, [this, callUuid] { net.fail(callUuid, QStringLiteral("USER_NOT_REGISTERED")); });
        return;
    }
    // Numbers with no entry, the external ones among them, answer normally.
    const Reach how = reach.value(number, Reach::Answers);
    if (how == Reach::Immediately) {
        later(300, [this, callUuid] { answer(callUuid); });
        return;
    }
    if (how == Reach::Busy) {
        later(ringAfter, [this, callUuid] { net.fail(callUuid, QStringLiteral("USER_BUSY")); });
        return;
    }
    // A device rings; telephone-network numbers have no dial-plan notice of it.
    if (!external)
        later(ringAfter, [this, number] { net.ringing(number); });
    if (how == Reach::NoAnswer)
        later(noAnswerAfter, [this, callUuid] { net.fail(callUuid, QStringLiteral("NO_ANSWER")); });
    else
        later(how == Reach::AnswersLate ? lateAfter : answerAfter, [this, callUuid] { answer(callUuid); });
}

void SampleNetwork::answer(const QString &callUuid)
{
    // The first member to join a conference creates it.
    for (const FreeSwitchNetwork::Call &call : net.pendingCalls()) {
        if (call.callUuid == callUuid && !hasConference(call.conference))
            net.createConference(call.conference);
    }
    net.answer(callUuid);
}

bool SampleNetwork::hasConference(const QString &name)
{
    for (const FreeSwitchNetwork::Conference &c : net.conferences())
        if (c.name == name)
            return true;
    return false;
}

void SampleNetwork::nextTalker()
{
    // One member talks at a time, in turn through the conferences' members that may speak; the
    // dispatcher is the one at the console.
    QList<QPair<QString, QString>> speakers;
    // The speaker list is rebuilt on every tick, so members who joined, left or changed whether
    // they may speak are taken into account.
    for (const FreeSwitchNetwork::Conference &c : net.conferences())
        for (const FreeSwitchNetwork::Member &m : c.members)
            if (m.canSpeak && m.number != dispatcherId())
                speakers.append({c.name, m.id});
    // The stop is only sent while the talker's conference still exists.
    if (!talkingMember.isEmpty() && hasConference(talkingConference))
        net.memberAction(talkingConference, talkingMember, QStringLiteral("stop-talking"));
    // Cleared before the empty check, so that when nobody may speak, nobody is recorded as
    // talking.
    talkingMember.clear();
    if (speakers.isEmpty())
        return;
    // turn only ever grows, and the modulo wraps it over the current list. With 6 speakers, for
    // example, the seventh tick (turn 6) picks index 0 again. When the list changes length, the
    // rotation moves to a different position.
    const auto &next = speakers.at(turn++ % speakers.size());
    talkingConference = next.first;
    talkingMember = next.second;
    net.memberAction(talkingConference, talkingMember, QStringLiteral("start-talking"));
}
