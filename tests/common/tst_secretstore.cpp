// SPDX-License-Identifier: GPL-3.0-or-later
// The proxy password in a real Secret Service: a keyring daemon on a private
// session bus, unlocked with a test password (tests/with-keyring). What the
// program files there is checked with the desktop's own client (secret-tool)
// too, and the key file stays the road where no service answers.
#include "common/platform/dataprotection.h"
#include "common/platform/secretstore.h"
#include "common/varstore.h"
#include "proxysettings.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// What the desktop's own client finds filed under id; empty when nothing.
QString secretToolLookup(const QString &id)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("id"), id});
    if (!tool.waitForFinished(30000) || tool.exitCode() != 0)
        return QString();
    return QString::fromUtf8(tool.readAllStandardOutput());
}

QString idOf(const QString &stored)
{
    return stored.mid(secretServicePrefix().size());
}

// The session bus hidden for the lifetime of the object, as on a desktop
// without one.
class NoSessionBus
{
public:
    NoSessionBus() : address(qgetenv("DBUS_SESSION_BUS_ADDRESS")) { qunsetenv("DBUS_SESSION_BUS_ADDRESS"); }
    ~NoSessionBus() { qputenv("DBUS_SESSION_BUS_ADDRESS", address); }

private:
    const QByteArray address;
};

} // namespace

