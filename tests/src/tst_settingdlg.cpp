// SPDX-License-Identifier: GPL-3.0-or-later
// The settings dialog, the protected proxy password and the proxy options,
// the last against Debian's tor (DisableNetwork 1).
#include "appconfig.h"
#include "countryselection.h"
#include "proxysettings.h"
#include "settingdlg.h"
#include "toroptionsender.h"

#include "realtor.h"

#include "common/platform/autostart.h"
#include "common/platform/dataprotection.h"
#include "common/varstore.h"
#include "torcontrol/torcontrol.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

namespace {
const QString BridgeFp = QStringLiteral("B29776333680347156613F4244E6AAB65893D8EE");
const QString BridgeCert = QStringLiteral("bs6fypRRhPWykyut+lumm7ev6b0KQ8aO/W/HjTRWwMIYm7SKR1E+1fpc9/aYJ7FvZCnfWw");
} // namespace

class TstSettingDlg : public QObject
{
    Q_OBJECT

    QTemporaryDir data;

    // Finds a widget by its object name and type. findChild() returns null when nothing matches
    // and the callers dereference the result directly, so renaming a widget in the dialog makes
    // these tests crash rather than report a failed comparison.
    template <typename T> static T *field(QWidget &dlg, const char *name)
    {
        return dlg.findChild<T *>(QString::fromLatin1(name));
    }

private slots:
    // Qt Test runs this once before the first test. The data folder is assigned after
    // fillDefaults(), so the temporary path stands whatever the defaults put there.
    void initTestCase()
    {
        QVERIFY(data.isValid());
        AppConfig::fillDefaults();
        AppConfig::dataFolder = data.path();
        // The temporary directory is new, so there is no file to read yet. The call matters for
        // the path, which the round-trip test later uses to read back what the dialog saved.
        AppConfig::appSettings.load(data.path() + QStringLiteral("/appconfig.xml"));
    }

