// SPDX-License-Identifier: GPL-3.0-or-later
#include "XMLConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <sodium.h>

namespace {

// No namespace-scope QString here: the static config object is built before they would be.
const char *const fileName = "VelmarDispatcher.xml";
// The key file sits in the same directory as the configuration file (see keyFilePath), so a
// configuration opened from another path uses its own key.
const char *const keyFileName = "VelmarDispatcher.key";
// Prefix of a password protected with the per-user key; anything else is an older clear value.
const QLatin1String protectedPrefix("enc1:");
// Both the configuration file and the key file get these permissions, set on the QSaveFile before
// its content is written.
const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The stored integer is the index into this array, so order matters: UserListSortMode 2 is saved
// as "uri", and "uri" reads back as 2. Reordering changes which mode each saved word selects.
const char *const sortModes[] = {"login", "user", "uri"};
// Same index mapping for SwitchToConference: 0 is "manual" through 3 "forced"; Save writes the
// word only for indices 0 to 3.
const char *const switchModes[] = {"manual", "auto", "permanent", "forced"};

// The user's own writable configuration directory (never a system one such as /etc/xdg).
QString defaultPath()
{
    // When Qt knows no such location, the bare file name is used, which resolves against the
    // working directory.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return dir.isEmpty() ? QString::fromLatin1(fileName) : dir + QLatin1Char('/') + QLatin1String(fileName);
}

// Calls onElement for every start element inside the section the reader stands on, up to the
// section's end element. onElement returns true when it has read its element through to the end.
template <typename Handler> void walkSection(QXmlStreamReader &xml, Handler onElement)
{
    // depth counts the open elements below the section; starting at 1 means the section's own end
    // tag brings it to 0 and ends the walk.
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        xml.readNext();
        if (xml.hasError())
            return;
        if (xml.isStartElement()) {
            // An element the handler did not consume is walked into, and its end tag later
            // decrements depth. A consumed element already stands on its end tag after
            // readElementText, so depth stays. Example: LoginDialog returns false, so depth goes
            // 1→2, its end tag brings it to 1, and the end of LastStart brings it to 0.
            if (!onElement(xml.name()))
                ++depth;
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
}

// The element's text; false when it is empty (the setting then stays unchanged) or cut short.
bool readText(QXmlStreamReader &xml, QString &value)
{
    // SkipChildElements gathers only the element's own text, drops nested elements and leaves the
    // reader on this element's end tag.
    const QString text = xml.readElementText(QXmlStreamReader::SkipChildElements);
    // An empty element keeps the current value, e.g. <PhoneBookPath/> leaves PhoneBookPath as it
    // was.
    if (xml.hasError() || text.isEmpty())
        return false;
    value = text;
    return true;
}

// Only the exact text "true" gives true; "True", "1" or "yes" give false, and an empty element
// keeps the value.
void readBool(QXmlStreamReader &xml, bool &value)
{
    QString text;
    if (readText(xml, text))
        value = text == QLatin1String("true");
}

// Not a number: fallback, or the value unchanged when there is none.
void readInt(QXmlStreamReader &xml, int &value, const int *fallback)
{
    QString text;
    if (!readText(xml, text))
        return;
    bool ok = false;
    // Example with a zero fallback: "42" gives 42, "abc" gives 0, and "" leaves the value. Base 10
    // is fixed, so "0x10" counts as not a number.
    const int number = text.toInt(&ok, 10);
    if (ok)
        value = number;
    else if (fallback)
        value = *fallback;
}

// Sets value to the index of the matching word; an unknown or misspelled word leaves it unchanged.
template <size_t N> void readWord(QXmlStreamReader &xml, int &value, const char *const (&words)[N])
{
    QString text;
    if (!readText(xml, text))
        return;
    for (size_t i = 0; i < N; ++i)
        if (text == QLatin1String(words[i]))
            value = int(i);
}

// A missing attribute reads as empty text, which fails toInt, so the fallback is returned.
int intAttribute(const QXmlStreamAttributes &attributes, const char *name, int fallback)
{
    bool ok = false;
    const int number = attributes.value(QLatin1String(name)).toInt(&ok, 10);
    return ok ? number : fallback;
}

void readVolume(const QXmlStreamAttributes &attributes, const char *name, int &volume)
{
    // The current volume is the fallback, so a missing or non-numeric attribute keeps it. That
    // includes one Save left out for lying outside 0 to 100.
    volume = intAttribute(attributes, name, volume);
}

QByteArray readKey(const QString &keyPath)
{
    QFile file(keyPath);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    // Reading one byte beyond the key size tells a longer file from a correct one. Any size but
    // exactly crypto_secretbox_KEYBYTES (32) gives an empty array, which callers treat as no key.
    const QByteArray key = file.read(crypto_secretbox_KEYBYTES + 1);
    return key.size() == int(crypto_secretbox_KEYBYTES) ? key : QByteArray();
}

QByteArray createKey(const QString &keyPath)
{
    QByteArray key(crypto_secretbox_KEYBYTES, '\0');
    // libsodium's random source; protectPassword has already checked sodium_init before calling
    // here.
    randombytes_buf(key.data(), size_t(key.size()));
    QSaveFile file(keyPath);
    // Any failed step returns an empty key, and the password is then not stored. commit renames
    // the written file over keyPath only once all bytes are written.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(ownerOnly) ||
        file.write(key) != key.size() || !file.commit()) {
        qWarning("XMLConfig: cannot write the password key %s", qUtf8Printable(keyPath));
        return QByteArray();
    }
    return key;
}

// Every text goes into the file through these two: without the characters XML cannot hold.
void writeText(QXmlStreamWriter &xml, const QString &name, const QString &value)
{
    // storableText drops characters XML 1.0 cannot hold, so the reader can parse the written file
    // again.
    xml.writeTextElement(name, XMLConfig::storableText(value));
}

void writeAttribute(QXmlStreamWriter &xml, const QString &name, const QString &value)
{
    xml.writeAttribute(name, XMLConfig::storableText(value));
}

void writeInt(QXmlStreamWriter &xml, const char *name, int value)
{
    writeText(xml, QLatin1String(name), QString::number(value));
}

void writeBool(QXmlStreamWriter &xml, const char *name, bool value)
{
    writeText(xml, QLatin1String(name), value ? QStringLiteral("true") : QStringLiteral("false"));
}

void writeDevice(QXmlStreamWriter &xml, const char *element, const char *nameKey, const QString &name,
                 const char *volumeKey, int volume)
{
    xml.writeStartElement(QLatin1String(element));
    // An empty name writes no attribute; on load a missing name attribute reads as an empty
    // string.
    if (!name.isEmpty())
        writeAttribute(xml, QLatin1String(nameKey), name);
    // A volume outside 0 to 100 is left out, and readVolume then keeps the current value on load.
    if (volume >= 0 && volume <= 100)
        writeAttribute(xml, QLatin1String(volumeKey), QString::number(volume));
    xml.writeEndElement();
}

} // namespace

