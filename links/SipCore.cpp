// SPDX-License-Identifier: GPL-3.0-or-later
#include "SipCore.h"

#include "AddressWatch.h"
#include "Globals.h"
#include "Logger.h"
#include "SipAgent.h"
#include "SoundTestPlayer.h"

#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QThread>
#include <QTimer>
#include <QtDebug>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <linphone/core.h>
#include <linphone/factory.h>
#include <linphone/logging.h>
#include <mediastreamer2/mediastream.h>
#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/mssndcard.h>
#include <mediastreamer2/msticker.h>
#pragma GCC diagnostic pop

// Exported by liblinphone (it backs the C++ wrapper) but left out of its C headers.
extern "C" MediaStream *linphone_call_get_stream(LinphoneCall *call, LinphoneStreamType type);
// Exported likewise: listens again on the configured transports and bind address, and registers the
// accounts again from there at the next iteration.
extern "C" int _linphone_core_apply_transports(LinphoneCore *lc);

#include <atomic>
#include <cmath>
#include <functional>

namespace {

std::atomic<bool> logForwarding{false};

// liblinphone's log levels onto the debug log's: errors, warnings, messages as INFO, the rest DEBUG.
void writeStackLog(LinphoneLoggingService *, const char *, LinphoneLogLevel level, const char *message)
{
    if (!logForwarding.load() || !message)
        return;
    QString text = QString::fromLocal8Bit(message);
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    int to = Logger::DEBUG;
    switch (level) {
    case LinphoneLogLevelFatal:
    case LinphoneLogLevelError:
        to = Logger::ERROR;
        break;
    case LinphoneLogLevelWarning:
        to = Logger::WARNING;
        break;
    case LinphoneLogLevelMessage:
        to = Logger::INFO;
        break;
    default:
        break;
    }
    debugLog.write(to, text);
}

// The logging service is process-wide: install the writer once.
void installLogWriter()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    LinphoneLoggingService *service = linphone_logging_service_get();
    LinphoneLoggingServiceCbs *cbs = linphone_factory_create_logging_service_cbs(linphone_factory_get());
    linphone_logging_service_cbs_set_log_message_written(cbs, writeStackLog);
    linphone_logging_service_add_callbacks(service, cbs);
    linphone_logging_service_cbs_unref(cbs);
    linphone_logging_service_set_log_level_mask(service, LinphoneLogLevelMessage | LinphoneLogLevelWarning |
                                                             LinphoneLogLevelError | LinphoneLogLevelFatal);
}

// mediastreamer applies a gain as the amplitude factor 10^(dB/10); 0 % becomes silence.
float percentToDb(int percent)
{
    if (percent <= 0)
        return -1000.0f;
    return float(10.0 * std::log10(percent / 100.0));
}

AudioStream *audioStreamOf(LinphoneCall *call)
{
    return reinterpret_cast<AudioStream *>(linphone_call_get_stream(call, LinphoneStreamTypeAudio));
}

MSSndCard *cardNamed(LinphoneCore *lc, const QByteArray &name, unsigned capability)
{
    MSSndCardManager *manager = ms_factory_get_snd_card_manager(linphone_core_get_ms_factory(lc));
    for (const bctbx_list_t *it = ms_snd_card_manager_get_list(manager); it; it = it->next) {
        auto *card = static_cast<MSSndCard *>(it->data);
        if ((card->capabilities & capability) && name == ms_snd_card_get_name(card))
            return card;
    }
    return nullptr;
}