class TstSecretStore : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

    QByteArray settingsFileBytes(VarStore &settings)
    {
        settings.save();
        QFile file(settings.path());
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        return file.readAll();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY2(SecretStore::isAvailable(), "run through tests/with-keyring");
    }

    void storeLookupRemove()
    {
        QVERIFY(SecretStore::store(QStringLiteral("t-1"), QStringLiteral("test"), QStringLiteral("pässwörd ☃")));
        QString found;
        QVERIFY(SecretStore::lookup(QStringLiteral("t-1"), &found));
        QCOMPARE(found, QStringLiteral("pässwörd ☃"));
        // Stored again under the same id: replaced, not doubled.
        QVERIFY(SecretStore::store(QStringLiteral("t-1"), QStringLiteral("test"), QStringLiteral("second")));
        QVERIFY(SecretStore::lookup(QStringLiteral("t-1"), &found));
        QCOMPARE(found, QStringLiteral("second"));
        QCOMPARE(secretToolLookup(QStringLiteral("t-1")), QStringLiteral("second"));

        QVERIFY(SecretStore::remove(QStringLiteral("t-1")));
        QString error;
        QVERIFY(!SecretStore::lookup(QStringLiteral("t-1"), &found, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(SecretStore::remove(QStringLiteral("never-filed")));
    }

    void passwordGoesToTheService()
    {
        VarStore settings(dir.path() + QStringLiteral("/service.xml"));
        QVERIFY(ProxySettings::setPassword(settings, QStringLiteral("s3cret-pw")));
        const QString stored = settings.value(QStringLiteral("proxyPassword"));
        QVERIFY2(isInSecretService(stored), qPrintable(stored));
        const QByteArray xml = settingsFileBytes(settings);
        QVERIFY(!xml.contains("s3cret"));
        QVERIFY(!xml.contains(protectedTextPrefix().toLatin1()));
        // The keyring holds it for any client of the desktop, not only us.
        QCOMPARE(secretToolLookup(idOf(stored)), QStringLiteral("s3cret-pw"));

        VarStore reread(settings.path());
        QVERIFY(reread.reload());
        QCOMPARE(ProxySettings::password(reread), QStringLiteral("s3cret-pw"));
        // Saved again unchanged: the same entry, nothing new filed.
        QVERIFY(ProxySettings::setPassword(reread, QStringLiteral("s3cret-pw")));
        QCOMPARE(reread.value(QStringLiteral("proxyPassword")), stored);
    }

    // What happens to the entry a stored value names when the password
    // changes or goes.
    void replacedEntriesLeaveTheService_data()
    {
        QTest::addColumn<QString>("next");
        QTest::newRow("changed") << QStringLiteral("another-pw");
        QTest::newRow("cleared") << QString();
    }
    void replacedEntriesLeaveTheService()
    {
        QFETCH(QString, next);
        VarStore settings;
        QVERIFY(ProxySettings::setPassword(settings, QStringLiteral("first-pw")));
        const QString first = settings.value(QStringLiteral("proxyPassword"));
        QCOMPARE(secretToolLookup(idOf(first)), QStringLiteral("first-pw"));
        QVERIFY(ProxySettings::setPassword(settings, next));
        QCOMPARE(secretToolLookup(idOf(first)), QString());
        QCOMPARE(ProxySettings::password(settings), next);
        if (!next.isEmpty())
            QCOMPARE(secretToolLookup(idOf(settings.value(QStringLiteral("proxyPassword")))), next);
    }

    // Values written before there was a service move into it on the next save.
    void earlierValuesMoveIn_data()
    {
        QTest::addColumn<bool>("sealed");
        QTest::newRow("sealed with the key file") << true;
        QTest::newRow("plain, written by hand") << false;
    }
    void earlierValuesMoveIn()
    {
        QFETCH(bool, sealed);
        VarStore settings;
        if (sealed) {
            NoSessionBus none;
            QVERIFY(!SecretStore::isAvailable());
            QVERIFY(ProxySettings::setPassword(settings, QStringLiteral("older-pw")));
            QVERIFY(settings.value(QStringLiteral("proxyPassword")).startsWith(protectedTextPrefix()));
        } else {
            settings.entry(QStringLiteral("proxyPassword")) = QStringLiteral("older-pw");
        }
        // The settings dialog stores what it shows.
        QVERIFY(ProxySettings::setPassword(settings, ProxySettings::password(settings)));
        const QString moved = settings.value(QStringLiteral("proxyPassword"));
        QVERIFY2(isInSecretService(moved), qPrintable(moved));
        QCOMPARE(secretToolLookup(idOf(moved)), QStringLiteral("older-pw"));
        QCOMPARE(ProxySettings::password(settings), QStringLiteral("older-pw"));
    }

    // Without a service the key file keeps the password, and a value that
    // names the service never passes for a password.
    void withoutTheService()
    {
        VarStore settings;
        QVERIFY(ProxySettings::setPassword(settings, QStringLiteral("kept-pw")));
        const QString inService = settings.value(QStringLiteral("proxyPassword"));
        NoSessionBus none;
        QVERIFY(!SecretStore::isAvailable());
        QCOMPARE(ProxySettings::password(settings), QString());
        VarStore offline;
        QVERIFY(ProxySettings::setPassword(offline, QStringLiteral("offline-pw")));
        const QString stored = offline.value(QStringLiteral("proxyPassword"));
        QVERIFY(stored.startsWith(protectedTextPrefix()));
        QVERIFY(!stored.contains(QStringLiteral("offline-pw")));
        QCOMPARE(ProxySettings::password(offline), QStringLiteral("offline-pw"));
        QVERIFY(isInSecretService(inService));
    }

    void missingEntryIsNoPassword()
    {
        VarStore settings;
        settings.entry(QStringLiteral("proxyPassword")) = secretServicePrefix() + QStringLiteral("no-such-entry");
        QCOMPARE(ProxySettings::password(settings), QString());
        VarStore options;
        settings.entry(QStringLiteral("proxySupport")) = QStringLiteral("1");
        settings.entry(QStringLiteral("proxyHostName")) = QStringLiteral("127.0.0.1");
        settings.entry(QStringLiteral("proxyUserName")) = QStringLiteral("alice");
        ProxySettings::collectOptions(settings, options);
        QVERIFY(!options.value(QStringLiteral("Socks5ProxyPassword")).contains(QStringLiteral("no-such-entry")));
        QVERIFY(!options.value(QStringLiteral("HttpsProxyAuthenticator")).contains(QStringLiteral("no-such-entry")));
    }
};

QTEST_GUILESS_MAIN(TstSecretStore)
#include "tst_secretstore.moc"