// The default path is the user's configuration directory; the second constructor takes any path,
// and keyFilePath follows whichever is used.
XMLConfig::XMLConfig() : path(defaultPath()) {}
XMLConfig::XMLConfig(const QString &filePath) : path(filePath) {}
XMLConfig::~XMLConfig() = default;

QString XMLConfig::keyFilePath() const
{
    // For a bare file name QFileInfo::path() is ".", so the key then also goes to the working
    // directory.
    return QFileInfo(path).path() + QLatin1Char('/') + QLatin1String(keyFileName);
}

bool XMLConfig::Load()
{
    qDebug("Loading config from %s", qUtf8Printable(path));
    QFile file(path);
    // A missing or unreadable file returns false, leaves loaded unchanged and keeps every field as
    // it was.
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;

    QXmlStreamReader xml(&file);
    // Skips the prolog, comments and DTD up to the first element; that element's name is not
    // checked.
    while (!xml.atEnd() && !xml.isStartElement())
        xml.readNext();
    if (!xml.isStartElement())
        return false;

    // Sections are found at any depth and in any order; a repeated one is read again.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.hasError())
            break;
        // Each read function leaves the reader after its section's end tag, so the loop goes on
        // with the next sibling. Unknown elements are stepped into, not skipped.
        if (!xml.isStartElement())
            continue;
        const QStringRef name = xml.name();
        if (name == QLatin1String("LastStart"))
            readLastStart(xml);
        else if (name == QLatin1String("Environment"))
            readEnvironment(xml);
        else if (name == QLatin1String("Connection"))
            readConnection(xml);
        else if (name == QLatin1String("Conference"))
            readConference(xml);
        else if (name == QLatin1String("Mixer"))
            readMixer(xml);
        else if (name == QLatin1String("Users"))
            readUsers(xml);
    }
    // A file cut short keeps what was read before the cut.
    if (xml.hasError())
        qDebug("XMLConfig::Load(): %s at line %lld, the rest of the file is ignored",
               qUtf8Printable(xml.errorString()), xml.lineNumber());
    // loaded is set even when parsing stopped on an error, as long as the file held a first
    // element.
    loaded = true;
    return true;
}

