// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>

#include "anonymitystate.h"
#include "programchains.h"
#include "redirectmode.h"
#include "rtornetwork.h"
#include "torcontrol/bootstrapstatus.h"
#include "trafficreport.h"

class QCheckBox;

namespace Ui {
class MainWindow;
}

class BootstrapStallWatch;
class ChainCheck;
class CSplashWnd;
class CountryListBuilder;
class CountryTree;
class GeoIpResolver;
class RelayDescriptor;
class SpeedSetingForm;
class TorControl;
class InstanceChannel;
class QAction;
class QLabel;
class QMessageBox;
class QMenu;
class QTimer;
class QToolButton;

// The program's one window: Home, Countries, Connections and (in debug mode)
// Debug pages, the toolbar, the status bar and the tray icon. Closing it
// hides it to the tray; only Exit or Quit ends the program.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The 32-bit handle stored in the shared configuration block; a second
    // copy of the program reaches this window through it.
    quint32 nativeHandle() const { return handle; }
    // Keeps the redirect service running (the first call starts the traffic
    // timer); a service that cannot be started is reported with a message.
    void keepServiceRunning();
    int anonymityState() const { return state; }
    // Whether closing hides the window to a tray (false: it minimises).
    bool closesToTray() const;

    // Countries page and speed group.
    void loadCountrySelection();
    void updateCountrySummary();
    void refreshCountryList();
    bool addRelayToCountryList(const RelayDescriptor &descriptor, bool filter);
    // speedEdit shows the minimum as "<setting> Mbit/sec".
    void showMinSpeed(const QString &setting);
    // A new minimum from the speed form: shown, handed to the filter, and
    // while established all relays are filtered again with it.
    void applyMinSpeed(const QString &setting);
    RTorNetwork &torNetwork() { return network; }
    TorControl *controller() const { return torControl; }
    CountryListBuilder *countryListBuilder();
    // What listed programs do now (byte 1 of the block follows it).
    const RedirectMode &listedProgramMode() const { return redirectMode; }
    // The Exit path without its question (signals, lost display).
    void quitNow();
    // The part of Exit that is safe while the process ends inside exit().
    void leaveAtProcessEnd();

public slots:
    // A second copy of the program asked for this window.
    void bringToFront();

    // Tray
    void trayMenuAction(QAction *action);
    void iconActivated(QSystemTrayIcon::ActivationReason reason);

    // Toolbar
    void on_settingBtn_clicked();
    void on_helpBtn_clicked();
    void on_aboutBtn_clicked();
    void onExitClick();

    // Anonymity control
    void on_startBtn_clicked();
    void on_stopBtn_clicked();
    void on_changeBtn_clicked();
    void enableNewIdentity();
    void started();
    void stopped(int errorCode, QProcess::ExitStatus exitStatus);
    void connected();
    void authenticated();
    void bootstrapStatusChanged(BootstrapStatus bs);
    void circuitEstablished();
    void startFailed(QString errmsg);
    void connectFailed(QString errmsg);
    void authenticationFailed(QString errmsg);
    void disconnect();
    void disconnected();
    void addressMapped(QString from, QString to, QDateTime expires);
    void OnCheckInstall();
    void log(tc::Severity type, QString message);
    void addCircuit(Circuit circuit);
    void addStream(Stream stream);
    // The control link broke: the daemon is stopped and the reason shown.
    void controlLinkFailed(const QString &reason);

signals:
    // Every status line the window shows (statusLabel and tray tooltip),
    // and every tray balloon, as they are shown.
    void statusShown(const QString &text);
    void balloonShown(const QString &title, const QString &message);