// Moves a running call's playback (or capture) to another card. The stack cannot switch a
// PulseAudio stream in place, and its own way (an update of the call) would send the server a
// re-INVITE: instead the sound filter at the end (or start) of the call's graph is swapped while
// the graph is off its ticker.
bool moveStream(AudioStream *st, MSSndCard *card, bool output)
{
    MSTicker *ticker = st ? st->ms.sessions.ticker : nullptr;
    MSFilter *old = st ? (output ? st->soundwrite : st->soundread) : nullptr;
    if (!ticker || !old || !card)
        return false;
    MSQueue *queue = output ? old->inputs[0] : old->outputs[0];
    if (!queue)
        return false;
    const MSCPoint peer = output ? queue->prev : queue->next;
    int rate = 8000;
    int channels = 1;
    ms_filter_call_method(old, MS_FILTER_GET_SAMPLE_RATE, &rate);
    ms_filter_call_method(old, MS_FILTER_GET_NCHANNELS, &channels);
    MSFilter *fresh = output ? ms_snd_card_create_writer(card) : ms_snd_card_create_reader(card);
    if (!fresh)
        return false;
    ms_filter_call_method(fresh, MS_FILTER_SET_SAMPLE_RATE, &rate);
    ms_filter_call_method(fresh, MS_FILTER_SET_NCHANNELS, &channels);
    int freshRate = rate;
    ms_filter_call_method(fresh, MS_FILTER_GET_SAMPLE_RATE, &freshRate);
    if (freshRate != rate) {
        ms_filter_destroy(fresh);
        return false;
    }
    ms_ticker_detach(ticker, old);
    if (output) {
        ms_filter_unlink(peer.filter, peer.pin, old, 0);
        ms_filter_link(peer.filter, peer.pin, fresh, 0);
        st->soundwrite = fresh;
    } else {
        ms_filter_unlink(old, 0, peer.filter, peer.pin);
        ms_filter_link(fresh, 0, peer.filter, peer.pin);
        st->soundread = fresh;
    }
    ms_filter_destroy(old);
    ms_ticker_attach(ticker, fresh);
    return true;
}

SipCore *coreOf(LinphoneCore *lc)
{
    LinphoneCoreCbs *cbs = linphone_core_get_current_callbacks(lc);
    return cbs ? static_cast<SipCore *>(linphone_core_cbs_get_user_data(cbs)) : nullptr;
}

void registrationCallback(LinphoneCore *lc, LinphoneAccount *account, LinphoneRegistrationState state,
                          const char *)
{
    if (SipCore *core = coreOf(lc))
        core->registrationStateChanged(account, state);
}

void callCallback(LinphoneCore *lc, LinphoneCall *call, LinphoneCallState state, const char *)
{
    if (SipCore *core = coreOf(lc))
        core->callStateChanged(call, state);
}

// Settings that keep the stack quiet and stateless: no databases or files under the home
// directory, no video, no ringing, and up to four calls from the server at once (a fifth is
// answered busy). The stack's own network watch is off: it takes the network for down when the
// machine has no route to a public Internet address, which a closed dispatch network lacks, and
// then drops the registration five seconds after the start and registers no more.
const char *const kCoreConfig = "[storage]\n"
                                "uri=null\n"
                                "call_logs_db_uri=null\n"
                                "zrtp_secrets_db_uri=null\n"
                                "friends_db_uri=null\n"
                                "[misc]\n"
                                "auto_iterate=0\n"
                                "max_calls=4\n"
                                "[sip]\n"
                                "reject_duplicated_calls=0\n"
                                "ping_with_options=0\n"
                                "auto_net_state_mon=0\n"
                                "[sound]\n"
                                "echocancellation=0\n"
                                "[video]\n"
                                "capture=0\n"
                                "display=0\n";

// "host:port" without the port (an IPv6 literal keeps its brackets off).
QByteArray hostWithoutPort(const QByteArray &host)
{
    if (host.startsWith('['))
        return host.mid(1, host.indexOf(']') - 1);
    return host.count(':') == 1 ? host.left(host.indexOf(':')) : host;
}