void XMLConfig::readLastStart(QXmlStreamReader &xml)
{
    walkSection(xml, [&](const QStringRef &name) {
        const QXmlStreamAttributes a = xml.attributes();
        if (name == QLatin1String("LoginDialog")) {
            // A missing attribute resets the field to its default (-1 or 0) instead of keeping the
            // current value, unlike the mixer volumes.
            MonitorID = intAttribute(a, "MonitorID", -1);
            LoginDialogXPos = intAttribute(a, "xPos", 0);
            LoginDialogYPos = intAttribute(a, "yPos", 0);
        } else if (name == QLatin1String("MainWindow")) {
            WindowState = intAttribute(a, "WindowState", -1);
            MainWindowXPos = intAttribute(a, "xPos", 0);
            MainWindowYPos = intAttribute(a, "yPos", 0);
            WWindow = intAttribute(a, "WWindow", 0);
            HWindow = intAttribute(a, "HWindow", 0);
        } else if (name == QLatin1String("LastLoggedUser")) {
            // readText consumes the element through its end tag, hence true. The two elements
            // above are read only for attributes and return false, so their end tags keep depth
            // balanced.
            readText(xml, LastLoggedUser);
            return true;
        }
        return false;
    });
}

void XMLConfig::readEnvironment(QXmlStreamReader &xml)
{
    walkSection(xml, [&](const QStringRef &name) {
        // Every branch reads element text, so only unknown elements return false and are walked
        // into.
        if (name == QLatin1String("ShowLog"))
            readBool(xml, ShowLog);
        else if (name == QLatin1String("ShowCursor"))
            readBool(xml, ShowCursor);
        else if (name == QLatin1String("ShowNumRegistered"))
            readBool(xml, ShowNumRegistered);
        else if (name == QLatin1String("UserListSortMode"))
            readWord(xml, UserListSortMode, sortModes);
        else if (name == QLatin1String("PhoneBookPath"))
            readText(xml, PhoneBookPath);
        else if (name == QLatin1String("PhoneBookFontSize"))
            readInt(xml, PhoneBookFontSize, nullptr);
        else
            return false;
        return true;
    });
}

