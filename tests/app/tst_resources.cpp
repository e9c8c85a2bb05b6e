// SPDX-License-Identifier: GPL-3.0-or-later
// The compiled-in resources: scripts/draw-images.py makes every file again exactly as it is compiled
// in (images rendered from their SVG sources in Data/svg/ and compared as decoded pixels, every frame
// of an animation and every size of an icon), every compiled-in image is one the script makes, so
// has a source, and every ":/Data/" name the sources use exists.
#include <QDir>
#include <QDirIterator>
#include <QImageReader>
#include <QMovie>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString sourceRoot()
{
    return QDir(QString::fromLocal8Bit(qgetenv("TESTS_SOURCE_DIR")) + QStringLiteral("/..")).absolutePath();
}

// Images are known by their suffix (a sound sample may happen to look like some image format).
bool isImage(const QString &path)
{
    return QImageReader::supportedImageFormats().contains(QFileInfo(path).suffix().toLower().toLatin1());
}

// Every image a file holds (the frames of an animation, the sizes of an icon) as 32-bit ARGB.
QVector<QImage> decoded(const QString &path)
{
    QImageReader reader(path);
    const int count = reader.imageCount();
    QVector<QImage> images;
    for (;;) {
        QImage image;
        if (!reader.read(&image))
            break;
        images.append(image.convertToFormat(QImage::Format_ARGB32));
        if (count > 0 && images.size() >= count)
            break;
        // an animation moves on by reading; an icon file has to be told
        if (!reader.supportsAnimation() && !reader.jumpToNextImage())
            break;
    }
    return images;
}

QString firstDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return QStringLiteral("size %1x%2 against %3x%4")
            .arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height());
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("pixel (%1,%2): %3 against %4").arg(x).arg(y)
                    .arg(a.pixel(x, y), 8, 16, QLatin1Char('0')).arg(b.pixel(x, y), 8, 16, QLatin1Char('0'));
    return QString();
}

QStringList resourceNames()
{
    QStringList names;
    QDirIterator it(QStringLiteral(":/Data"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(it.next().mid(QStringLiteral(":/Data/").size()));
    return names;
}

} // namespace

class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void drawnFileIsCompiledIn_data();
    void drawnFileIsCompiledIn();
    void everyCompiledInImageIsDrawn();
    void callingAnimationPlaysInALoop();
    void resourceNamesInSourcesExist();

private:
    QTemporaryDir drawn;
    QStringList drawnNames;
};

void TestResources::initTestCase()
{
    QVERIFY(drawn.isValid());
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    // run as a person runs it (its first line names the system's Python, which has Pillow); no
    // byte code is written into the source tree
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
    script.setProcessEnvironment(environment);
    script.start(sourceRoot() + QStringLiteral("/scripts/draw-images.py"), {drawn.path()});
    QVERIFY2(script.waitForFinished(240000), qPrintable(script.errorString()));
    const QByteArray output = script.readAll();
    QVERIFY2(script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0, output.constData());
    drawnNames = QDir(drawn.path()).entryList(QDir::Files, QDir::Name);
    QVERIFY(!drawnNames.isEmpty());
}

void TestResources::drawnFileIsCompiledIn_data()
{
    QTest::addColumn<QString>("name");
    for (const QString &name : drawnNames)
        QTest::newRow(qPrintable(name)) << name;
}

void TestResources::drawnFileIsCompiledIn()
{
    QFETCH(QString, name);
    const QString made = drawn.filePath(name);
    const QString compiled = QStringLiteral(":/Data/") + name;
    QVERIFY2(QFile::exists(compiled), qPrintable(compiled + QStringLiteral(" is not compiled in (list it in a Data/*.qrc)")));

    if (!isImage(made)) {
        QFile a(made), b(compiled);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QVERIFY2(a.readAll() == b.readAll(), "differs byte for byte: run scripts/draw-images.py and commit Data/");
        return;
    }
    const QVector<QImage> fresh = decoded(made), kept = decoded(compiled);
    QVERIFY2(!fresh.isEmpty(), "the drawn file cannot be read as an image");
    QCOMPARE(kept.size(), fresh.size());
    for (int i = 0; i < fresh.size(); ++i) {
        const QString difference = firstDifference(fresh[i], kept[i]);
        QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("image %1, %2: run scripts/draw-images.py and commit Data/")
                                                       .arg(i).arg(difference)));
    }
}

void TestResources::everyCompiledInImageIsDrawn()
{
    QStringList notDrawn;
    for (const QString &name : resourceNames())
        if (isImage(QStringLiteral(":/Data/") + name) && !drawnNames.contains(name))
            notDrawn.append(name);
    QVERIFY2(notDrawn.isEmpty(), qPrintable(QStringLiteral("compiled in but not made by the script (no source in Data/svg/?): ") + notDrawn.join(", ")));
}

void TestResources::callingAnimationPlaysInALoop()
{
    QMovie movie(QStringLiteral(":/Data/call-anim.gif"));
    QVERIFY(movie.isValid());
    QVERIFY(movie.frameCount() > 1);
    QCOMPARE(movie.loopCount(), -1);
    for (int i = 0; i < movie.frameCount(); ++i) {
        QVERIFY(movie.jumpToFrame(i));
        QVERIFY(!movie.currentImage().isNull());
        QVERIFY(movie.nextFrameDelay() > 0);
    }
}

void TestResources::resourceNamesInSourcesExist()
{
    // ":/Data/name" in a string, a style sheet's url(...) or a template such as ":/Data/%1.png"
    const QRegularExpression use(QStringLiteral(":/?Data/([^\"')\\\\\\n]+)"));
    const QRegularExpression placeholder(QStringLiteral("%\\d+"));
    const QStringList available = resourceNames();
    QStringList used, missing;
    for (const char *folder : {"app", "links", "users", "conferences", "records", "mainwindow"}) {
        QDirIterator it(sourceRoot() + QLatin1Char('/') + QLatin1String(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            for (auto match = use.globalMatch(text); match.hasNext();) {
                const QString name = match.next().captured(1);
                used.append(name);
                // a template is satisfied by any resource that fits it
                QStringList parts = name.split(placeholder);
                for (QString &part : parts)
                    part = QRegularExpression::escape(part);
                const QRegularExpression fits(QRegularExpression::anchoredPattern(parts.join(QStringLiteral(".+"))));
                const bool found = !available.filter(fits).isEmpty();
                if (!found)
                    missing.append(QFileInfo(file).fileName() + QStringLiteral(": ") + name);
            }
        }
    }
    QVERIFY2(used.contains(QStringLiteral("blue.ico")), "the sources were not found");
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("used but not compiled in: ") + missing.join(", ")));
}

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