// Hands each device that can play (or record) to pick until it returns true; that device comes back
// with a reference the caller drops, or null.
LinphoneAudioDevice *firstDevice(LinphoneCore *lc, bool output,
                                 const std::function<bool(LinphoneAudioDevice *)> &pick)
{
    if (!lc)
        return nullptr;
    const LinphoneAudioDeviceCapabilities need =
        output ? LinphoneAudioDeviceCapabilityPlay : LinphoneAudioDeviceCapabilityRecord;
    LinphoneAudioDevice *found = nullptr;
    bctbx_list_t *devices = linphone_core_get_extended_audio_devices(lc);
    for (bctbx_list_t *it = devices; it; it = it->next) {
        auto *d = static_cast<LinphoneAudioDevice *>(it->data);
        if (linphone_audio_device_has_capability(d, need) && pick(d)) {
            found = linphone_audio_device_ref(d);
            break;
        }
    }
    bctbx_list_free_with_data(devices, reinterpret_cast<bctbx_list_free_func>(linphone_audio_device_unref));
    return found;
}

// UDP and TCP on the given ports (or the stack's RANDOM / DISABLED), no TLS or DTLS.
void setTransports(LinphoneCore *lc, int udp, int tcp)
{
    LinphoneTransports *transports = linphone_factory_create_transports(linphone_factory_get());
    linphone_transports_set_udp_port(transports, udp);
    linphone_transports_set_tcp_port(transports, tcp);
    linphone_transports_set_tls_port(transports, LC_SIP_TRANSPORT_DISABLED);
    linphone_transports_set_dtls_port(transports, LC_SIP_TRANSPORT_DISABLED);
    linphone_core_set_transports(lc, transports);
    linphone_transports_unref(transports);
}

} // namespace

SipCore::SipCore() = default;

SipCore::~SipCore()
{
    stop();
}

void SipCore::setLogForwarding(bool on)
{
    logForwarding.store(on);
}