void XMLConfig::readConnection(QXmlStreamReader &xml)
{
    static const int zero = 0;
    walkSection(xml, [&](const QStringRef &name) {
        if (name == QLatin1String("TelephoneGateway")) {
            // A gateway read as text beginning with "192." is replaced by "pstn"; any other value
            // is kept as read.
            if (readText(xml, TelephoneGateway) && TelephoneGateway.startsWith(QLatin1String("192.")))
                TelephoneGateway = QStringLiteral("pstn");
        } else if (name == QLatin1String("TestCallNumber")) {
            readText(xml, TestCallNumber);
        } else if (name == QLatin1String("AlarmDelay")) {
            // With the zero fallback, non-numeric text gives 0 instead of keeping the value; an
            // empty element still keeps it.
            readInt(xml, AlarmDelay, &zero);
        } else if (name == QLatin1String("CallTimeout")) {
            readInt(xml, CallTimeout, &zero);
        } else if (name == QLatin1String("SIPClientReregistration")) {
            QString text;
            // toInt without a success flag gives 0 for non-numbers, so bad text, like any number
            // below LeastReregistration, ends up as LeastReregistration.
            if (readText(xml, text))
                SIPClientReregistration = qMax(LeastReregistration, text.toInt(nullptr, 10));
        } else if (name == QLatin1String("ExternalUA")) {
            readBool(xml, ExternalUA);
        } else if (name == QLatin1String("MediaPort")) {
            readInt(xml, MediaPort, &zero);
        } else if (name == QLatin1String("SIPPort")) {
            readInt(xml, SIPPort, &zero);
        } else if (name == QLatin1String("BindAddress")) {
            const QXmlStreamAttributes a = xml.attributes();
            // Only "true" turns auto on; a missing Auto attribute means false, and Address is then
            // read, empty if absent. With auto on, BindAddress keeps its earlier value.
            BindAddressAuto = a.value(QLatin1String("Auto")) == QLatin1String("true");
            if (!BindAddressAuto)
                BindAddress = a.value(QLatin1String("Address")).toString();
            // Only attributes were read and the reader still stands on the start tag, so false
            // lets walkSection count the end tag.
            return false;
        } else {
            return false;
        }
        return true;
    });
}

void XMLConfig::readConference(QXmlStreamReader &xml)
{
    static const int zero = 0;
    walkSection(xml, [&](const QStringRef &name) {
        if (name == QLatin1String("SwitchToConference")) {
            readWord(xml, SwitchToConference, switchModes);
        } else if (name == QLatin1String("PrimaryConferenceDisplayName")) {
            readText(xml, PrimaryConferenceDisplayName);
        } else if (name == QLatin1String("NewConferencePrefix")) {
            readText(xml, NewConferencePrefix);
        } else if (name == QLatin1String("DisplayDisconnected")) {
            readInt(xml, DisplayDisconnected, &zero);
        } else if (name == QLatin1String("DisplayFailedCalls")) {
            readInt(xml, DisplayFailedCalls, &zero);
        } else if (name == QLatin1String("PrimaryConferenceId")) {
            // Unlike readText, an empty element is not ignored: it sets PrimaryConferenceId to
            // "0", the value Save writes for an empty id.
            const QString text = xml.readElementText(QXmlStreamReader::SkipChildElements);
            if (!xml.hasError())
                PrimaryConferenceId = text.isEmpty() ? QStringLiteral("0") : text;
        } else {
            return false;
        }
        return true;
    });
}

void XMLConfig::readMixer(QXmlStreamReader &xml)
{
    walkSection(xml, [&](const QStringRef &name) {
        const QXmlStreamAttributes a = xml.attributes();
        if (name == QLatin1String("InputSoundDevice")) {
            // A missing name attribute gives an empty name, which replaces the current one.
            InputSoundDeviceName = a.value(QLatin1String("InputSoundDeviceName")).toString();
            readVolume(a, "InputSoundDeviceVolume", InputSoundDeviceVolume);
        } else if (name == QLatin1String("OutputSoundDevice")) {
            OutputSoundDeviceName = a.value(QLatin1String("OutputSoundDeviceName")).toString();
            readVolume(a, "OutputSoundDeviceVolume", OutputSoundDeviceVolume);
        } else if (name == QLatin1String("SystemSoundDevice")) {
            SystemSoundDeviceName = a.value(QLatin1String("SystemSoundDeviceName")).toString();
            readVolume(a, "SystemSoundDeviceVolume", SystemSoundDeviceVolume);
        } else if (name == QLatin1String("AlarmSound")) {
            // readBool consumes the element's text, hence true; the device elements carry only
            // attributes and return false.
            readBool(xml, AlarmSound);
            return true;
        }
        return false;
    });
}