public slots:

    // Program group
    void on_appsetBtn_clicked();
    void on_ieCheck_clicked();
    void on_chromeCheck_clicked();
    void on_firefoxCheck_clicked();
    void on_safariCheck_clicked();
    void on_operaCheck_clicked();

    // Countries
    void newDescriptors(QStringList ids);
    void on_countrylistBtn_clicked();
    void on_countryaddBtn_clicked();
    void on_countryremoveBtn_clicked();
    void on_applycountriesBtn_clicked();
    void on_cancelCountryBtn_clicked();
    void on_includeRadio_toggled(bool checked);
    void on_exludeRadio_toggled(bool checked);
    void on_countrysetBtn_clicked();

    // Speed
    void on_speedBtn_clicked();

    // Chain and connection views
    void onNewIp();
    void OnSpeedTimer();
    void on_circuitlistBtn_clicked();

    // Debug page
    void on_clearBtn_clicked();
    void on_testBtn_clicked();
    void on_cmdsendBtn_clicked();
    void on_savercBtn_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Construction steps that the other parts of the window fill in.
    void createToolButtons();
    void createSpeedForm();
    void setupCountryList();
    void createToolbar();
    bool createSharedBlock();
    void openGeoIp();
    void createTorControl();
    void connectNetwork();
    void createTray();
    void setState(int s);
    void enableCountryButtons();
    void refreshProgramSummary();
    void applyBrowserCheck(QCheckBox *box, bool checked);
    // One SETCONF of every collected option; tells the user when Tor refuses.
    bool sendTorOptions();
    void applyRedirectMode();
    void reportLoss();
    void noteLoss();
    void showLossState();
    // Stops a start that cannot go on; the loss report names text.
    void failStart(const QString &text);
    void releaseSharedBlock();
    void watchExitRequests();
    void createSpeedTimer();
    void bridgeWatchFired();

    void updateTrayFallback();
    void showAndActivate();
    void showStatus(const QString &text);
    // "CC address -> ..." of the relays with these fingerprints, first hop first.
    QString chainText(const QStringList &ids);
    // A Connections row, its detail ending with the program's own chain.
    QStringList connectionRow(const QString &program, const TrafficCounters &counters);

    // A number of seconds from the settings; fallback when unset or not
    // a positive number.
    static bool blockSetting();
    static int settingSeconds(const char *key, int fallback);
    void renewalGaveUp();
    // After a change that excludes relays: the chain shown is dropped and
    // one under the new settings awaited; without one, the user hears so
    // and may go back to before (previous: the settings then).
    void startChainCheck(const QString &setting, const QMap<QString, QString> &previous);
    void chainCheckFailed(const QString &text);
    void undoChainChange();
    static int renewGiveUpMs();

    int state = NotRunning;
    QString lastError;
    RedirectMode redirectMode;
    int runNumber = 0;         // counts Starts: late reports of a past run
    bool stopAsked = false;    // the user's Stop (or Exit) ends this daemon
    bool networkGated = false; // launched with DisableNetwork 1
    QString failureText;       // why the daemon ended, when we know it
    bool lossReported = false; // this run's loss was told
    QString lossShown;         // and in these words
    // What broke the last control link, shown until the next start.
    QString linkFault;
    BootstrapStallWatch *stallWatch = nullptr;
    QTimer *renewGiveUpTimer = nullptr;
    ChainCheck *chainCheck = nullptr;
    // The offer to undo, while shown.
    QPointer<QMessageBox> chainBox;
    QMap<QString, QString> settingsBeforeChange;
    QString shownMinSpeed;
    RTorNetwork network;
    ProgramChains programChains;
    TorControl *torControl = nullptr;
    GeoIpResolver *geoIp = nullptr;
    SpeedSetingForm *speedForm = nullptr;
    CountryListBuilder *countryBuilder = nullptr;
    CountryTree *countryTree = nullptr;
    uchar *redirectBlock = nullptr;
    quint32 handle = 0;
    InstanceChannel *instanceChannel = nullptr;
    QTimer *speedTimer = nullptr;
    // Runs from authentication until tor reaches its bridge; when it fires
    // first, the bridges are said to be unreachable.
    QTimer *bridgeWatch = nullptr;
    QLabel *rateLabel = nullptr;
    QPointer<CSplashWnd> aboutWnd;

    QToolButton *settingBtn = nullptr;
    QToolButton *helpBtn = nullptr;
    QToolButton *aboutBtn = nullptr;
    QToolButton *exitBtn = nullptr;

    QSystemTrayIcon *trayIcon = nullptr;
    QMenu *trayMenu = nullptr;
    QAction *connectAction = nullptr;
    QAction *changeIpAction = nullptr;
    QAction *homepageAction = nullptr;
    QAction *restoreAction = nullptr;
    QAction *quitAction = nullptr;

    Ui::MainWindow *ui;
};
