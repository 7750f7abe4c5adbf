// SPDX-License-Identifier: GPL-3.0-or-later
#include "appconfig.h"
#include "tests/common/filehelpers.h"

#include "common/runtimelog.h"
#include "common/utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

static const char *const ShippedData = CORVANE_SOURCE_DIR "/data";

class TstStartupConfig : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void defaults();
    void folders();
    void debugMarker_data();
    void debugMarker();
    void vendorSettings_data();
    void vendorSettings();
    void firstStartCopiesRules();
    void existingRulesAreKept();
    void failedRulesCopyIsLogged();
    void appSettings();
    void shippedVendorSettingsMatchDefaults();
    void shippedRules();
    void shippedImagesLoad_data();
    void shippedImagesLoad();

private:
    // Lives through all tests, unlike the base folder, so a test that writes a file here first
    // removes the one left by an earlier row.
    QTemporaryDir m_dir;
};

void TstStartupConfig::init()
{
    // Comes before computeFolders, which looks for the debug marker in this folder; a marker left
    // by an earlier row would switch debug mode on.
    QDir(userBaseFolder()).removeRecursively();
    AppConfig::fillDefaults();
    AppConfig::computeFolders();
    AppConfig::vendorSettings = VarStore();
    AppConfig::appSettings = VarStore();
}

void TstStartupConfig::defaults()
{
    QCOMPARE(AppConfig::productTitle, QStringLiteral("Corvane Proxy Chain"));
    for (const QString &url : {AppConfig::homeUrl, AppConfig::helpUrl})
        QVERIFY2(url.startsWith(QLatin1String("https://www.corvane.example/")), qPrintable(url));
    QVERIFY(AppConfig::supportEmail.endsWith(QLatin1String("@corvane.example")));
    QVERIFY(!AppConfig::companyName.isEmpty());
}

void TstStartupConfig::folders()
{
    // Built from the environment and not with userBaseFolder, so that the expected paths do not
    // depend on the function behind them.
    const QString base = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Corvane Proxy Chain");
    QCOMPARE(AppConfig::dataFolder, base + QStringLiteral("/data"));
    QCOMPARE(AppConfig::rulesFilePath(), base + QStringLiteral("/data/config/rules.txt"));
    QCOMPARE(AppConfig::appSettingsPath(), base + QStringLiteral("/data/appconfig.xml"));
    QCOMPARE(AppConfig::debugMarkerPath(), base + QStringLiteral("/_yydebug.txt"));
    QVERIFY(!QFileInfo::exists(base)); // computing creates nothing
}

void TstStartupConfig::debugMarker_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("debug");
    QTest::newRow("none") << "none" << false;
    QTest::newRow("file") << "file" << true;
    // Only the existence of the marker counts, not whether it is a file or a folder.
    QTest::newRow("empty folder") << "folder" << true;
    // The name has to match exactly; a longer name that begins the same way does not count.
    QTest::newRow("other name") << "other" << false;
}

void TstStartupConfig::debugMarker()
{
    QFETCH(QString, kind);
    QFETCH(bool, debug);
    if (kind == QLatin1String("file"))
        writeBytes(AppConfig::debugMarkerPath(), QByteArray());
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(AppConfig::debugMarkerPath()));
    else if (kind == QLatin1String("other"))
        writeBytes(userBaseFolder() + QStringLiteral("/_yydebug.txt.bak"), QByteArray());
    // init ran this before the marker existed, so it has to run again to notice it.
    AppConfig::computeFolders();
    QCOMPARE(AppConfig::debugMode, debug);
}

void TstStartupConfig::vendorSettings_data()
{
    QTest::addColumn<QByteArray>("file"); // "-" = no file
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("help");
    QTest::addColumn<QString>("email");
    // Stands for "the value from before loading", which vendorSettings fills in.
    const QString dh = QStringLiteral("default");
    QTest::newRow("all three") << QByteArray("<Vars><homeurl>h</homeurl><helpurl>p</helpurl><email>e</email></Vars>")
                               << true << "h"
                               << "p"
                               << "e";
    // A file that loads overwrites all three values, so a missing element gives an empty text and
    // not the default.
    QTest::newRow("helpurl missing gives empty")
        << QByteArray("<Vars><homeurl>h</homeurl><email>e</email></Vars>") << true << "h"
        << ""
        << "e";
    QTest::newRow("other root: loads, all empty")
        << QByteArray("<Settings><homeurl>h</homeurl></Settings>") << true << ""
        << ""
        << "";
    QTest::newRow("missing file keeps defaults") << QByteArray("-") << false << dh << dh << dh;
    // The closing tag of homeurl is missing, so this is not well-formed XML. Nothing may be taken
    // over, not even the value already read.
    QTest::newRow("malformed keeps defaults") << QByteArray("<Vars><homeurl>h</Vars>") << false << dh << dh << dh;
}