void XMLConfig::readUsers(QXmlStreamReader &xml)
{
    // Cleared at the start of each Users section, so a repeated section replaces the list instead
    // of adding to it.
    Users.clear();
    walkSection(xml, [&](const QStringRef &name) {
        if (name == QLatin1String("User")) {
            const QXmlStreamAttributes a = xml.attributes();
            userInfo user;
            user.uri = a.value(QLatin1String("sip-uri")).toString().trimmed();
            user.autoStart = a.value(QLatin1String("AutoStart")) == QLatin1String("true");
            // A password is read only for auto-start users. unprotectPassword returns an empty
            // string when it cannot decrypt, and the user is then kept with an empty password.
            if (user.autoStart)
                user.password = unprotectPassword(a.value(QLatin1String("Password")).toString().trimmed());
            // Entries without a URI are dropped; duplicate URIs are kept.
            if (!user.uri.isEmpty())
                Users.append(user);
            return false;
        }
        if (name == QLatin1String("WarningForUser")) {
            QString text;
            // Each non-empty entry is appended to WarningForUser.
            if (readText(xml, text))
                WarningForUser.append(text);
            return true;
        }
        if (name == QLatin1String("UserFileTemplate")) {
            readText(xml, UserFileTemplate);
            return true;
        }
        return false;
    });
}

