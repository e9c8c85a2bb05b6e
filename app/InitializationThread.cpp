// SPDX-License-Identifier: GPL-3.0-or-later
#include "InitializationThread.h"

#include "DispatcherDatabase.h"
#include "EventSocketClient.h"
#include "Globals.h"
#include "Logger.h"
#include "SipAgent.h"
#include "XMLConfig.h"

#include <QDebug>

#include <mysql.h>

#include <atomic>
#include <memory>

namespace {

// Atomic, so setSipAgent on one thread and sipAgent on the sign-in thread never race. Null stands
// for the static sipUA.
std::atomic<SipAgent *> currentSipAgent{nullptr};

// Closes the connection handle however the database step ends.
struct MysqlCloser
{
    // These deleters let unique_ptr close the connection and free the result on every return path
    // of readEslPassword, errors included. unique_ptr does not call a deleter for a null pointer.
    void operator()(MYSQL *handle) const { mysql_close(handle); }
};
struct ResultFreer
{
    void operator()(MYSQL_RES *result) const { mysql_free_result(result); }
};

} // namespace

InitializationThread::InitializationThread(QObject *parent) : QThread(parent) {}

// The member serverHost hides the global of the same name, so the global is not changed here.
// run() copies the member into config.LoginHost only after the database step succeeds.
void InitializationThread::setConnectionData(const QString &user, const QString &host, const QString &pwd,
                                             const QString &addr)
{
    userName = user;
    serverHost = host;
    password = pwd;
    address = addr;
}

SipAgent *InitializationThread::sipAgent()
{
    SipAgent *agent = currentSipAgent.load();
    return agent ? agent : &sipUA;
}

void InitializationThread::setSipAgent(SipAgent *agent)
{
    currentSipAgent.store(agent);
}

// The stored connection data is cleared before the chosen signal is emitted.
// ErrorReportForPassword is used for a refused sign-in or a missing password, and ErrorReport for
// every other failure.
void InitializationThread::fail(void (InitializationThread::*signal)(QString), const QString &text)
{
    config.ClearConnectionData();
    emit(this->*signal)(text);
}

bool InitializationThread::readEslPassword(QString &eslPassword)
{
    std::unique_ptr<MYSQL, MysqlCloser> db(mysql_init(nullptr));
    if (!db) {
        fail(&InitializationThread::ErrorReport,
             QStringLiteral("Ошибка соединения с БД, невозможно инициализировать MySQL"));
        return false;
    }
    // A failed sign-in is reported as a password error, with the client library's text appended.
    if (!DispatcherDatabase::connect(db.get(), serverHost, userName, password)) {
        fail(&InitializationThread::ErrorReportForPassword,
             QStringLiteral("Ошибка соединения с БД, ") + QString::fromUtf8(mysql_error(db.get())));
        return false;
    }
    if (mysql_query(db.get(), "SELECT value FROM options WHERE name = 'event-socket-pwd'") != 0) {
        fail(&InitializationThread::ErrorReport,
             QStringLiteral("Ошибка запроса SQL, ") + QString::fromUtf8(mysql_error(db.get())));
        return false;
    }
    std::unique_ptr<MYSQL_RES, ResultFreer> result(mysql_store_result(db.get()));
    if (!result) {
        fail(&InitializationThread::ErrorReport,
             QStringLiteral("Ошибка запроса SQL, ") + QString::fromUtf8(mysql_error(db.get())));
        return false;
    }
    MYSQL_ROW row = mysql_fetch_row(result.get());
    // No row, or a NULL value, means the options table has no event-socket password. This is
    // reported as a password error.
    if (!row || !row[0]) {
        fail(&InitializationThread::ErrorReportForPassword,
             QStringLiteral("Не удалось получить пароль для FreeSwitch-сервера"));
        return false;
    }
    const unsigned long *lengths = mysql_fetch_lengths(result.get());
    // The column length keeps any embedded NUL from cutting the value short. A length of -1 makes
    // fromUtf8 read up to the terminating NUL.
    eslPassword = QString::fromUtf8(row[0], lengths ? int(lengths[0]) : -1);
    return true;
}

bool InitializationThread::startSip()
{
    SipAgent *agent = sipAgent();
    try {
        // The SIP agent serialises its own calls, so this thread needs no registration with it.
        if (!agent->isInitialized() && !config.ExternalUA && !agent->init()) {
            QString text = QStringLiteral("Не удалось инициализировать подсистему SIP:");
            if (!agent->initError.isEmpty())
                text += QString::fromUtf8(agent->initError);
            fail(&InitializationThread::ErrorReport, text);
            return false;
        }
    } catch (...) {
        // After an exception the agent is destroyed, so the next attempt finds it uninitialized
        // and calls init() again.
        agent->destroy();
        fail(&InitializationThread::ErrorReport,
             QStringLiteral("Не удалось инициализировать подсистему SIP:"));
        return false;
    }
    return true;
}

void InitializationThread::run()
{
    QString eslPassword;
    // Catching here keeps an exception from the database step from leaving run(), where nothing
    // would catch it.
    try {
        if (!readEslPassword(eslPassword))
            return;
    } catch (...) {
        emit ErrorReport(QStringLiteral("Ошибка соединения с базой данных"));
        return;
    }
    emit ProgressReport(QStringLiteral("Подключение к базе данных прошло успешно"));

    // The connection data reaches config only after the database accepted the credentials, so
    // config holds the set that worked.
    config.LoginUri = address;
    config.LoginUser = userName;
    config.LoginHost = serverHost;
    config.LoginPassword = password;
    config.EslPassword = eslPassword;

    emit ProgressReport(QStringLiteral("Выполняется подключение к FreeSwitch серверу через ESL"));
    // Only passes the request on to the client's own thread; its outcome is the client's business.
    if (esl)
        esl->connectToServer(serverHost, 8021, eslPassword);
    else
        qWarning() << "InitializationThread::run(): no event-socket client to connect";

    emit ProgressReport(QStringLiteral("Загружается конфигурация"));
    emit ProgressReport(QStringLiteral("Выполняется инициализация подсистемы SIP"));
    if (!startSip())
        return;

    const QString sipReady = QStringLiteral("Подсистема SIP успешно инициализированна");
    emit ProgressReport(sipReady);
    mainLog.info(sipReady);

    // Done follows the last progress message after a 500 ms pause, and the thread then ends.
    QThread::msleep(500);
    emit Done();
}