void TstStartupConfig::vendorSettings()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, loaded);
    QFETCH(QString, home);
    QFETCH(QString, help);
    QFETCH(QString, email);
    // Remembered now because a successful load overwrites them.
    const QString defaultHome = AppConfig::homeUrl, defaultHelp = AppConfig::helpUrl;
    const QString defaultEmail = AppConfig::supportEmail;
    const QString path = m_dir.filePath(QStringLiteral("program.xml"));
    // Without this the row for a missing file would find the file of the row before it.
    QFile::remove(path);
    if (file != "-")
        writeBytes(path, file);
    QCOMPARE(AppConfig::loadVendorSettings(path), loaded);
    QCOMPARE(AppConfig::homeUrl, home == QLatin1String("default") ? defaultHome : home);
    QCOMPARE(AppConfig::helpUrl, help == QLatin1String("default") ? defaultHelp : help);
    QCOMPARE(AppConfig::supportEmail, email == QLatin1String("default") ? defaultEmail : email);
}

void TstStartupConfig::firstStartCopiesRules()
{
    const QString shipped = QString::fromLatin1(ShippedData) + QStringLiteral("/config/default_rules.txt");
    // A read-only shipped file (as installed) still gives an editable copy.
    const QString readOnly = m_dir.filePath(QStringLiteral("default_rules.txt"));
    // QFile::copy does not overwrite an existing file and would fail.
    QFile::remove(readOnly);
    QVERIFY(QFile::copy(shipped, readOnly));
    // QFile::copy passes on the permissions too, so a plain copy of this file would leave the user
    // with rules that cannot be edited. The WriteOwner check below covers that.
    QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

    // The data folder does not exist yet, so prepareRulesFile has to create it together with
    // config.
    QVERIFY(!QFileInfo::exists(AppConfig::dataFolder));
    QVERIFY(AppConfig::prepareRulesFile(readOnly));
    QVERIFY(QFileInfo(AppConfig::dataFolder + QStringLiteral("/config")).isDir());
    QCOMPARE(readBytes(AppConfig::rulesFilePath()), readBytes(shipped));
    QVERIFY(QFile::permissions(AppConfig::rulesFilePath()) & QFile::WriteOwner);
    // Only a failure is logged; a successful copy leaves no log file.
    QVERIFY(!QFileInfo::exists(runtimeLogPath()));
}

void TstStartupConfig::existingRulesAreKept()
{
    // Differs from the shipped rules and starts with an empty line, so replacing or tidying the
    // file would show.
    writeBytes(AppConfig::rulesFilePath(), "\ncurl");
    QVERIFY(
        AppConfig::prepareRulesFile(QString::fromLatin1(ShippedData) + QStringLiteral("/config/default_rules.txt")));
    QCOMPARE(readBytes(AppConfig::rulesFilePath()), QByteArray("\ncurl"));
}

void TstStartupConfig::failedRulesCopyIsLogged()
{
    QVERIFY(!AppConfig::prepareRulesFile(m_dir.filePath(QStringLiteral("no_such_rules.txt"))));
    QVERIFY(!QFileInfo::exists(AppConfig::rulesFilePath()));
    // The folder is made before the copy is tried and stays after the failure.
    QVERIFY(QFileInfo(AppConfig::dataFolder + QStringLiteral("/config")).isDir());
    const QByteArray log = readBytes(runtimeLogPath());
    // Only the end of the line is compared, as other text may come before the ">>". The count
    // below makes sure that it is a single line.
    QVERIFY2(log.endsWith(">>: Generate rules.txt failed.\r\n"), log.constData());
    QCOMPARE(log.count('\n'), 1);
}