bool SipCore::start(const SipStartOptions &options, QByteArray &error)
{
    installLogWriter();
    LinphoneFactory *factory = linphone_factory_get();
    LinphoneConfig *config = linphone_factory_create_config_from_string(factory, kCoreConfig);
    if (!options.bindAddress.isEmpty())
        linphone_config_set_string(config, "sip", "bind_address", options.bindAddress.constData());
    lc = linphone_factory_create_core_with_config_3(factory, config, nullptr);
    linphone_config_unref(config);
    if (!lc) {
        error = "Cannot create PJSIP: liblinphone could not create its core";
        return false;
    }
    cbs = linphone_factory_create_core_cbs(factory);
    linphone_core_cbs_set_user_data(cbs, this);
    linphone_core_cbs_set_account_registration_state_changed(cbs, registrationCallback);
    linphone_core_cbs_set_call_state_changed(cbs, callCallback);
    linphone_core_add_callbacks(lc, cbs);
    linphone_core_set_auto_iterate_enabled(lc, FALSE);
    linphone_core_set_ring(lc, nullptr);
    linphone_core_set_ringback(lc, nullptr);
    linphone_core_set_remote_ringback_tone(lc, nullptr);
    for (int reason = LinphoneReasonNone; reason <= LinphoneReasonSessionIntervalTooSmall; ++reason)
        linphone_core_set_call_error_tone(lc, LinphoneReason(reason), "");
    for (int tone = LinphoneToneUndefined; tone <= LinphoneToneCallEnd; ++tone)
        linphone_core_set_tone(lc, LinphoneToneID(tone), "");
    linphone_core_enable_echo_cancellation(lc, FALSE);
    // Every call keeps its own streams on the devices (the sound server mixes them): answering one
    // call never puts another on hold.
    linphone_core_set_media_resource_mode(lc, LinphoneSharedMediaResources);

    setTransports(lc, options.sipPort == 0 ? LC_SIP_TRANSPORT_RANDOM : options.sipPort,
                  options.sipPort == 0 ? LC_SIP_TRANSPORT_DISABLED : options.sipPort);

    if (linphone_core_start(lc) != 0) {
        error = "Error creating PJSUA instance: liblinphone could not start its core";
        stop();
        return false;
    }
    // With its own network watch off, the stack waits to be told that there is a network.
    linphone_core_set_network_reachable(lc, TRUE);

    LinphoneTransports *used = linphone_core_get_transports_used(lc);
    const int udp = linphone_transports_get_udp_port(used);
    int tcp = linphone_transports_get_tcp_port(used);
    linphone_transports_unref(used);
    if (udp > 0 && options.sipPort == 0) {
        // TCP listens on the number the system chose for UDP.
        setTransports(lc, udp, udp);
        used = linphone_core_get_transports_used(lc);
        tcp = linphone_transports_get_tcp_port(used);
        linphone_transports_unref(used);
        if (tcp <= 0)
            qWarning().noquote() << "CPJSIPSUA::init(): no TCP listener on port" << udp;
    }
    // Nothing would listen for the server's calls: never report that as a success.
    const char *missing = udp <= 0 ? "UDP" : (options.sipPort != 0 && tcp <= 0) ? "TCP" : nullptr;
    if (missing) {
        error = "Error creating SIP " + QByteArray(missing) + " listener: cannot listen on port " +
                QByteArray::number(options.sipPort) +
                (options.bindAddress.isEmpty() ? QByteArray() : " at " + options.bindAddress);
        stop();
        return false;
    }
    listeningPort = udp;
    bindFollowsRoute = options.bindFollowsRoute;
    rememberServer(options.serverHost);
    // The route is looked up again at every change of the machine's addresses: with a numeric
    // address, so that no name lookup holds the stack's thread while the network is changing.
    for (const QString &a : qAsConst(serverAddresses))
        if (QHostAddress(a).protocol() == QAbstractSocket::IPv4Protocol)
            routeTarget = a;
    addresses.listen = options.bindAddress;
    addresses.source =
        options.bindAddress.isEmpty() ? SipAgent::localAddressFor(routeTarget) : options.bindAddress;
    applyLevels();

    iterateTimer = new QTimer(this);
    iterateTimer->setInterval(20);
    connect(iterateTimer, &QTimer::timeout, this, [this] {
        if (lc)
            linphone_core_iterate(lc);
    });
    iterateTimer->start();

    // With the stack's own network watch off, the agent registers again by itself when the machine's
    // addresses change (a new DHCP lease, a cable moved to another network).
    addressWatch = new AddressWatch(1500, this);
    connect(addressWatch, &AddressWatch::changed, this, [this](const QString &what) {
        followAddresses(QStringLiteral("the machine's addresses changed (%1)").arg(what));
    });
    QString watchError;
    if (!addressWatch->start(&watchError))
        qWarning().noquote() << "CPJSIPSUA: cannot watch the machine's addresses:" << watchError;
    return true;
}

void SipCore::stop()
{
    stopSoundTest();
    delete addressWatch;
    addressWatch = nullptr;
    delete iterateTimer;
    iterateTimer = nullptr;
    if (lc) {
        // End the calls first, giving each a proper BYE before the core goes.
        if (linphone_core_get_calls_nb(lc) > 0) {
            linphone_core_terminate_all_calls(lc);
            for (int i = 0; i < 100 && linphone_core_get_calls_nb(lc) > 0; ++i) {
                linphone_core_iterate(lc);
                QThread::msleep(10);
            }
        }
        // Stopping unregisters; it iterates by itself meanwhile.
        linphone_core_stop(lc);
        linphone_core_remove_callbacks(lc, cbs);
        linphone_core_unref(lc);
        lc = nullptr;
    }
    if (cbs) {
        linphone_core_cbs_unref(cbs);
        cbs = nullptr;
    }
    account = nullptr;
    serverAddresses.clear();
    selectedOutput.clear();
    selectedInput.clear();
    addresses = SipAddresses();
    bindFollowsRoute = false;
    reviewAfterCalls = false;
    routeTarget.clear();
    listeningPort = 0;
    sipCallSlot.store(-1);
}

AddressChangeReaction SipCore::reactionTo(const SipAddresses &now, const SipAddresses &wanted,
                                          bool sourcePresent, bool callsOn)
{
    if (now != wanted && (!callsOn || !sourcePresent))
        return AddressChangeReaction::Listen;
    return sourcePresent ? AddressChangeReaction::Register : AddressChangeReaction::Nothing;
}

