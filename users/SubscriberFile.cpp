// SPDX-License-Identifier: GPL-3.0-or-later
#include "SubscriberFile.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

// Turns a subscriber profile into the XML text of a user file and back, and makes and checks the
// file names of such files. roleOf and typeOfRole map the three profile types to role names and
// back. compose writes the profile, and parse reads the same elements, checks the user id and
// drops everything on an XML error. fileName fills a template holding one "%1" with a user name,
// and fileNameRefusal turns its refusal into a message for the user. This constant is the allow
// attribute written for technicians only.
const QString technicianRights = QStringLiteral("recordings;settings;control");

// Advances to the next start element; false at an end element, the end of the text or an error.
bool nextStartElement(QXmlStreamReader &xml)
{
    // Text, comments and other tokens between elements are skipped; only a start or end element
    // ends the search.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement())
            return true;
        if (xml.isEndElement())
            return false;
    }
    return false;
}

} // namespace

QString SubscriberFile::roleOf(int type)
{
    switch (type) {
    case SubscriberProfile::Subscriber:
        return QStringLiteral("default");
    case SubscriberProfile::Dispatcher:
        return QStringLiteral("dispatcher");
    case SubscriberProfile::Technician:
        return QStringLiteral("technician");
    default:
        return QString();
    }
}

int SubscriberFile::typeOfRole(const QString &role)
{
    // The loop runs over the three types by number, so typeOfRole(roleOf(t)) gives t back for
    // each; any other role, the empty one included, gives NoType.
    for (int type = SubscriberProfile::Subscriber; type <= SubscriberProfile::Technician; ++type)
        if (role == roleOf(type))
            return type;
    return SubscriberProfile::NoType;
}

QString SubscriberFile::compose(const SubscriberProfile &profile)
{
    QString text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(4);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("include"));

    xml.writeStartElement(QStringLiteral("user"));
    xml.writeAttribute(QStringLiteral("id"), profile.userId);
    // Each group is followed by ';', e.g. {"a", "b"} is written as "a;b;"; parse drops the empty
    // part after the last ';'.
    QString groups;
    for (const QString &group : profile.groups)
        groups += group + QLatin1Char(';');
    xml.writeAttribute(QStringLiteral("groups"), groups);
    const QString role = roleOf(profile.type);
    // A profile without one of the three types gets no role and no allow attribute; other types
    // get an empty allow.
    if (!role.isEmpty()) {
        xml.writeAttribute(QStringLiteral("role"), role);
        xml.writeAttribute(QStringLiteral("allow"),
                           profile.type == SubscriberProfile::Technician ? technicianRights : QString());
    }

    xml.writeStartElement(QStringLiteral("params"));
    xml.writeEmptyElement(QStringLiteral("param"));
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("password"));
    xml.writeAttribute(QStringLiteral("value"), profile.password);
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("variables"));
    xml.writeEmptyElement(QStringLiteral("variable"));
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("user_context"));
    xml.writeAttribute(QStringLiteral("value"), QStringLiteral("default"));
    xml.writeEmptyElement(QStringLiteral("variable"));
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("effective_caller_id_name"));
    xml.writeAttribute(QStringLiteral("value"), profile.displayName);
    xml.writeEndElement();

    // The operators element is written only when there are operators.
    if (!profile.operators.isEmpty()) {
        xml.writeStartElement(QStringLiteral("operators"));
        for (const SubscriberProfile::Operator &op : profile.operators) {
            xml.writeEmptyElement(QStringLiteral("operator"));
            xml.writeAttribute(QStringLiteral("name"), op.first);
            xml.writeAttribute(QStringLiteral("telephone"), op.second);
        }
        xml.writeEndElement();
    }
    xml.writeEndElement(); // user
    xml.writeEndDocument();
    return text;
}