void TstStartupConfig::appSettings()
{
    QVERIFY(!AppConfig::loadAppSettings()); // first start: no file
    QVERIFY(QFileInfo(AppConfig::dataFolder).isDir());
    QVERIFY(AppConfig::appSettings.entries().isEmpty());
    QCOMPARE(AppConfig::appSettings.path(), AppConfig::appSettingsPath());
    AppConfig::appSettings.entry(QStringLiteral("minispeed")) = QStringLiteral("0.5");
    AppConfig::appSettings.save();
    AppConfig::appSettings = VarStore();
    QVERIFY(AppConfig::loadAppSettings());
    QCOMPARE(AppConfig::appSettings.value(QStringLiteral("minispeed")), QStringLiteral("0.5"));
    QVERIFY(AppConfig::settingsNotice.isEmpty());
    writeBytes(AppConfig::appSettingsPath(), "<Vars><minispeed>");
    QVERIFY(!AppConfig::loadAppSettings());
    QVERIFY(AppConfig::appSettings.entries().isEmpty());
    // The damaged file is kept aside and start-up has words for it.
    QVERIFY(!QFileInfo::exists(AppConfig::appSettingsPath()));
    QVERIFY2(AppConfig::settingsNotice.contains(QLatin1String("It was set aside as ")),
             qPrintable(AppConfig::settingsNotice));
    QCOMPARE(QDir(AppConfig::dataFolder).entryList({QStringLiteral("appconfig.xml.damaged-*")}).size(), 1);
}

void TstStartupConfig::shippedVendorSettingsMatchDefaults()
{
    // Kept before loading, so the shipped program.xml is compared with the built-in defaults and
    // the two cannot drift apart.
    const QString home = AppConfig::homeUrl, help = AppConfig::helpUrl, email = AppConfig::supportEmail;
    QVERIFY(AppConfig::loadVendorSettings(QString::fromLatin1(ShippedData) + QStringLiteral("/program.xml")));
    QCOMPARE(AppConfig::homeUrl, home);
    QCOMPARE(AppConfig::helpUrl, help);
    QCOMPARE(AppConfig::supportEmail, email);
}

void TstStartupConfig::shippedRules()
{
    const QString text = readTextFile(QString::fromLatin1(ShippedData) + QStringLiteral("/config/default_rules.txt"));
    QStringList names;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString name = line.trimmed();
        // Skips blank lines, single characters and comments, so none of these count towards the
        // limits below.
        if (name.size() < 2 || name.startsWith(QLatin1Char('#')))
            continue;
        // Rules name a program by its file name alone, so a path is an error.
        QVERIFY2(name.size() <= 127 && !name.contains(QLatin1Char('/')), qPrintable(name));
        names << name;
    }
    for (const char *expected : {"firefox", "firefox-esr", "chromium", "google-chrome", "iexplore.exe", "chrome.exe",
                                 "firefox.exe", "safari.exe", "WebKit2WebProcess.exe", "opera.exe"})
        QVERIFY2(names.contains(QLatin1String(expected)), expected);
    QVERIFY(names.size() <= 128);
    // removeDuplicates returns how many entries it removed; 0 means that each name occurs once.
    QCOMPARE(names.removeDuplicates(), 0);
}

void TstStartupConfig::shippedImagesLoad_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"splash.png", "icon.png", "icon-gray.png", "connect.png", "disconnect.png",
                             "buttons/start.png", "buttons/stop.png", "buttons/refresh.png", "buttons/setting.png",
                             "buttons/icon_help.png", "buttons/icon_aboutus.png", "buttons/window-close.png"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TstStartupConfig::shippedImagesLoad()
{
    QFETCH(QString, name);
    const QImage image(QString::fromLatin1(ShippedData) + QStringLiteral("/images/") + name);
    // QImage gives a null image for a missing file as well as for one it cannot decode.
    QVERIFY(!image.isNull());
    // The splash picture has a fixed size; the other images are icons and must be square and at
    // least 32 pixels wide.
    if (name == QLatin1String("splash.png"))
        QCOMPARE(image.size(), QSize(480, 360));
    else
        QVERIFY(image.width() >= 32 && image.width() == image.height());
}

// Written out in place of the Qt Test macro so that the application name is set before the tests
// run; it is the folder name that folders() expects. qExec returns the number of failed tests, so
// the exit code is 0 only if all passed.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Corvane Proxy Chain"));
    TstStartupConfig test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startupconfig.moc"