void SipCore::followAddresses(const QString &why, bool afterCalls)
{
    if (!lc)
        return;
    // Listening on all addresses, the stack keeps writing the address it first sent from into its
    // registrations: a new route to the server needs new listeners as much as a new bind address does.
    const QByteArray routed = SipAgent::localAddressFor(routeTarget);
    SipAddresses wanted;
    wanted.listen = bindFollowsRoute ? routed : addresses.listen;
    wanted.source = wanted.listen.isEmpty() ? routed : wanted.listen;
    // An address that is not a numeric one is not judged: the stack was given it as it is.
    const QHostAddress source(QString::fromLatin1(addresses.source));
    const bool present = source.isNull() || QNetworkInterface::allAddresses().contains(source);
    const AddressChangeReaction reaction =
        reactionTo(addresses, wanted, present, linphone_core_get_calls_nb(lc) > 0);
    reviewAfterCalls = reaction != AddressChangeReaction::Listen && addresses != wanted;
    if (afterCalls && reaction != AddressChangeReaction::Listen)
        return;
    const auto named = [](const QByteArray &a) {
        return a.isEmpty() ? QStringLiteral("all addresses") : QString::fromLatin1(a);
    };
    const QString head = QStringLiteral("CPJSIPSUA: %1:").arg(why);
    switch (reaction) {
    case AddressChangeReaction::Nothing:
        qWarning().noquote() << head << "the agent's address" << named(addresses.source)
                             << "is gone, nothing to register from";
        return;
    case AddressChangeReaction::Register:
        if (reviewAfterCalls)
            qInfo().noquote() << head << "registering again (a call keeps the agent on"
                              << named(addresses.source) << "until it ends)";
        else
            qInfo().noquote() << head << "registering again";
        // A refresh of the registration: calls under way go on untouched.
        if (account)
            linphone_account_refresh_register(account);
        return;
    case AddressChangeReaction::Listen:
        qInfo().noquote() << head << "listening again on" << named(wanted.listen) + QLatin1Char(',')
                          << "registering from"
                          << (wanted.source.isEmpty() ? QStringLiteral("the address the system picks")
                                                      : QString::fromLatin1(wanted.source));
        if (!listenOn(wanted))
            qCritical().noquote() << "CPJSIPSUA: cannot listen on port" << listeningPort << "at"
                                  << named(wanted.listen);
        return;
    }
}

bool SipCore::listenOn(const SipAddresses &wanted)
{
    LinphoneConfig *config = linphone_core_get_config(lc);
    if (wanted.listen.isEmpty())
        linphone_config_clean_entry(config, "sip", "bind_address");
    else
        linphone_config_set_string(config, "sip", "bind_address", wanted.listen.constData());
    // New listeners (and with them new connections to the server); the account registers again
    // from them at the next iteration.
    _linphone_core_apply_transports(lc);
    LinphoneTransports *used = linphone_core_get_transports_used(lc);
    const int udp = linphone_transports_get_udp_port(used);
    linphone_transports_unref(used);
    if (udp != listeningPort)
        return false; // the next change tries again
    addresses = wanted;
    return true;
}

void SipCore::rememberServer(const QString &host)
{
    if (host.isEmpty())
        return;
    QHostAddress direct;
    if (direct.setAddress(host)) {
        serverAddresses.insert(direct.toString());
        return;
    }
    const QHostInfo info = QHostInfo::fromName(host);
    for (const QHostAddress &a : info.addresses())
        serverAddresses.insert(a.toString());
}