SubscriberFile::Reading SubscriberFile::parse(const QString &text, const QString &expectedUser,
                                              const QString &fileName)
{
    Reading reading;
    QXmlStreamReader xml(text);
    // The root, whatever its name.
    while (!xml.atEnd() && !xml.isStartElement())
        xml.readNext();
    if (!xml.isStartElement()) {
        reading.error = QStringLiteral("Ошибка парсинга файла %1: отсутствует стартовый тэг").arg(fileName);
        return reading;
    }
    const QString malformed = QStringLiteral("Неверный XML-файл с информацией о настройках пользователя");
    // A root with no child, e.g. "<include/>", is refused as malformed.
    if (!nextStartElement(xml)) {
        reading.error = malformed;
        return reading;
    }

    SubscriberProfile &profile = reading.profile;
    // The loop first looks at the element nextStartElement stopped on, e.g. user in compose's
    // output, and then at every later start element at any depth.
    for (; !xml.atEnd(); xml.readNext()) {
        if (!xml.isStartElement())
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        const auto attribute = [&](const char *name) {
            return attributes.value(QLatin1String(name)).toString();
        };
        const QStringRef element = xml.name();
        if (element == QLatin1String("user")) {
            const QString id = attribute("id");
            // A user element whose id differs from the expected user drops what was read so far
            // and stops reading.
            if (id != expectedUser) {
                reading.profile = SubscriberProfile();
                reading.error =
                    QStringLiteral(
                        "Неожиданный идентификатор пользователя в файле %1: ожидалось %2, найдено %3")
                        .arg(fileName, expectedUser, id);
                return reading;
            }
            profile.userId = id;
            // Groups are added, not replaced, so several user elements pile up their groups.
            profile.groups += attribute("groups").split(QLatin1Char(';'), Qt::SkipEmptyParts);
            const int type = typeOfRole(attribute("role"));
            // An unknown or missing role leaves the profile's type as it was.
            if (type != SubscriberProfile::NoType)
                profile.type = type;
        } else if (element == QLatin1String("variable")) {
            if (attribute("name") == QLatin1String("effective_caller_id_name"))
                profile.displayName = attribute("value");
        } else if (element == QLatin1String("param")) {
            if (attribute("name") == QLatin1String("password"))
                profile.password = attribute("value");
        } else if (element == QLatin1String("operator")) {
            // Each operator element is appended in document order, so the columns come back in the
            // order they were saved.
            profile.operators.append({attribute("name"), attribute("telephone")});
        }
    }
    // A document cut short or broken after its first elements is not taken for a whole profile.
    if (xml.hasError()) {
        reading.profile = SubscriberProfile();
        reading.error = malformed;
    }
    return reading;
}

bool SubscriberFile::isUsableTemplate(const QString &pattern)
{
    // Exactly one "%1" is required: "u%1.xml" is usable, while "u.xml" and "%1/%1.xml" are not.
    return pattern.count(QLatin1String("%1")) == 1;
}

QString SubscriberFile::fileName(const QString &pattern, const QString &userName, QString *problem)
{
    const auto refuse = [problem](const QString &why) {
        if (problem)
            *problem = why;
        return QString();
    };
    if (pattern.isEmpty())
        return refuse(QStringLiteral("the file name template is empty"));
    if (!isUsableTemplate(pattern))
        return refuse(QStringLiteral("the file name template does not hold exactly one %1"));
    // Empty names, "." and "..", and any name holding a slash or backslash are refused, so the
    // result stays one file name inside the template's place.
    if (userName.isEmpty() || userName == QLatin1String(".") || userName == QLatin1String("..") ||
        userName.contains(QLatin1Char('/')) || userName.contains(QLatin1Char('\\')))
        return refuse(QStringLiteral("the user name cannot name a file"));
    if (problem)
        problem->clear();
    QString name = pattern;
    // With the pattern "dir/%1.xml" and the user "101" the result is "dir/101.xml"; a refusal
    // returns a null string instead.
    return name.replace(QLatin1String("%1"), userName);
}

QString SubscriberFile::userNameOf(const QString &uri)
{
    const int at = uri.indexOf(QLatin1Char('@'));
    // The part before the first '@', e.g. "101@pbx" gives "101"; a text without '@' is returned
    // whole.
    return at < 0 ? uri : uri.left(at);
}

QString SubscriberFile::noTemplateText()
{
    return QStringLiteral("Ошибка: не установлен шаблон имени файла пользователя");
}

QString SubscriberFile::fileNameRefusal(const QString &pattern, const QString &userName)
{
    // A null result is how fileName refuses; an accepted name is never null, since the pattern
    // then is not empty.
    if (!fileName(pattern, userName).isNull())
        return QString();
    // An empty or unusable template gets the message about the template; everything else refused
    // is the user name's fault.
    if (!isUsableTemplate(pattern))
        return noTemplateText();
    return QStringLiteral("Имя пользователя \"%1\" не может быть именем файла").arg(userName);
}