bool XMLConfig::Save()
{
    // Creates the directory chain when it is missing; the result goes unchecked because open
    // reports a failure anyway.
    QDir().mkpath(QFileInfo(path).path());
    // Written aside and renamed over the old file, so an interrupted save never leaves it cut short.
    QSaveFile file(path);
    // setPermissions acts on QSaveFile's temporary file, which becomes the configuration file on
    // commit.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) || !file.setPermissions(ownerOnly)) {
        lastSaveError = file.errorString();
        qWarning("XMLConfig::Save(): cannot write %s: %s", qUtf8Printable(path),
                 qUtf8Printable(lastSaveError));
        return false;
    }

    QXmlStreamWriter xml(&file);
    // UTF-8 is set explicitly; storableText keeps every text within XML 1.0's characters.
    xml.setCodec("UTF-8");
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("root"));

    xml.writeStartElement(QStringLiteral("LastStart"));
    xml.writeStartElement(QStringLiteral("LoginDialog"));
    writeAttribute(xml, QStringLiteral("MonitorID"), QString::number(MonitorID));
    writeAttribute(xml, QStringLiteral("xPos"), QString::number(LoginDialogXPos));
    writeAttribute(xml, QStringLiteral("yPos"), QString::number(LoginDialogYPos));
    xml.writeEndElement();
    writeText(xml, QStringLiteral("LastLoggedUser"), LastLoggedUser);
    xml.writeStartElement(QStringLiteral("MainWindow"));
    writeAttribute(xml, QStringLiteral("WindowState"), QString::number(WindowState));
    writeAttribute(xml, QStringLiteral("xPos"), QString::number(MainWindowXPos));
    writeAttribute(xml, QStringLiteral("yPos"), QString::number(MainWindowYPos));
    writeAttribute(xml, QStringLiteral("WWindow"), QString::number(WWindow));
    writeAttribute(xml, QStringLiteral("HWindow"), QString::number(HWindow));
    xml.writeEndElement();
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("Environment"));
    writeBool(xml, "ShowLog", ShowLog);
    writeBool(xml, "ShowCursor", ShowCursor);
    writeBool(xml, "ShowNumRegistered", ShowNumRegistered);
    // An out-of-range mode writes no element, so load keeps the field's current value.
    if (UserListSortMode >= 0 && UserListSortMode <= 2)
        writeText(xml, QStringLiteral("UserListSortMode"), QLatin1String(sortModes[UserListSortMode]));
    writeText(xml, QStringLiteral("PhoneBookPath"), PhoneBookPath);
    writeInt(xml, "PhoneBookFontSize", PhoneBookFontSize);
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("Connection"));
    writeText(xml, QStringLiteral("TelephoneGateway"), TelephoneGateway);
    writeText(xml, QStringLiteral("TestCallNumber"), TestCallNumber);
    writeInt(xml, "AlarmDelay", AlarmDelay);
    writeInt(xml, "CallTimeout", CallTimeout);
    writeInt(xml, "SIPClientReregistration", SIPClientReregistration);
    writeBool(xml, "ExternalUA", ExternalUA);
    xml.writeStartElement(QStringLiteral("BindAddress"));
    writeAttribute(xml, QStringLiteral("Auto"),
                   BindAddressAuto ? QStringLiteral("true") : QStringLiteral("false"));
    if (!BindAddressAuto)
        writeAttribute(xml, QStringLiteral("Address"), BindAddress);
    xml.writeEndElement();
    // A zero port is left out; on load a missing element leaves the field as it was.
    if (MediaPort != 0)
        writeInt(xml, "MediaPort", MediaPort);
    if (SIPPort != 0)
        writeInt(xml, "SIPPort", SIPPort);
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("Conference"));
    if (SwitchToConference >= 0 && SwitchToConference <= 3)
        writeText(xml, QStringLiteral("SwitchToConference"), QLatin1String(switchModes[SwitchToConference]));
    writeText(xml, QStringLiteral("PrimaryConferenceDisplayName"), PrimaryConferenceDisplayName);
    writeText(xml, QStringLiteral("NewConferencePrefix"), NewConferencePrefix);
    writeInt(xml, "DisplayDisconnected", DisplayDisconnected);
    writeInt(xml, "DisplayFailedCalls", DisplayFailedCalls);
    writeText(xml, QStringLiteral("PrimaryConferenceId"),
              PrimaryConferenceId.isEmpty() ? QStringLiteral("0") : PrimaryConferenceId);
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("Mixer"));
    writeDevice(xml, "InputSoundDevice", "InputSoundDeviceName", InputSoundDeviceName,
                "InputSoundDeviceVolume", InputSoundDeviceVolume);
    writeDevice(xml, "OutputSoundDevice", "OutputSoundDeviceName", OutputSoundDeviceName,
                "OutputSoundDeviceVolume", OutputSoundDeviceVolume);
    writeDevice(xml, "SystemSoundDevice", "SystemSoundDeviceName", SystemSoundDeviceName,
                "SystemSoundDeviceVolume", SystemSoundDeviceVolume);
    writeBool(xml, "AlarmSound", AlarmSound);
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("Users"));
    for (const userInfo &user : qAsConst(Users)) {
        xml.writeStartElement(QStringLiteral("User"));
        writeAttribute(xml, QStringLiteral("sip-uri"), user.uri);
        writeAttribute(xml, QStringLiteral("AutoStart"),
                       user.autoStart ? QStringLiteral("true") : QStringLiteral("false"));
        if (user.autoStart) {
            // Never in clear: without a usable key the password is not remembered.
            const QString stored = protectPassword(user.password);
            // protectPassword returns empty for an empty password or when no key can be read or
            // created. The attribute is then omitted, and load yields an empty password.
            if (!stored.isEmpty())
                writeAttribute(xml, QStringLiteral("Password"), stored);
        }
        xml.writeEndElement();
    }
    for (const QString &watched : qAsConst(WarningForUser))
        writeText(xml, QStringLiteral("WarningForUser"), watched);
    writeText(xml, QStringLiteral("UserFileTemplate"), UserFileTemplate);
    xml.writeEndElement();

    xml.writeEndElement();
    xml.writeEndDocument();
    // On a writer error commit is skipped, and QSaveFile discards its temporary file when
    // destroyed, so the previous configuration stays. lastSaveError takes the device's message.
    if (xml.hasError() || !file.commit()) {
        lastSaveError = file.errorString();
        qWarning("XMLConfig::Save(): cannot write %s: %s", qUtf8Printable(path),
                 qUtf8Printable(lastSaveError));
        return false;
    }
    // Cleared on success, so lastSaveError describes only the most recent save.
    lastSaveError.clear();
    return true;
}