    // Settings are stored as text, so numbers and switches are strings here too. The rows show the
    // type codes: "0" fills Socks5Proxy, "1" Socks4Proxy and "2" HttpsProxy.
    void proxyOptions_data()
    {
        QTest::addColumn<QString>("support");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        // Socks4Proxy, Socks5Proxy, Socks5ProxyUsername, Socks5ProxyPassword, HttpsProxy, HttpsProxyAuthenticator
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("fresh settings") << ""
                                        << ""
                                        << ""
                                        << ""
                                        << ""
                                        << "" << QStringList{"", "", "", "", "", ""};
        QTest::newRow("socks4 without user") << "1"
                                             << "1"
                                             << "10.0.0.1"
                                             << "0"
                                             << ""
                                             << "" << QStringList{"10.0.0.1", "", "", "", "", ""};
        // The credentials are not tied to the chosen type: with SOCKS 5 they fill the Socks5 pair
        // and also the HTTPS authenticator, joined as "u:p".
        QTest::newRow("socks5 with user and password") << "1"
                                                       << "0"
                                                       << "127.0.0.1"
                                                       << "1080"
                                                       << "u"
                                                       << "p" << QStringList{"", "127.0.0.1:1080", "u", "p", "", "u:p"};
        // Tor refuses a SOCKS 5 user name without its password.
        QTest::newRow("socks5 user without password") << "1"
                                                      << "0"
                                                      << "h"
                                                      << "0"
                                                      << "u"
                                                      << "" << QStringList{"", "h", "", "", "", "u:"};
        // The authenticator keeps its colon when the password is empty, giving "u:". The SOCKS 5
        // pair stays empty because the type is "2".
        QTest::newRow("https user without password") << "1"
                                                     << "2"
                                                     << "h"
                                                     << "8080"
                                                     << "u"
                                                     << "" << QStringList{"", "", "", "", "h:8080", "u:"};
        // Switching the proxy off blanks the three addresses and the SOCKS 5 credentials, while
        // the authenticator is still built from the stored user and password.
        QTest::newRow("proxy off keeps the authenticator") << "0"
                                                           << "0"
                                                           << "h"
                                                           << "0"
                                                           << "u"
                                                           << "p" << QStringList{"", "", "", "", "", "u:p"};
        // A combo box without a selection has index -1, so this value can be stored as text. It
        // matches no type, and no address is set even though the proxy is switched on.
        QTest::newRow("type out of range") << "1"
                                           << "-1"
                                           << "h"
                                           << "0"
                                           << ""
                                           << "" << QStringList{"", "", "", "", "", ""};
    }
    void proxyOptions()
    {
        QFETCH(QString, support);
        QFETCH(QString, type);
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QStringList, expected);
        VarStore settings, options;
        settings.entry("proxySupport") = support;
        settings.entry("proxyType") = type;
        settings.entry("proxyHostName") = host;
        settings.entry("proxyPort") = port;
        settings.entry("proxyUserName") = user;
        // The password goes in through setPassword() and not through entry(), so collectOptions()
        // has to open the sealed value before it can produce "p" or "u:p". The rows with an empty
        // password also require setPassword() to report success.
        QVERIFY(ProxySettings::setPassword(settings, password));
        ProxySettings::collectOptions(settings, options);
        const QStringList names = {"Socks4Proxy",         "Socks5Proxy", "Socks5ProxyUsername",
                                   "Socks5ProxyPassword", "HttpsProxy",  "HttpsProxyAuthenticator"};
        // The loop below looks up six known names and would not notice a seventh option, so the
        // number of options is checked separately.
        QCOMPARE(options.toHash().size(), 6);
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(options.value(names[i]), expected[i]);
    }

    void hostWithPort_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no port") << "proxy.example" << 0 << "proxy.example";
        QTest::newRow("port appended") << "proxy.example" << 1080 << "proxy.example:1080";
        // A port written in the host field wins over the separate one: 3128 stays and 1080 is
        // dropped.
        QTest::newRow("host names its own port") << "proxy.example:3128" << 1080 << "proxy.example:3128";
        // Without brackets the result would be "::1:1080", which is itself a valid IPv6 address,
        // and the port would be lost. The colons in a bare address must therefore not be taken for
        // a port separator.
        QTest::newRow("bare IPv6 bracketed") << "::1" << 1080 << "[::1]:1080";
        QTest::newRow("bracketed IPv6 without port") << "[::1]" << 1080 << "[::1]:1080";
        QTest::newRow("bracketed IPv6 with port") << "[::1]:9" << 1080 << "[::1]:9";
        // An empty host must not become ":1080", because an empty text is how an unset proxy
        // address is expressed.
        QTest::newRow("empty host stays empty") << "" << 1080 << "";
    }
    void hostWithPort()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, expected);
        QCOMPARE(ProxySettings::hostWithPort(host, port), expected);
    }

    // Takes the password through setPassword(), the saved file and a second store. The "ä" checks
    // that the text survives the conversions to bytes and back.
    void passwordIsStoredProtected()
    {
        VarStore settings(data.path() + QStringLiteral("/pw.xml"));
        QVERIFY(ProxySettings::setPassword(settings, QStringLiteral("s3cret-pässword")));
        settings.save();
        QFile file(settings.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray xml = file.readAll();
        // The search uses just the ASCII start of the password, since the "ä" could be written in
        // more than one way in the file. The prefix check that follows shows that a sealed value
        // was written, as a file without any password would pass the first check too.
        QVERIFY(!xml.contains("s3cret"));
        QVERIFY(xml.contains(protectedTextPrefix().toLatin1()));

        // A separate store on the same path has nothing in memory from the first one, so the
        // password read here comes from the disk.
        VarStore reread(settings.path());
        QVERIFY(reread.reload());
        QCOMPARE(ProxySettings::password(reread), QStringLiteral("s3cret-pässword"));

        // The key is ours alone.
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(protectionKeyPath()).constData(), &st), 0);
        // st_mode also holds the file type, so the mask leaves the nine permission bits. 0600 is
        // read and write for the owner and nothing for group or others.
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QCOMPARE(st.st_uid, ::geteuid());
    }

    // A value without the protected prefix is returned unchanged. The dialog depends on this to
    // show a password that was put into the settings as plain text and to seal it on OK.
    void plainPasswordIsReadAsIs()
    {
        VarStore settings;
        settings.entry("proxyPassword") = QStringLiteral("typed-by-hand");
        QCOMPARE(ProxySettings::password(settings), QStringLiteral("typed-by-hand"));
    }

    // Opens a sealed text once as a control, then requires failure for a changed text and for a
    // missing key. Without the control, a value that never opens would pass as well.
    void alteredOrForeignValuesDoNotOpen()
    {
        const QString sealed = protectText(QStringLiteral("pw"));
        QVERIFY(isProtectedText(sealed));
        QString clear;
        QVERIFY(unprotectText(sealed, &clear));
        QCOMPARE(clear, QStringLiteral("pw"));

        QString altered = sealed;
        const int last = altered.size() - 3;
        // Choosing "B" when the character is already "A" guarantees a real change. With one fixed
        // replacement the text could stay as it was and would then open.
        altered[last] = altered[last] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        QVERIFY(!unprotectText(altered, &clear));

        // A copy of the settings without the key (another machine, another user).
        const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
        QTemporaryDir other;
        // The key is looked up below XDG_CONFIG_HOME, so an empty directory there hides it without
        // touching the real key file.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(other.path()));
        QString error;
        QVERIFY(!unprotectText(sealed, &clear, &error));
        QVERIFY(!error.isEmpty());
        // The environment belongs to the whole process, so the variable is restored for the tests
        // that follow. Opening the same text again shows that the missing key caused the failure.
        // If the variable was unset before, it is now empty, which the XDG rules treat alike.
        qputenv("XDG_CONFIG_HOME", configHome);
        QVERIFY(unprotectText(sealed, &clear));
    }

    // Loosens the mode of the key file and expects protectText() to refuse the key, then tightens
    // it and expects the key to work again.
    void keyReadableByOthersIsRefused()
    {
        const QByteArray path = QFile::encodeName(protectionKeyPath());
        // The result is not needed. The call makes sure that the key file exists, since chmod()
        // fails on a missing path.
        protectText(QStringLiteral("make sure the key exists"));
        QCOMPARE(::chmod(path.constData(), 0644), 0);
        QString clear, error;
        // protectText() signals failure by returning an empty text, with the reason in error.
        QVERIFY(protectText(QStringLiteral("x"), &error).isEmpty());
        QVERIFY(!error.isEmpty());
        // Later tests use the same key, so the mode has to go back to 0600 before this one ends.
        QCOMPARE(::chmod(path.constData(), 0600), 0);
        QVERIFY(!protectText(QStringLiteral("x")).isEmpty());
    }

    void otherUserCannotReadTheKey()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to act as a second user");
        // Sealed before the fork, so the child has the text in its memory and lacks nothing but
        // access to the key.
        const QString sealed = protectText(QStringLiteral("pw"));
        const pid_t child = ::fork();
        if (child == 0) {
            // The group has to change first: once the process has given up user 0 it may no longer
            // change its group. Exit code 2 marks a failed switch, so it cannot be mistaken for a
            // refusal by unprotectText().
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(2);
            // The codes are 0 for refused and 1 for opened. _exit() ends the child without running
            // the exit handlers and flushing the output buffers it inherited from the test
            // program.
            QString clear;
            ::_exit(unprotectText(sealed, &clear) ? 1 : 0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // WEXITSTATUS means something only after a normal exit, so a child killed by a signal has
        // to fail here.
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    void freshDialogStoresDefaults()
    {
        // An empty store stands for a first start. The dialog's constructor adds the missing keys,
        // which is why one of them is checked before OK is pressed.
        AppConfig::appSettings.clear();
        SettingDlg dlg;
        // Opening adds the missing keys.
        QVERIFY(AppConfig::appSettings.contains("proxyHostName"));
        QVERIFY(!field<QGroupBox>(dlg, "proxySupport")->isChecked());
        QCOMPARE(field<QComboBox>(dlg, "proxyType")->currentText(), QStringLiteral("Socks5"));
        QCOMPARE(field<QSpinBox>(dlg, "proxyPort")->value(), 0);
        QCOMPARE(field<QLineEdit>(dlg, "proxyPassword")->echoMode(), QLineEdit::Password);
        // click() emits its signal directly, without a visible window or a running event loop, so
        // the dialog's result and the stored values can be checked on the next lines.
        field<QPushButton>(dlg, "okBtn")->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(AppConfig::appSettings.value("proxySupport"), QStringLiteral("0"));
        QCOMPARE(AppConfig::appSettings.value("proxyType"), QStringLiteral("0"));
        QCOMPARE(AppConfig::appSettings.value("proxyPort"), QStringLiteral("0"));
        QCOMPARE(AppConfig::appSettings.value("proxyHostName"), QString());
        // An empty password is stored as an empty text and not as a sealed one, so there is no
        // prefix to find here.
        QCOMPARE(AppConfig::appSettings.value("proxyPassword"), QString());
    }

    // Loads hand-made settings into the dialog and presses OK without editing anything. The fields
    // must come back unchanged, apart from the password, which changes from plain to sealed.
    void dialogRoundTripAndPlainPasswordUpgrade()
    {
        AppConfig::appSettings.clear();
        AppConfig::appSettings.entry("proxySupport") = "1";
        AppConfig::appSettings.entry("proxyType") = "2";
        // The blanks around the host are deliberate: the dialog has to store the text exactly as
        // it was and not trim it.
        AppConfig::appSettings.entry("proxyHostName") = " proxy.example ";
        AppConfig::appSettings.entry("proxyPort") = "3128";
        AppConfig::appSettings.entry("proxyUserName") = "üser";
        AppConfig::appSettings.entry("proxyPassword") = "plain";
        {
            SettingDlg dlg;
            QVERIFY(field<QGroupBox>(dlg, "proxySupport")->isChecked());
            QCOMPARE(field<QComboBox>(dlg, "proxyType")->currentIndex(), 2);
            QCOMPARE(field<QLineEdit>(dlg, "proxyPassword")->text(), QStringLiteral("plain"));
            field<QPushButton>(dlg, "okBtn")->click();
        }
        QCOMPARE(AppConfig::appSettings.value("proxyHostName"), QStringLiteral(" proxy.example "));
        QCOMPARE(AppConfig::appSettings.value("proxyUserName"), QStringLiteral("üser"));
        // OK seals the password even though the user did not touch the field, so confirming the
        // dialog once is enough to replace a plain one.
        QVERIFY(isProtectedText(AppConfig::appSettings.value("proxyPassword")));
        // Reading the file through another store shows that OK also saved the settings and did not
        // just change them in memory.
        VarStore reread(AppConfig::appSettings.path());
        QVERIFY(reread.reload());
        QCOMPARE(ProxySettings::password(reread), QStringLiteral("plain"));
        QCOMPARE(reread.value("proxyUserName"), QStringLiteral("üser"));
    }

    void cancelStoresNothing()
    {
        AppConfig::appSettings.clear();
        AppConfig::appSettings.entry("proxyHostName") = "old";
        SettingDlg dlg;
        field<QLineEdit>(dlg, "proxyHostName")->setText("new");
        // The edit lives in the widget until OK is pressed, so cancelling must leave "old" in the
        // store.
        field<QPushButton>(dlg, "cancelBtn")->click();
        QCOMPARE(AppConfig::appSettings.value("proxyHostName"), QStringLiteral("old"));
    }

    void blockBoxFollowsTheSetting_data()
    {
        QTest::addColumn<QString>("stored"); // "-": no key yet
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("clicked"); // the box is clicked once before OK
        QTest::addColumn<QString>("saved");
        QTest::newRow("first run: off") << "-" << false << false << "0";
        QTest::newRow("first run, switched on") << "-" << false << true << "1";
        QTest::newRow("on stays on") << "1" << true << false << "1";
        QTest::newRow("on, switched off") << "1" << true << true << "0";
        QTest::newRow("a damaged value is off") << "yes" << false << false << "0";
    }

    // "Block listed programs while not connected": off by default, stored in
    // appconfig.xml, reachable with its mnemonic.
    void blockBoxFollowsTheSetting()
    {
        QFETCH(QString, stored);
        QFETCH(bool, shown);
        QFETCH(bool, clicked);
        QFETCH(QString, saved);
        AppConfig::appSettings.clear();
        if (stored != QLatin1String("-"))
            AppConfig::appSettings.entry("blockWhileNotConnected") = stored;
        SettingDlg dlg;
        auto *box = field<QCheckBox>(dlg, "blockBox");
        QCOMPARE(box->text(), QStringLiteral("&Block listed programs while not connected"));
        QCOMPARE(box->isChecked(), shown);
        if (clicked)
            box->click();
        field<QPushButton>(dlg, "okBtn")->click();
        QCOMPARE(AppConfig::appSettings.value("blockWhileNotConnected"), saved);
        VarStore reread;
        QVERIFY(reread.load(AppConfig::appSettingsPath()));
        QCOMPARE(reread.value("blockWhileNotConnected"), saved);
    }

    // The checkbox mirrors whether the autostart entry exists. The first dialog removes an entry
    // it finds, the second creates one, and a new dialog is built in between because the box gets
    // its state when the dialog is opened.
    void autostartFollowsTheBox()
    {
        const QString path = autostartEntryPath(AppConfig::productTitle);
        QVERIFY(!path.isEmpty());
        // QFile::open() creates a file but not its directories, so the folder has to exist first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile handMade(path);
        QVERIFY(handMade.open(QIODevice::WriteOnly));
        handMade.write("[Desktop Entry]\nType=Application\nExec=/usr/bin/true --something-else\n");
        handMade.close();
        {
            SettingDlg dlg;
            auto *box = field<QCheckBox>(dlg, "autostartBox");
            // The entry starts a different program, yet the box is checked: the presence of the
            // file counts, not its command.
            QVERIFY(box->isChecked());
            box->setChecked(false);
            field<QPushButton>(dlg, "okBtn")->click();
        }
        QVERIFY(!QFile::exists(path));
        {
            SettingDlg dlg;
            field<QCheckBox>(dlg, "autostartBox")->setChecked(true);
            field<QPushButton>(dlg, "okBtn")->click();
        }
        QVERIFY(QFile::exists(path));
        QFile entry(path);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        // The new entry has to name the running program. A substring is compared, so quoting or
        // arguments around the path do not matter.
        QVERIFY(entry.readAll().contains(QFile::encodeName(QCoreApplication::applicationFilePath())));
    }

    void bridgeLinesCheckedAsTyped_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("status");
        const QString good = QString("obfs4 127.0.0.41:21071 %1 cert=%2 iat-mode=0").arg(BridgeFp, BridgeCert);
        QTest::newRow("good obfs4 line") << "obfs4"
                                         << "" << good << "The bridge lines are good.";
        QTest::newRow("typed with Bridge in front") << "obfs4"
                                                    << ""
                                                    << "Bridge " + good << "The bridge lines are good.";
        QTest::newRow("half typed") << "obfs4"
                                    << ""
                                    << "obfs4 127.0.0.41"
                                    << "Line 1: bad address";
        QTest::newRow("fingerprint cut short")
            << "obfs4"
            << ""
            << "obfs4 127.0.0.41:21071 " + BridgeFp.left(20) << "Line 1: bad fingerprint";
        QTest::newRow("no cert") << "obfs4"
                                 << ""
                                 << "obfs4 127.0.0.41:21071 " + BridgeFp + " iat-mode=0"
                                 << "Line 1: missing cert";
        QTest::newRow("second line bad") << "obfs4" << good + "\n"
                                         << "1.2.3.4:1 " + BridgeFp
                                         << "Line 2: the line is for plain bridges, the transport chosen is obfs4";
        QTest::newRow("plain chosen") << "plain"
                                      << "" << good
                                      << "Line 1: the line is for obfs4 bridges, the transport chosen is plain";
        QTest::newRow("nothing typed") << "plain"
                                       << ""
                                       << ""
                                       << "Paste at least one bridge line.";
    }
    void bridgeLinesCheckedAsTyped()
    {
        QFETCH(QString, transport);
        QFETCH(QString, before);
        QFETCH(QString, typed);
        AppConfig::appSettings.clear();
        SettingDlg dlg;
        auto *lines = field<QPlainTextEdit>(dlg, "bridgeLines");
        auto *box = field<QComboBox>(dlg, "bridgeTransport");
        QVERIFY(lines && box && field<QCheckBox>(dlg, "useBridges") && field<QLabel>(dlg, "bridgeStatus"));
        QCOMPARE(box->count(), 3);
        QCOMPARE(box->itemText(0), QStringLiteral("obfs4"));
        QCOMPARE(box->itemText(1), QStringLiteral("snowflake"));
        QCOMPARE(box->itemText(2), QStringLiteral("plain"));
        field<QCheckBox>(dlg, "useBridges")->setChecked(true);
        box->setCurrentText(transport);
        lines->setPlainText(before);
        lines->moveCursor(QTextCursor::End);
        QTest::keyClicks(lines, typed);
        QCOMPARE(lines->toPlainText(), before + typed);
        QTEST(field<QLabel>(dlg, "bridgeStatus")->text(), "status");
    }

    void bridgesStoredAndShownAgain()
    {
        AppConfig::appSettings.clear();
        const QString text = QString("# mine\nBridge 127.0.0.42:21012 %1\n").arg(BridgeFp);
        {
            SettingDlg dlg;
            QVERIFY(!field<QCheckBox>(dlg, "useBridges")->isChecked());
            QVERIFY(!field<QPlainTextEdit>(dlg, "bridgeLines")->isEnabled());
            QCOMPARE(field<QComboBox>(dlg, "bridgeTransport")->currentText(), QStringLiteral("obfs4"));
            field<QCheckBox>(dlg, "useBridges")->setChecked(true);
            QVERIFY(field<QPlainTextEdit>(dlg, "bridgeLines")->isEnabled());
            field<QComboBox>(dlg, "bridgeTransport")->setCurrentText("plain");
            field<QPlainTextEdit>(dlg, "bridgeLines")->setPlainText(text);
            field<QPushButton>(dlg, "okBtn")->click();
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
        }
        VarStore reread(AppConfig::appSettings.path());
        QVERIFY(reread.reload());
        QCOMPARE(reread.value("useBridges"), QStringLiteral("1"));
        QCOMPARE(reread.value("bridgeTransport"), QStringLiteral("plain"));
        QCOMPARE(reread.value("bridgeLines"), text);
        SettingDlg again;
        QVERIFY(field<QCheckBox>(again, "useBridges")->isChecked());
        QCOMPARE(field<QComboBox>(again, "bridgeTransport")->currentText(), QStringLiteral("plain"));
        QCOMPARE(field<QPlainTextEdit>(again, "bridgeLines")->toPlainText(), text);
    }

    // With bridges on, lines tor cannot use would leave it offline: OK keeps
    // the dialog open on the Bridges tab and stores nothing. Off, the lines
    // are kept as typed.
    void okRefusedWhileBridgeLinesAreBad_data()
    {
        QTest::addColumn<bool>("useBridges");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("bridges on") << true << false;
        QTest::newRow("bridges off") << false << true;
    }
    void okRefusedWhileBridgeLinesAreBad()
    {
        QFETCH(bool, useBridges);
        QFETCH(bool, accepted);
        AppConfig::appSettings.clear();
        AppConfig::appSettings.entry("bridgeLines") = "old";
        SettingDlg dlg;
        dlg.show();
        field<QCheckBox>(dlg, "useBridges")->setChecked(useBridges);
        field<QPlainTextEdit>(dlg, "bridgeLines")->setPlainText("obfs4 1.2.3.4:443 " + BridgeFp);
        QString message;
        QTimer::singleShot(0, [&message] {
            if (QWidget *box = QApplication::activeModalWidget()) {
                message = box->findChild<QLabel *>("qt_msgbox_label")->text();
                box->close();
            }
        });
        field<QPushButton>(dlg, "okBtn")->click();
        QCOMPARE(dlg.result() == QDialog::Accepted, accepted);
        if (accepted) {
            QVERIFY(message.isEmpty());
            QCOMPARE(AppConfig::appSettings.value("bridgeLines"), "obfs4 1.2.3.4:443 " + BridgeFp);
        } else {
            QVERIFY(dlg.isVisible());
            QCOMPARE(message, QStringLiteral("The bridges cannot be used:\nLine 1: missing cert"));
            QCOMPARE(field<QTabWidget>(dlg, "tabWidget")->currentWidget()->objectName(), QStringLiteral("bridgesTab"));
            QCOMPARE(AppConfig::appSettings.value("bridgeLines"), QStringLiteral("old"));
            QCOMPARE(AppConfig::appSettings.value("useBridges"), QString());
        }
    }

    // Tor applies a SETCONF all or nothing: a bad proxy entry must not take the
    // exit-country options down with it.
    void refusedProxyKeepsTheCountryOptions_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("unresolvable host") << "0"
                                           << "no-such-proxy.invalid"
                                           << ""
                                           << "" << false;
        QTest::newRow("user without password") << "0"
                                               << "127.0.0.1:1"
                                               << "u"
                                               << "" << true;
        QTest::newRow("good socks5 with credentials") << "0"
                                                      << "127.0.0.1:1"
                                                      << "u"
                                                      << "p" << true;
        QTest::newRow("good https with user") << "2"
                                              << "127.0.0.1:1"
                                              << "u"
                                              << "" << true;
    }
    void refusedProxyKeepsTheCountryOptions()
    {
        const QString reason = RealTor::unavailableReason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        QFETCH(QString, type);
        QFETCH(QString, host);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, accepted);

        RealTor tor;
        TorControl control;
        QString err;
        QVERIFY2(tor.startWithController(control, &err), qPrintable(err));

        VarStore settings;
        CountrySelection::store(settings, false, QStringLiteral("{de},{nl}"));
        settings.entry("proxySupport") = "1";
        settings.entry("proxyType") = type;
        settings.entry("proxyHostName") = host;
        settings.entry("proxyUserName") = user;
        settings.entry("proxyPassword") = password;

        if (!user.isEmpty() && password.isEmpty() && type == QLatin1String("0")) {
            // What tor says to a user name sent alone, as the options once did.
            QMultiHash<QString, QString> alone;
            alone.insert(QStringLiteral("Socks5Proxy"), host);
            alone.insert(QStringLiteral("Socks5ProxyUsername"), user);
            QVERIFY(!control.setConf(alone, &err));
            QVERIFY2(err.contains(QLatin1String("Socks5ProxyPassword")), qPrintable(err));
        }
        QString error;
        QCOMPARE(TorOptionSender::apply(&control, settings, {}, false, &error), accepted);
        if (!accepted)
            QVERIFY2(error.contains(QLatin1String("Socks5Proxy")), qPrintable(error));
        QString exclude;
        QVERIFY(control.getConf(QStringLiteral("ExcludeNodes"), exclude, &err));
        QVERIFY2(exclude.contains(QLatin1String("{de}"), Qt::CaseInsensitive), qPrintable(exclude));
        QVERIFY2(exclude.contains(QLatin1String("{nl}"), Qt::CaseInsensitive), qPrintable(exclude));
        control.stop();
    }
};

QTEST_MAIN(TstSettingDlg)
#include "tst_settingdlg.moc"