bool SipCore::addAccount(const QByteArray &user, const QByteArray &host, const QByteArray &password,
                         int expires, int mediaPort, QByteArray &status)
{
    if (!lc)
        return false;
    if (account) {
        linphone_core_remove_account(lc, account);
        account = nullptr;
    }
    linphone_core_clear_all_auth_info(lc);

    const QByteArray identity = "sip:" + user + "@" + host;
    const QByteArray registrar = "sip:" + host;
    LinphoneFactory *factory = linphone_factory_get();
    LinphoneAddress *identityAddress = linphone_factory_create_address(factory, identity.constData());
    LinphoneAddress *registrarAddress = linphone_factory_create_address(factory, registrar.constData());
    if (!identityAddress || !registrarAddress) {
        if (identityAddress)
            linphone_address_unref(identityAddress);
        if (registrarAddress)
            linphone_address_unref(registrarAddress);
        status = "Error creating PJSUA account: invalid address " + identity;
        return false;
    }
    LinphoneAccountParams *params = linphone_core_create_account_params(lc);
    linphone_account_params_set_identity_address(params, identityAddress);
    linphone_account_params_set_server_address(params, registrarAddress);
    linphone_account_params_set_register_enabled(params, TRUE);
    linphone_account_params_set_expires(params, expires);
    linphone_address_unref(identityAddress);
    linphone_address_unref(registrarAddress);

    // The server's realm is its host name: a port in the address is not part of it.
    const QByteArray realm = hostWithoutPort(host);
    LinphoneAuthInfo *auth =
        linphone_factory_create_auth_info(factory, user.constData(), nullptr, password.constData(), nullptr,
                                          realm.constData(), realm.constData());
    linphone_core_add_auth_info(lc, auth);
    linphone_auth_info_unref(auth);

    if (mediaPort > 0)
        linphone_core_set_audio_port(lc, mediaPort);

    account = linphone_core_create_account(lc, params);
    linphone_account_params_unref(params);
    if (!account || linphone_core_add_account(lc, account) != 0) {
        if (account)
            linphone_account_unref(account);
        account = nullptr;
        status = "Error creating PJSUA account: liblinphone refused the account " + identity;
        return false;
    }
    linphone_core_set_default_account(lc, account);
    linphone_account_unref(account); // the core keeps it
    rememberServer(QString::fromUtf8(realm));
    status = QByteArray(linphone_registration_state_to_string(linphone_account_get_state(account)));
    return true;
}

bool SipCore::setExpires(int seconds)
{
    if (!lc || !account || seconds <= 0)
        return false;
    LinphoneAccountParams *params = linphone_account_params_clone(linphone_account_get_params(account));
    linphone_account_params_set_expires(params, seconds);
    const int rc = linphone_account_set_params(account, params);
    linphone_account_params_unref(params);
    return rc == 0;
}

void SipCore::registrationStateChanged(LinphoneAccount *acc, int state)
{
    if (acc != account)
        return;
    if (state == LinphoneRegistrationOk) {
        emit registrationOK();
        return;
    }
    if (state != LinphoneRegistrationFailed)
        return;
    const LinphoneErrorInfo *info = linphone_account_get_error_info(acc);
    const int code = info ? linphone_error_info_get_protocol_code(info) : 0;
    const QString phrase = info ? QString::fromUtf8(linphone_error_info_get_phrase(info)) : QString();
    const LinphoneReason reason = info ? linphone_error_info_get_reason(info) : LinphoneReasonUnknown;
    // No answer at all: the stack reports that as a 503 "io error" of its own.
    if (code == 0 || (reason == LinphoneReasonIOError &&
                      phrase.compare(QLatin1String("io error"), Qt::CaseInsensitive) == 0)) {
        qCritical().noquote() << "CPJSIPSUA::on_reg_state2(): SIP registration error:"
                              << (phrase.isEmpty() ? QString::fromUtf8(linphone_reason_to_string(reason))
                                                   : phrase);
        return;
    }
    if (code >= 400 && code <= 499) {
        const QString text = QStringLiteral("%1 %2").arg(code).arg(phrase);
        qCritical().noquote() << "CPJSIPSUA::on_reg_state2(): SIP registration failed:" << text;
        emit registrationError(text);
    }
}