QString XMLConfig::protectPassword(const QString &password) const
{
    if (password.isEmpty())
        return QString();
    // sodium_init must succeed before randombytes or secretbox are used; it returns 1 when already
    // initialised, so repeated calls are fine.
    if (sodium_init() < 0)
        return QString();
    // The key is created on first use. A key file of the wrong size is replaced by a new key,
    // after which passwords sealed with the old key no longer open.
    QByteArray key = readKey(keyFilePath());
    if (key.isEmpty())
        key = createKey(keyFilePath());
    if (key.isEmpty())
        return QString();

    const QByteArray plain = password.toUtf8();
    // Layout: the nonce (24 bytes), then the MAC (16) and ciphertext as long as the plaintext. A
    // 5-byte password gives 45 bytes, 60 Base64 characters after "enc1:".
    QByteArray sealed(int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(), '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(sealed.data());
    // A fresh random nonce per call, so saving the same password twice gives different stored
    // text.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(plain.constData()), size_t(plain.size()),
                          nonce, reinterpret_cast<const unsigned char *>(key.constData()));
    // The key is wiped from memory once the encryption no longer needs it.
    sodium_memzero(key.data(), size_t(key.size()));
    return protectedPrefix + QString::fromLatin1(sealed.toBase64());
}

QString XMLConfig::unprotectPassword(const QString &stored) const
{
    if (!stored.startsWith(protectedPrefix))
        return stored; // written by an older version, in clear
    const QByteArray sealed = QByteArray::fromBase64(stored.mid(protectedPrefix.size()).toLatin1());
    const int overhead = int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
    QByteArray key = sodium_init() < 0 ? QByteArray() : readKey(keyFilePath());
    // Fewer bytes than nonce plus MAC cannot hold a sealed value; damaged Base64 decodes to such a
    // short array.
    if (key.isEmpty() || sealed.size() < overhead) {
        qDebug("XMLConfig: the remembered password cannot be read (no key or damaged value)");
        return QString();
    }
    QByteArray plain(sealed.size() - overhead, '\0');
    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData());
    // The length passed includes the MAC: sealed size minus the nonce. For 45 bytes, 21 go in and
    // 5 come out. A wrong key or any altered byte makes it fail.
    const int failed = crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()),
                                                  nonce + crypto_secretbox_NONCEBYTES,
                                                  size_t(sealed.size()) - crypto_secretbox_NONCEBYTES, nonce,
                                                  reinterpret_cast<const unsigned char *>(key.constData()));
    sodium_memzero(key.data(), size_t(key.size()));
    if (failed) {
        qDebug("XMLConfig: the remembered password cannot be read (another user's key or a damaged value)");
        return QString();
    }
    return QString::fromUtf8(plain);
}

QString XMLConfig::storableText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A valid surrogate pair is copied whole. A lone surrogate lies in D800–DFFF, outside the
        // allowed ranges, and is dropped.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        const ushort u = c.unicode();
        // XML 1.0's character set: tab, LF, CR and 0x20 upward, minus surrogates, 0xFFFE and
        // 0xFFFF. Example: "a", U+0001, "b", U+FFFE gives "ab".
        const bool allowed =
            u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u <= 0xD7FF) || (u >= 0xE000 && u <= 0xFFFD);
        if (allowed)
            out += c;
    }
    return out;
}

void XMLConfig::ClearConnectionData()
{
    // Save writes none of these fields, so they live only in memory.
    LoginUri.clear();
    LoginUser.clear();
    LoginHost.clear();
    LoginPassword.clear();
    EslPassword.clear();
}

bool XMLConfig::ParseURI(const QString &uri, QString &user, QString &host, QString &userAtHost)
{
    QString text = uri.trimmed();
    if (text.isEmpty())
        return false;
    if (text.startsWith(QLatin1Char('<')))
        text[0] = QLatin1Char(' ');
    if (text.endsWith(QLatin1Char('>')))
        text[text.size() - 1] = QLatin1Char(' ');
    text = text.trimmed();
    if (text.size() < 3 || text.count(QLatin1Char('@')) != 1)
        return false;
    if (text.startsWith(QLatin1String("sip:")))
        text.remove(0, 4);
    const int at = text.indexOf(QLatin1Char('@'));
    user = text.left(at);
    host = text.mid(at + 1);
    userAtHost = text;
    return true;
}