// The source address of the request: the "received" parameter that the stack adds to the top
// Via, or the Via host when the peer sent from the address it wrote.
static QString sourceAddress(LinphoneCall *call)
{
    const LinphoneCallParams *remote = linphone_call_get_remote_params(call);
    const char *via = remote ? linphone_call_params_get_custom_header(remote, "Via") : nullptr;
    if (!via)
        return QString();
    const QString text = QString::fromUtf8(via).section(QLatin1Char(','), 0, 0);
    const int received = text.indexOf(QLatin1String(";received="), 0, Qt::CaseInsensitive);
    if (received >= 0)
        return text.mid(received + 10).section(QLatin1Char(';'), 0, 0).trimmed();
    // "SIP/2.0/UDP host:port;params"
    QString hostPort =
        text.section(QLatin1Char(' '), 1, 1, QString::SectionSkipEmpty).section(QLatin1Char(';'), 0, 0);
    return hostPort.section(QLatin1Char(':'), 0, 0);
}

bool SipCore::fromServer(LinphoneCall *call) const
{
    const QString source = sourceAddress(call);
    if (source.isEmpty())
        return false;
    QHostAddress address(source);
    return serverAddresses.contains(address.isNull() ? source : address.toString());
}

void SipCore::callStateChanged(LinphoneCall *call, int state)
{
    switch (state) {
    case LinphoneCallStateIncomingReceived: {
        const QString source = sourceAddress(call);
        if (!fromServer(call)) {
            // In the main log too: a server whose SIP address is not its sign-in address shows at once.
            const QString text = QStringLiteral("CPJSIPSUA: refused a call from %1 (not the server)")
                                     .arg(source.isEmpty() ? QStringLiteral("?") : source);
            qWarning().noquote() << text;
            mainLog.warning(text);
            linphone_call_decline(call, LinphoneReasonForbidden);
            return;
        }
        LinphoneCallParams *params = linphone_core_create_call_params(lc, call);
        linphone_call_params_enable_video(params, FALSE);
        linphone_call_accept_with_params(call, params);
        linphone_call_params_unref(params);
        return;
    }
    case LinphoneCallStateStreamsRunning:
        sipCallSlot.store(++callSerial);
        return;
    case LinphoneCallStateEnd:
    case LinphoneCallStateError:
    case LinphoneCallStateReleased:
        if (activeCallCount() == 0)
            sipCallSlot.store(-1);
        // A move of the listeners that a call held back is made once the stack is done with the last.
        if (state == LinphoneCallStateReleased && reviewAfterCalls)
            QTimer::singleShot(0, this, [this] {
                if (lc && linphone_core_get_calls_nb(lc) == 0 && reviewAfterCalls)
                    followAddresses(QStringLiteral("the last call has ended"), true);
            });
        return;
    default:
        return;
    }
}

QVector<LinphoneCall *> SipCore::calls() const
{
    // A snapshot: acting on a call may change the stack's own list.
    QVector<LinphoneCall *> all;
    for (const bctbx_list_t *it = linphone_core_get_calls(lc); it; it = it->next)
        all << linphone_call_ref(static_cast<LinphoneCall *>(it->data));
    return all;
}

int SipCore::activeCallCount() const
{
    if (!lc)
        return 0;
    int n = 0;
    for (const bctbx_list_t *it = linphone_core_get_calls(lc); it; it = it->next) {
        const LinphoneCallState s = linphone_call_get_state(static_cast<LinphoneCall *>(it->data));
        if (s == LinphoneCallStateStreamsRunning || s == LinphoneCallStateConnected ||
            s == LinphoneCallStateUpdatedByRemote || s == LinphoneCallStateUpdating)
            ++n;
    }
    return n;
}

LinphoneAudioDevice *SipCore::findDevice(bool output, const QByteArray &name) const
{
    return firstDevice(
        lc, output, [&](LinphoneAudioDevice *d) { return name == linphone_audio_device_get_device_name(d); });
}

QList<QByteArray> SipCore::deviceNames(bool output) const
{
    QList<QByteArray> names;
    firstDevice(lc, output, [&](LinphoneAudioDevice *d) {
        names << QByteArray(linphone_audio_device_get_device_name(d));
        return false;
    });
    return names;
}

QByteArray SipCore::defaultDeviceName(bool output) const
{
    if (!lc)
        return QByteArray();
    MSSndCardManager *manager = ms_factory_get_snd_card_manager(linphone_core_get_ms_factory(lc));
    MSSndCard *card = output ? ms_snd_card_manager_get_default_playback_card(manager)
                             : ms_snd_card_manager_get_default_capture_card(manager);
    return card ? QByteArray(ms_snd_card_get_name(card)) : QByteArray();
}

bool SipCore::selectDevice(bool output, const QByteArray &name)
{
    if (!lc)
        return false;
    QByteArray &selected = output ? selectedOutput : selectedInput;
    const QByteArray systemDefault = defaultDeviceName(output);
    QByteArray wanted = name;
    if (name.isEmpty()) {
        const QByteArray current = selected.isEmpty() ? systemDefault : selected;
        if (current == systemDefault)
            return false;
        wanted = systemDefault;
    }
    LinphoneAudioDevice *device = findDevice(output, wanted);
    if (!device)
        return false;
    selected = name;
    // Later calls start on the device; running calls (and the mix of several) move to it now.
    if (output)
        linphone_core_set_default_output_audio_device(lc, device);
    else
        linphone_core_set_default_input_audio_device(lc, device);
    for (LinphoneCall *call : calls()) {
        routeCall(call, output);
        linphone_call_unref(call);
    }
    linphone_audio_device_unref(device);
    return true;
}

void SipCore::routeCall(LinphoneCall *call, bool output)
{
    AudioStream *st = audioStreamOf(call);
    if (!st || linphone_call_get_state(call) != LinphoneCallStateStreamsRunning)
        return; // not running yet: it starts on the core's default devices
    const QByteArray &selected = output ? selectedOutput : selectedInput;
    const QByteArray name = selected.isEmpty() ? defaultDeviceName(output) : selected;
    if (!moveStream(st, cardNamed(lc, name, output ? MS_SND_CARD_CAP_PLAYBACK : MS_SND_CARD_CAP_CAPTURE),
                    output))
        qWarning().noquote() << "CPJSIPSUA: could not move a running call to the device" << name;
}

void SipCore::applyLevels()
{
    if (!lc)
        return;
    const float playback = percentToDb(sipOutputLevel.load());
    const float mic = percentToDb(sipInputLevel.load());
    // The core's values serve the calls to come; the running ones are set one by one, since the
    // core itself only reaches its "current" call.
    linphone_core_set_playback_gain_db(lc, playback);
    linphone_core_set_mic_gain_db(lc, mic);
    for (LinphoneCall *call : calls()) {
        if (AudioStream *st = linphone_call_get_state(call) == LinphoneCallStateStreamsRunning
                                  ? audioStreamOf(call)
                                  : nullptr) {
            audio_stream_set_spk_gain_db(st, playback);
            audio_stream_set_mic_gain_db(st, mic);
        }
        linphone_call_unref(call);
    }
}

void SipCore::startSoundTest(const QByteArray &deviceName)
{
    if (!lc)
        return;
    stopSoundTest();
    QFile file(QStringLiteral(":/Data/toy-mono.raw"));
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical().noquote()
            << "CPJSIPSUA::startSoundTest(): cannot create file media port from the WAV file:"
            << file.errorString();
        return;
    }
    MSSndCard *card = cardNamed(lc, deviceName, MS_SND_CARD_CAP_PLAYBACK);
    if (!card) {
        qCritical().noquote()
            << "CPJSIPSUA::startSoundTest(): cannot create sound player port: no playback device"
            << deviceName;
        return;
    }
    soundTest = new SoundTestPlayer(linphone_core_get_ms_factory(lc), file.readAll(), 44100);
    soundTest->start(card);
}

void SipCore::stopSoundTest()
{
    delete soundTest;
    soundTest = nullptr;
}
