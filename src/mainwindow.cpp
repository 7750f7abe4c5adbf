// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainwindow.h"

#include "anonymityview.h"
#include "appconfig.h"
#include "bootstrapstallwatch.h"
#include "bridgesettings.h"
#include "chaincheck.h"
#include "common/platform/exitsignals.h"
#include "common/platform/instancechannel.h"
#include "common/platform/listenerowner.h"
#include "common/platform/redirectmodule.h"
#include "common/platform/shellopen.h"
#include "common/showmessage.h"
#include "common/utils.h"
#include "common/writereport.h"
#include "countrylistbuilder.h"
#include "countryselection.h"
#include "countrytree.h"
#include "csplashwnd.h"
#include "geoipresolver.h"
#include "programdlg.h"
#include "programrules.h"
#include "redirect/sharedlayout.h"
#include "redirectconfig.h"
#include "redirectmode.h"
#include "redirectservice.h"
#include "relayspeedfilter.h"
#include "settingdlg.h"
#include "sharedblock.h"
#include "speedsetingform.h"
#include "torcontrol/controlconnection.h"
#include "torcontrol/relaydescriptor.h"
#include "torcontrol/torcontrol.h"
#include "torlaunch.h"
#include "toroptionsender.h"
#include "trafficreport.h"
#include "ui_mainwindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdlib>

// The built-in support address, whatever the vendor settings replaced it by.
static QString defaultSupportEmail()
{
    // fillDefaults() writes over the live values, so these five are kept aside and put back once
    // the built-in address has been read.
    const QString title = AppConfig::productTitle, home = AppConfig::homeUrl, help = AppConfig::helpUrl;
    const QString email = AppConfig::supportEmail, company = AppConfig::companyName;
    AppConfig::fillDefaults();
    const QString builtIn = AppConfig::supportEmail;
    AppConfig::productTitle = title;
    AppConfig::homeUrl = home;
    AppConfig::helpUrl = help;
    AppConfig::supportEmail = email;
    AppConfig::companyName = company;
    return builtIn;
}

// The window that the last hook of the process sees to.
static MainWindow *exitingWindow = nullptr;

// ---------------------------------------------------------------------------
// Construction. The order matters: later steps rely on what earlier ones set.

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    // The network manager, a member, exists before the body runs.

    // The toolbar's buttons exist before setupUi so that their
    // on_<name>_clicked slots are connected with the form's.
    createToolButtons();
    ui->setupUi(this);

    // Default minimum relay speed (saved by whoever changes it), in force at
    // once: the network manager read the setting before it existed.
    if (!AppConfig::appSettings.contains(QStringLiteral("minispeed")))
        AppConfig::appSettings.entry(QStringLiteral("minispeed")) = QStringLiteral("0.5");
    network.setMinSpeed(RelaySpeedFilter::minSpeedFromSetting(AppConfig::appSettings.value("minispeed")));

    // The pages as a fresh start shows them.
    createSpeedForm();
    ui->countryProgress->setValue(0);
    ui->mainWidget->setCurrentIndex(0);
    setupCountryList();
    ui->connectionList->setSortingEnabled(true);
    for (int column = 0; column < 4; ++column)
        ui->connectionList->setColumnWidth(column, column == 0 ? 160 : 90);
    ui->countryselList->setSortingEnabled(true);
    ui->progressBar->setValue(0);
    ui->applycountriesBtn->setEnabled(false);
    ui->cancelCountryBtn->setEnabled(false);
    rateLabel = new QLabel(tr(" 0 KB/s "), this);
    rateLabel->setObjectName(QStringLiteral("rateLabel"));
    ui->statusBar->addWidget(rateLabel);
    setWindowTitle(AppConfig::productTitle + " " + applicationVersion());

    // Toolbar.
    createToolbar();

    // The Debug page only in debug mode.
    if (!AppConfig::debugMode)
        ui->mainWidget->removeTab(ui->mainWidget->indexOf(ui->debugTab));

    // The shared configuration block; without it the program ends.
    if (!createSharedBlock()) {
        // The cause in words after the designed text: a squatted name is not
        // something support can mend.
        QString text = tr("Create Share data failed, please contact us at %1").arg(defaultSupportEmail());
        const QString cause = configBlockCause();
        if (!cause.isEmpty())
            text += "\n" + tr("The shared configuration block cannot be used: %1.").arg(cause);
        QMessageBox box(QMessageBox::NoIcon, AppConfig::productTitle, text, QMessageBox::Ok, this);
        box.exec();
        std::exit(1);
    }

    ui->progressBar->setMaximum(AnonymityView::ProgressMaximum);

    // Countries, then the controller and the chain watch that report to the pages.
    openGeoIp();
    createTorControl();
    connectNetwork();

    createTray();

    // Ready for Start: the idle state (listed programs as the blocking
    // setting says), the saved countries and programs, the termination
    // signals, and the timer that reads the redirect service's traffic.
    redirectMode.setBlockWhileNotConnected(blockSetting());
    setState(NotRunning);
    applyRedirectMode();
    watchExitRequests();
    loadCountrySelection();
    refreshProgramSummary();
    createSpeedTimer();
}

MainWindow::~MainWindow()
{
    if (exitingWindow == this) {
        ExitSignals::setLastHook(nullptr);
        exitingWindow = nullptr;
    }
    // The daemon also ends when the event loop ends by another road than Exit.
    if (torControl) {
        QObject::disconnect(torControl, nullptr, nullptr, nullptr);
        // No events may run while the window goes.
        torControl->setKeepsCallerResponsive(false);
        torControl->stop();
    }
    delete speedForm;
    delete ui;
}

void MainWindow::createToolButtons()
{
    auto make = [this](const char *name, const QString &text) {
        auto *button = new QToolButton(this);
        button->setObjectName(QLatin1String(name));
        button->setText(text);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(36, 22));
        button->setAutoRaise(true);
        return button;
    };
    settingBtn = make("settingBtn", tr("Settin&gs"));
    helpBtn = make("helpBtn", tr("He&lp"));
    aboutBtn = make("aboutBtn", tr("A&bout"));
    exitBtn = make("exitBtn", tr("E&xit"));
    connect(exitBtn, &QToolButton::clicked, this, &MainWindow::onExitClick);
}

void MainWindow::createToolbar()
{
    settingBtn->setIcon(QIcon(QStringLiteral("data/images/buttons/setting.png")));
    helpBtn->setIcon(QIcon(QStringLiteral("data/images/buttons/icon_help.png")));
    aboutBtn->setIcon(QIcon(QStringLiteral("data/images/buttons/icon_aboutus.png")));
    exitBtn->setIcon(QIcon(QStringLiteral("data/images/buttons/window-close.png")));
    ui->startBtn->setIcon(QIcon(QStringLiteral("data/images/buttons/start.png")));
    ui->stopBtn->setIcon(QIcon(QStringLiteral("data/images/buttons/stop.png")));
    ui->changeBtn->setIcon(QIcon(QStringLiteral("data/images/buttons/refresh.png")));

    ui->toolBar->addSeparator();
    ui->toolBar->addWidget(settingBtn);
    ui->toolBar->addSeparator();
    ui->toolBar->addWidget(helpBtn);
    ui->toolBar->addWidget(aboutBtn);
    ui->toolBar->addSeparator();
    ui->toolBar->addWidget(exitBtn);
}

bool MainWindow::createSharedBlock()
{
    redirectBlock = configBlock(true);
    if (!redirectBlock)
        return false;

    // The handle a second copy finds in the block: the X window id, or a
    // token of our own where the platform has none.
    handle = static_cast<quint32>(winId());
    while (handle == 0)
        handle = QRandomGenerator::global()->generate();
    instanceChannel = new InstanceChannel(handle, this);
    connect(instanceChannel, &InstanceChannel::activationRequested, this, &MainWindow::bringToFront,
            Qt::DirectConnection);

    redirectBlock[CORVANE_CFG_DEBUG] = AppConfig::debugMode ? 1 : 0;
    writeRedirectConfig(handle);
    return true;
}

void MainWindow::createSpeedForm()
{
    // The speed dialog, created hidden, a window of its own.
    speedForm = new SpeedSetingForm(nullptr);
    connect(speedForm, &SpeedSetingForm::minSpeedApplied, this, &MainWindow::applyMinSpeed);
    showMinSpeed(AppConfig::appSettings.value(SpeedSetingForm::SpeedKey));
}

void MainWindow::setupCountryList()
{
    ui->countryList->setHeaderLabels({tr("Countrys"), tr("Servers")});
    ui->countryList->setColumnWidth(0, 140);
    ui->countryList->setSelectionMode(QAbstractItemView::ContiguousSelection);
    ui->countryList->setSortingEnabled(true);
    ui->countryList->sortByColumn(0, Qt::AscendingOrder);
}

void MainWindow::openGeoIp()
{
    // The country lookup of the chain and country views.
    geoIp = new GeoIpResolver(this);
    // The result is not checked: without a database the lookups give empty locations, and the
    // window works on without countries.
    geoIp->openDatabase(GeoIpResolver::defaultDatabasePath());
    geoIp->setUseLocalDatabase(true);
}

void MainWindow::createTorControl()
{
    // The controller and its signal connections; events are only registered
    // here and subscribed to after authentication.
    torControl = new TorControl(0, this);
    TorControl *tc = torControl;
    tc->setControlTimeout(settingSeconds("controltimeout", ControlConnection::defaultTimeoutMs / 1000) * 1000);
    tc->setKeepsCallerResponsive(true);
    QObject::connect(tc, &TorControl::controlLinkFailed, this, &MainWindow::controlLinkFailed);
    stallWatch = new BootstrapStallWatch(this);
    stallWatch->setStallSeconds(settingSeconds(BootstrapStallWatch::SettingKey, BootstrapStallWatch::DefaultSeconds));
    connect(stallWatch, &BootstrapStallWatch::stallChanged, this, [this](bool stalled, const QString &text) {
        if (stalled && state >= TorStarted && state < Established)
            showStatus(text);
    });
    chainCheck = new ChainCheck(this);
    chainCheck->setCheckSeconds(settingSeconds(ChainCheck::SettingKey, ChainCheck::DefaultSeconds));
    connect(chainCheck, &ChainCheck::failed, this, &MainWindow::chainCheckFailed);
    // A chain under the new settings puts back what a failed check took.
    connect(chainCheck, &ChainCheck::passed, this, [this] {
        if (state == Established && ui->addressFrame->currentIndex() == 0)
            setState(Established);
    });
    renewGiveUpTimer = new QTimer(this);
    renewGiveUpTimer->setSingleShot(true);
    connect(renewGiveUpTimer, &QTimer::timeout, this, &MainWindow::renewalGaveUp);
    QObject::connect(tc, &TorControl::started, this, &MainWindow::started);
    QObject::connect(tc, &TorControl::startFailed, this, &MainWindow::startFailed);
    QObject::connect(tc, qOverload<int, QProcess::ExitStatus>(&TorControl::stopped), this, &MainWindow::stopped);
    QObject::connect(tc, &TorControl::connected, this, &MainWindow::connected);
    QObject::connect(tc, &TorControl::disconnected, this, &MainWindow::disconnected);
    QObject::connect(tc, &TorControl::connectFailed, this, &MainWindow::connectFailed);
    QObject::connect(tc, &TorControl::authenticated, this, &MainWindow::authenticated);
    QObject::connect(tc, &TorControl::authenticationFailed, this, &MainWindow::authenticationFailed);
    tc->setEvent(TorEvents::GeneralStatus, true, true);
    tc->setEvent(TorEvents::ClientStatus, true, true);
    QObject::connect(tc, &TorControl::bootstrapStatusChanged, this, &MainWindow::bootstrapStatusChanged);
    QObject::connect(tc, &TorControl::circuitEstablished, this, &MainWindow::circuitEstablished);
    QObject::connect(tc, &TorControl::logMessage, this, &MainWindow::log);
    tc->setEvent(TorEvents::CircuitStatus, true, true);
    QObject::connect(tc, &TorControl::circuitStatusChanged, this, &MainWindow::addCircuit);
    tc->setEvent(TorEvents::StreamStatus, true, true);
    QObject::connect(tc, &TorControl::streamStatusChanged, this, &MainWindow::addStream);
    QObject::connect(tc, &TorControl::addressMapped, this, &MainWindow::addressMapped);
    tc->setEvent(TorEvents::NewDescriptor, true, true);
    QObject::connect(tc, &TorControl::newDescriptors, this, &MainWindow::newDescriptors);
}

void MainWindow::connectNetwork()
{
    QObject::connect(&network, &RTorNetwork::newIp, this, &MainWindow::onNewIp);
    // Change IP may be pressed again once tor has kept the chain it showed.
    QObject::connect(&network, &RTorNetwork::renewalGaveUp, this, &MainWindow::enableNewIdentity);
}

void MainWindow::loadCountrySelection()
{
    // The exit-country selection from the settings. Checking a radio button
    // runs its toggled slot, as a click would.
    if (CountrySelection::isUseMode(AppConfig::appSettings)) {
        ui->includeRadio->setChecked(true);
        ui->exludeRadio->setChecked(false);
    } else {
        ui->exludeRadio->setChecked(true);
        ui->includeRadio->setChecked(false);
    }
    ui->countryselList->clear();
    for (const CountrySelection::Entry &entry :
         CountrySelection::entriesFromValue(CountrySelection::storedValue(AppConfig::appSettings))) {
        // The item shows the name and carries the code as user data;
        // on_applycountriesBtn_clicked() builds the stored value from the codes alone.
        auto *item = new QListWidgetItem(entry.name);
        item->setData(Qt::UserRole, entry.code);
        ui->countryselList->addItem(item);
    }
    updateCountrySummary();
}

void MainWindow::refreshProgramSummary()
{
    ProgramDlg dlg(this);
    ui->mainappEdit->setPlainText(ProgramRules::summaryForDisplay(dlg.programSummary()));
    for (const ProgramRules::Browser &browser : ProgramRules::browsers()) {
        if (auto *box = findChild<QCheckBox *>(browser.objectName))
            box->setChecked(dlg.browserCheck(browser.objectName)->isChecked());
    }
    writeRedirectConfig(handle);
}

void MainWindow::applyBrowserCheck(QCheckBox *box, bool checked)
{
    ProgramDlg dlg(this);
    dlg.browserCheck(box->objectName())->setChecked(checked);
    dlg.saveList();
    ui->mainappEdit->setPlainText(ProgramRules::summaryForDisplay(dlg.programSummary()));
    writeRedirectConfig(handle);
}

void MainWindow::createSpeedTimer()
{
    speedTimer = new QTimer(this);
    speedTimer->setObjectName(QStringLiteral("speedTimer"));
    connect(speedTimer, &QTimer::timeout, this, &MainWindow::OnSpeedTimer);
    bridgeWatch = new QTimer(this);
    bridgeWatch->setObjectName(QStringLiteral("bridgeWatch"));
    bridgeWatch->setSingleShot(true);
    connect(bridgeWatch, &QTimer::timeout, this, &MainWindow::bridgeWatchFired);
}

void MainWindow::bridgeWatchFired()
{
    if (state == Authenticated)
        showStatus(AnonymityView::bridgeUnreachableText());
}

// ---------------------------------------------------------------------------
// Closing, the tray and the hand-over from a second copy.

bool MainWindow::closesToTray() const
{
    return QSystemTrayIcon::isSystemTrayAvailable() && trayIcon && trayIcon->isVisible();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Closing never quits. Without a tray to come back from, the window
    // only minimises and keeps the tray menu in its menu bar.
    event->ignore();
    updateTrayFallback();
    // Hiding or minimising waits for the next turn of the event loop, when this close event has
    // been dealt with.
    if (closesToTray())
        QTimer::singleShot(0, this, &QWidget::hide);
    else
        QTimer::singleShot(0, this, &QWidget::showMinimized);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    updateTrayFallback();
}

void MainWindow::updateTrayFallback()
{
    if (!trayMenu)
        return;
    // Asked anew at every show and close, because a desktop's tray can appear or vanish while the
    // program runs.
    const bool fallback = !QSystemTrayIcon::isSystemTrayAvailable();
    trayMenu->menuAction()->setVisible(fallback);
}

void MainWindow::createTray()
{
    trayMenu = new QMenu(tr("Cor&vane"), this);
    trayMenu->setObjectName(QStringLiteral("trayMenu"));
    connectAction = trayMenu->addAction(tr("&Connect"));
    connectAction->setObjectName(QStringLiteral("connectAction"));
    changeIpAction = trayMenu->addAction(tr("&Change IP"));
    changeIpAction->setObjectName(QStringLiteral("changeIpAction"));
    trayMenu->addSeparator();
    homepageAction = trayMenu->addAction(tr("&Homepage"));
    homepageAction->setObjectName(QStringLiteral("homepageAction"));
    restoreAction = trayMenu->addAction(tr("&Restore"));
    restoreAction->setObjectName(QStringLiteral("restoreAction"));
    trayMenu->addSeparator();
    quitAction = trayMenu->addAction(tr("&Quit"));
    quitAction->setObjectName(QStringLiteral("quitAction"));
    connect(trayMenu, &QMenu::triggered, this, &MainWindow::trayMenuAction);

    // The same menu is the window's own where the desktop has no tray.
    ui->menuBar->addMenu(trayMenu);
    updateTrayFallback();

    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setObjectName(QStringLiteral("trayIcon"));
    trayIcon->setIcon(QIcon(QStringLiteral("data/images/icon-gray.png")));
    trayIcon->setContextMenu(trayMenu);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::iconActivated);
    trayIcon->show();
}

void MainWindow::showAndActivate()
{
    // Only the minimised bit is cleared, so a window that was maximised before it was minimised
    // comes back maximised.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void MainWindow::bringToFront()
{
    showAndActivate();
}

void MainWindow::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    // Other reasons, such as the right click that opens the context menu, must not raise the
    // window.
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
        showAndActivate();
}

void MainWindow::trayMenuAction(QAction *action)
{
    if (action == homepageAction) {
        shellOpen(AppConfig::homeUrl);
    } else if (action == restoreAction) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
    } else if (action == quitAction) {
        onExitClick();
    } else if (action == connectAction) {
        // One action both starts and stops. In a state that is neither NotRunning nor at least
        // TorStarted, for instance while a start is still under way, the click does nothing.
        if (state == NotRunning)
            on_startBtn_clicked();
        else if (state >= TorStarted)
            on_stopBtn_clicked();
    } else if (action == changeIpAction) {
        on_changeBtn_clicked();
    }
}

// ---------------------------------------------------------------------------
// Toolbar

void MainWindow::on_settingBtn_clicked()
{
    SettingDlg dlg(this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    redirectMode.setBlockWhileNotConnected(blockSetting());
    applyRedirectMode();
    if (torControl && torControl->isConnected())
        sendTorOptions();
}

bool MainWindow::sendTorOptions()
{
    QString error;
    if (TorOptionSender::apply(torControl, AppConfig::appSettings, network.excludedRelayList(), networkGated, &error))
        return true;
    // A broken link is no refusal: its own news says what happened.
    if (!torControl->connection()->faultText().isEmpty())
        return false;
    if (networkGated && BridgeSettings::enabled(AppConfig::appSettings))
        showMessage(tr("Tor refused the bridge settings and stays offline: %1").arg(error));
    else
        showMessage(tr("Tor refused the proxy settings: %1").arg(error));
    return false;
}

void MainWindow::on_helpBtn_clicked()
{
    shellOpen(AppConfig::helpUrl);
}

void MainWindow::on_aboutBtn_clicked()
{
    delete aboutWnd; // the last one, hidden by its click
    aboutWnd = new CSplashWnd(this);
    aboutWnd->setWindowModality(Qt::ApplicationModal);
    aboutWnd->show();
}

void MainWindow::onExitClick()
{
    if (redirectBlock && redirectBlock[CORVANE_CFG_CONNECTED] == CORVANE_CFG_REDIRECTED) {
        QMessageBox box(QMessageBox::Question, AnonymityView::quitTitle(), AnonymityView::quitText(),
                        QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
        if (box.exec() != QMessageBox::Ok)
            return;
    }
    quitNow();
}

void MainWindow::quitNow()
{
    if (state == Quitting)
        return;
    ExitSignals::setLastHook(nullptr);
    if (torControl)
        QObject::disconnect(torControl, nullptr, nullptr, nullptr);
    state = Quitting;
    releaseSharedBlock();
    if (torControl)
        torControl->stop();
    QCoreApplication::processEvents();
    if (trayIcon) {
        trayIcon->hide();
        trayIcon->deleteLater();
        trayIcon = nullptr;
    }
    if (trayMenu) {
        trayMenu->deleteLater();
        trayMenu = nullptr;
    }
    // Not quit(): that closes the windows first, and the window refuses.
    QCoreApplication::exit(0);
}

void MainWindow::releaseSharedBlock()
{
    // Listed programs go as the user asked for a stopped program, and a new
    // copy does not try to hand over to this one.
    redirectMode.userStopped();
    applyRedirectMode();
    if (redirectBlock)
        memset(redirectBlock + CORVANE_CFG_WINDOW_HANDLE, 0, 4);
}

void MainWindow::watchExitRequests()
{
    // A signal (logout, kill, Ctrl+C) takes Exit without its question.
    auto *exitSignals = new ExitSignals(this);
    connect(exitSignals, &ExitSignals::exitRequested, this, [this](int) { quitNow(); });
    // The display connection lost ends the process from inside the toolkit:
    // the block and tor are seen to on the way out.
    exitingWindow = this;
    ExitSignals::setLastHook([] {
        if (exitingWindow)
            exitingWindow->leaveAtProcessEnd();
    });
}

void MainWindow::leaveAtProcessEnd()
{
    state = Quitting;
    releaseSharedBlock();
    if (torControl)
        torControl->terminateProcess();
}

// ---------------------------------------------------------------------------
// Anonymity control

static void applySwitch(StateView::Switch s, QWidget *widget)
{
    // Unchanged leaves the widget as it is; only On and Off touch it.
    if (s != StateView::Unchanged)
        widget->setEnabled(s == StateView::On);
}

// Records the state first, then applies the view that belongs to it. A view describes only what
// changes: an empty text or picture, a negative page or progress, and an Unchanged switch each
// leave their widget alone. Slots that assign the state field directly skip all of this.
void MainWindow::setState(int s)
{
    state = s;
    const StateView v = AnonymityView::forState(s, AppConfig::helpUrl);
    if (!v.changesWidgets)
        return;
    applySwitch(v.startBtn, ui->startBtn);
    applySwitch(v.stopBtn, ui->stopBtn);
    applySwitch(v.changeBtn, ui->changeBtn);
    if (connectAction && v.connectAction != StateView::Unchanged)
        connectAction->setEnabled(v.connectAction == StateView::On);
    if (connectAction && !v.connectActionText.isEmpty())
        connectAction->setText(v.connectActionText);
    if (!v.picture.isEmpty())
        ui->anonymityPic->setPixmap(
            QPixmap(v.picture).scaled(ui->anonymityPic->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // A label holds either a pixmap or a text, so a linked picture, which is rich text, replaces
    // the plain one set above.
    if (!v.linkedPicture.isEmpty())
        ui->anonymityPic->setText(
            AnonymityView::linkedPicture(AppConfig::helpUrl, v.linkedPicture, ui->anonymityPic->size()));
    if (!v.anonymityStatus.isEmpty())
        ui->anonymityStatus->setText(v.anonymityStatus);
    if (v.addressPage >= 0)
        ui->addressFrame->setCurrentIndex(v.addressPage);
    if (v.progress >= 0)
        ui->progressBar->setValue(v.progress);
    if (trayIcon && !v.trayIcon.isEmpty())
        trayIcon->setIcon(QIcon(v.trayIcon));
    if (!v.statusText.isEmpty())
        showStatus(v.statusText);
}

void MainWindow::showStatus(const QString &text)
{
    ui->statusLabel->setText(text);
    // Status texts can come before the tray icon exists and after onExitClick() has dropped it.
    if (trayIcon)
        trayIcon->setToolTip(text);
    emit statusShown(text);
}

bool MainWindow::blockSetting()
{
    return AppConfig::appSettings.value(QLatin1String(RedirectMode::BlockSettingKey)).toInt() != 0;
}

int MainWindow::settingSeconds(const char *key, int fallback)
{
    bool ok = false;
    const int seconds = AppConfig::appSettings.value(QLatin1String(key)).trimmed().toInt(&ok);
    return ok && seconds > 0 ? seconds : fallback;
}

void MainWindow::on_startBtn_clicked()
{
    linkFault.clear();
    setState(Starting);
    ++runNumber;
    stopAsked = false;
    failureText.clear();
    lossReported = false;
    if (!ensureRedirectModule()) {
        showMessage(AnonymityView::moduleFailedText());
        setState(NotRunning);
        showLossState();
        return;
    }
    const QString tor = torExecutable(QCoreApplication::applicationDirPath(),
                                      AppConfig::appSettings.value(QLatin1String(TorExecutableKey)));
    // With a proxy (or bridges) tor stays off the network until it has them.
    networkGated = torNeedsNetworkGate(AppConfig::appSettings);
    stallWatch->setViaBridges(BridgeSettings::enabled(AppConfig::appSettings));
    torControl->start(tor, torLaunchArguments(AppConfig::dataFolder, networkGated));
}

void MainWindow::started()
{
    if (state != Starting)
        return;
    setState(TorStarted);
    stallWatch->start();
    ui->progressBar->setValue(AnonymityView::TorStartedProgress);
    showStatus(AnonymityView::connectingText());
    torControl->connect(QHostAddress(QLatin1String(TorControlAddress)), TorControlPort);
}

void MainWindow::connected()
{
    // Dropped when tor ended before this report came through.
    if (!torControl->isConnected())
        return;
    // Our tor ended (its port taken) while we connected, or another user
    // listens on the port: whoever answered is not our tor and hears nothing.
    if ((state == TorStarted && !torControl->isProcessRunning()) ||
        !loopbackListenerIsOurs(torControl->controlPort())) {
        failStart(AnonymityView::controlPortTakenText());
        return;
    }
    state = ControlConnected;
    ui->progressBar->setValue(AnonymityView::AuthenticatingProgress);
    showStatus(AnonymityView::authenticatingText());
    // An unreadable cookie file gives an empty cookie, which tor refuses.
    QByteArray cookie;
    QFile file(torCookieFile(AppConfig::dataFolder));
    if (file.open(QIODevice::ReadOnly))
        cookie = file.readAll();
    // The port must prove it knows the cookie before we say anything more.
    // The link may also have broken meanwhile (and the window moved on).
    if (!torControl->authenticateSafeCookie(cookie) || state < ControlConnected)
        return;
    // With ownership taken, tor ends by itself when our connection closes.
    torControl->takeOwnership();
}

void MainWindow::authenticated()
{
    if (state != ControlConnected || !torControl->connection()->faultText().isEmpty())
        return;
    state = Authenticated;
    if (BridgeSettings::enabled(AppConfig::appSettings))
        bridgeWatch->start(BridgeSettings::unreachableWaitMs(AppConfig::appSettings));
    QCoreApplication::processEvents();
    if (state != Authenticated)
        return;
    if (!sendTorOptions() && networkGated && state == Authenticated) {
        // Without its proxy or bridges tor stays off the network.
        failStart(BridgeSettings::enabled(AppConfig::appSettings)
                      ? tr("Tor did not accept the bridge settings, so it stays off the network.")
                      : tr("Tor did not accept the proxy settings, so it stays off the network."));
        return;
    }
    QCoreApplication::processEvents();
    if (state != Authenticated)
        return;
    torControl->setEvents(&lastError);
    network.applyCircuitLifetime(torControl);
    // A daemon with a warm data directory may have built circuits, and even
    // its first one, before we subscribed: those reports are gone, so ask.
    on_circuitlistBtn_clicked();
    QString established;
    if (torControl->getInfo(QStringLiteral("status/circuit-established"), established) && established == "1")
        QTimer::singleShot(0, this, [this] {
            if (state == Authenticated)
                circuitEstablished();
        });
}

void MainWindow::bootstrapStatusChanged(BootstrapStatus bs)
{
    ui->progressBar->setValue(AnonymityView::bootstrapProgress(bs));
    if (bs.progress() >= AnonymityView::BridgeReachedProgress)
        bridgeWatch->stop();
    showStatus(stallWatch->update(bs));
}

void MainWindow::circuitEstablished()
{
    // The refresh ends by starting the chain probes.
    refreshCountryList();
    // Tor may have stopped while the refresh let events run: then we are
    // not connected, whatever this report said.
    if (state < TorStarted)
        return;
    stallWatch->stop();
    setState(Established);
    ui->progressBar->setValue(ui->progressBar->maximum());
    showStatus(AnonymityView::establishedText());
    redirectMode.established();
    applyRedirectMode();
}

void MainWindow::stopped(int errorCode, QProcess::ExitStatus exitStatus)
{
    Q_UNUSED(errorCode);
    Q_UNUSED(exitStatus);
    const bool lost = !stopAsked;
    // Whoever answers on the control port now is not our tor.
    torControl->closeConnection();
    stallWatch->stop();
    renewGiveUpTimer->stop();
    chainCheck->stop();
    setState(NotRunning);
    bridgeWatch->stop();
    network.reset();
    programChains.clear();
    if (lost)
        noteLoss();
    else if (!linkFault.isEmpty())
        showStatus(linkFault);
    applyRedirectMode();
    showLossState();
}

void MainWindow::noteLoss()
{
    // Reported once per run; later news of the same end only repeats the line.
    redirectMode.torLost();
    applyRedirectMode();
    if (lossReported) {
        showStatus(lossShown);
        return;
    }
    lossReported = true;
    reportLoss();
}

void MainWindow::reportLoss()
{
    const QString text = AnonymityView::lossText(failureText);
    failureText.clear();
    lossShown = text;
    showStatus(text);
    if (trayIcon && trayIcon->isVisible())
        trayIcon->showMessage(RedirectMode::lostTitle(), text, QSystemTrayIcon::Warning, 15000);
    emit balloonShown(RedirectMode::lostTitle(), text);
}

void MainWindow::showLossState()
{
    // After a loss Stop stays available: it lets listed programs go direct.
    if (state == NotRunning)
        ui->stopBtn->setEnabled(redirectMode.isLost());
}

void MainWindow::applyRedirectMode()
{
    if (redirectBlock)
        redirectBlock[CORVANE_CFG_CONNECTED] = uchar(redirectMode.value());
    const QString text = redirectMode.homeText();
    ui->blockedLabel->setText(text);
    ui->blockedLabel->setVisible(!text.isEmpty());
}

void MainWindow::failStart(const QString &text)
{
    // Said once the daemon has ended: stopped() reports it as a loss. The
    // other end of the control connection is told nothing, not even HALT.
    if (failureText.isEmpty())
        failureText = text;
    torControl->closeConnection();
    if (torControl->isProcessRunning()) {
        torControl->stop();
        return;
    }
    if (state != NotRunning) {
        // No daemon of ours to wait for.
        stopped(0, QProcess::NormalExit);
        return;
    }
    // Its end was reported already, without the cause.
    lossReported = false;
    noteLoss();
    showLossState();
}

void MainWindow::controlLinkFailed(const QString &reason)
{
    // Stop and Exit have their own ending; before TorStarted there is no
    // link, so the news is of an earlier one.
    if (state < TorStarted || stopAsked)
        return;
    linkFault = tr("The connection to Tor failed: %1 Tor was stopped.").arg(reason);
    stallWatch->stop();
    renewGiveUpTimer->stop();
    chainCheck->stop();
    network.reset();
    torControl->stop();
    setState(NotRunning);
    // Not the user's Stop: listed programs are blocked until Start or Stop.
    failureText = linkFault;
    noteLoss();
    showLossState();
}

void MainWindow::on_stopBtn_clicked()
{
    stopAsked = true;
    network.reset();
    programChains.clear();
    stallWatch->stop();
    renewGiveUpTimer->stop();
    chainCheck->stop();
    redirectMode.userStopped();
    applyRedirectMode();
    if (state == NotRunning) {
        // Tor is gone already: the Stop only lets listed programs go direct.
        setState(NotRunning);
        return;
    }
    setState(ShuttingDown);
    torControl->stop();
}

void MainWindow::on_changeBtn_clicked()
{
    if (state < Established) {
        showMessage(AnonymityView::notStartedText());
        return;
    }
    if (!torControl->signal(TorControl::NewNym, &lastError))
        return;
    ui->changeBtn->setEnabled(false);
    // The button comes back at the latest when the renewal gives up.
    network.setRenewProbeLimit(renewGiveUpMs() / RTorNetwork::RenewInterval);
    renewGiveUpTimer->start(renewGiveUpMs());
    network.renewChain();
}

int MainWindow::renewGiveUpMs()
{
    return settingSeconds("renewgiveupseconds",
                          RTorNetwork::DefaultRenewProbeLimit * RTorNetwork::RenewInterval / 1000) *
           1000;
}

void MainWindow::renewalGaveUp()
{
    network.stopRenewal();
    if (state != Established || !torControl->isConnected())
        return;
    ui->changeBtn->setEnabled(true);
    const QString note = AnonymityView::sameChainText();
    showStatus(note);
    if (trayIcon)
        trayIcon->showMessage(AnonymityView::newIdentityTitle(), note, QSystemTrayIcon::Information, 10000);
    emit balloonShown(AnonymityView::newIdentityTitle(), note);
}

void MainWindow::enableNewIdentity()
{
    // Two seconds have passed since the chain was reported, and tor may have gone in that time.
    if (torControl->isConnected())
        ui->changeBtn->setEnabled(true);
}

void MainWindow::startFailed(QString errmsg)
{
    // No daemon ran: nothing was lost, but the user learns why.
    setState(NotRunning);
    showLossState();
    const QString text = AnonymityView::startFailedText(errmsg);
    showStatus(text);
    emit balloonShown(RedirectMode::lostTitle(), text);
}

void MainWindow::connectFailed(QString errmsg)
{
    if (state >= TorStarted && !stopAsked)
        failStart(AnonymityView::connectFailedText(errmsg));
}

void MainWindow::authenticationFailed(QString errmsg)
{
    if (state >= TorStarted && !stopAsked)
        failStart(AnonymityView::authenticationFailedText(errmsg));
}

void MainWindow::disconnect() {}

void MainWindow::disconnected()
{
    // Tor closed the control connection without our Stop: it is lost to us.
    // A tor that died closes it too; give its end a moment to be reported
    // as what it is.
    if (state < ControlConnected || stopAsked)
        return;
    const int run = runNumber;
    QTimer::singleShot(500, this, [this, run] {
        if (run == runNumber && state >= ControlConnected && !stopAsked)
            failStart(AnonymityView::controlClosedText());
    });
}

void MainWindow::addressMapped(QString from, QString to, QDateTime expires)
{
    Q_UNUSED(from);
    Q_UNUSED(to);
    Q_UNUSED(expires);
}

void MainWindow::OnCheckInstall() {}

void MainWindow::log(tc::Severity type, QString message)
{
    Q_UNUSED(type);
    // The cause of an end that tor names only in its log.
    const QString cause = AnonymityView::torLogCause(message);
    if (!cause.isEmpty())
        failureText = cause;
    if (AppConfig::debugMode)
        ui->torlogsText->append(message);
}

void MainWindow::addCircuit(Circuit circuit)
{
    network.addCircuit(circuit);
    programChains.addCircuit(circuit);
}

void MainWindow::addStream(Stream stream)
{
    network.addStream(stream);
    programChains.addStream(stream);
}

// ---------------------------------------------------------------------------
// Program group

void MainWindow::on_appsetBtn_clicked()
{
    ProgramDlg dlg(this);
    // The boxes, the summary and the redirect configuration are read again only after OK; a
    // cancelled dialog leaves them as they were.
    if (dlg.exec() == QDialog::Accepted)
        refreshProgramSummary();
}

void MainWindow::on_ieCheck_clicked()
{
    // Called for clicks by the user, when the box already has its new state; that state is written
    // to the program list.
    applyBrowserCheck(ui->ieCheck, ui->ieCheck->isChecked());
}

void MainWindow::on_chromeCheck_clicked()
{
    applyBrowserCheck(ui->chromeCheck, ui->chromeCheck->isChecked());
}

void MainWindow::on_firefoxCheck_clicked()
{
    applyBrowserCheck(ui->firefoxCheck, ui->firefoxCheck->isChecked());
}

void MainWindow::on_safariCheck_clicked()
{
    applyBrowserCheck(ui->safariCheck, ui->safariCheck->isChecked());
}

void MainWindow::on_operaCheck_clicked()
{
    applyBrowserCheck(ui->operaCheck, ui->operaCheck->isChecked());
}

// ---------------------------------------------------------------------------
// Countries

void MainWindow::newDescriptors(QStringList ids)
{
    // The builder sends a changed slow-relay list only when told that the first circuit is there,
    // so before Established the relays are just counted.
    if (torControl)
        countryListBuilder()->newDescriptors(ids, state == Established);
}

CountryListBuilder *MainWindow::countryListBuilder()
{
    if (!countryBuilder) {
        countryBuilder = new CountryListBuilder(torControl, geoIp, this);
        countryBuilder->setNetwork({[this](const RelayRecord &d) { return network.filterRelay(d); },
                                    [this] { network.checkExlude(torControl); }, [this] { network.renewChain(); }});
        countryBuilder->setRunningCheck([this] { return state >= TorStarted; });
        countryTree = new CountryTree(ui->countryList, ui->countryProgress, countryBuilder, this);
    }
    return countryBuilder;
}

void MainWindow::refreshCountryList()
{
    // Returns only when the refresh is over, but events run in between, so callers must look at
    // the state again afterwards.
    if (torControl)
        countryListBuilder()->refresh();
}

bool MainWindow::addRelayToCountryList(const RelayDescriptor &descriptor, bool filter)
{
    return countryListBuilder()->addRelay(RelayRecord(descriptor), filter);
}

void MainWindow::updateCountrySummary()
{
    QStringList names;
    for (int i = 0; i < ui->countryselList->count(); ++i)
        names << ui->countryselList->item(i)->text();
    ui->maincountriesEdit->setPlainText(names.join(QLatin1Char(',')));
}

void MainWindow::enableCountryButtons()
{
    ui->applycountriesBtn->setEnabled(true);
    ui->cancelCountryBtn->setEnabled(true);
}

void MainWindow::on_countrylistBtn_clicked()
{
    ui->countryProgress->show();
    // The refresh lets events run, so with the button enabled a second click could start another
    // refresh inside this one.
    ui->countrylistBtn->setEnabled(false);
    refreshCountryList();
    ui->countrylistBtn->setEnabled(true);
    ui->countryProgress->hide();
}

void MainWindow::on_countryaddBtn_clicked()
{
    // Rows are compared by name, and a country already in the selection is skipped. With Germany
    // listed and Germany and France selected, only France is added.
    for (QTreeWidgetItem *row : ui->countryList->selectedItems()) {
        const QString name = row->text(0);
        bool listed = false;
        for (int i = 0; i < ui->countryselList->count() && !listed; ++i)
            listed = ui->countryselList->item(i)->text() == name;
        if (listed)
            continue;
        auto *entry = new QListWidgetItem(name);
        // CountryTree put the code in column 0 of the row; it has to travel along, because
        // applying the selection reads only the codes.
        entry->setData(Qt::UserRole, row->data(0, Qt::UserRole));
        ui->countryselList->addItem(entry);
    }
    enableCountryButtons();
    updateCountrySummary();
}

void MainWindow::on_countryremoveBtn_clicked()
{
    const QList<QListWidgetItem *> selected = ui->countryselList->selectedItems();
    if (selected.isEmpty())
        return;
    // Deleting a list item also takes it out of its list. The selection was copied beforehand, so
    // the deletions do not disturb the walk.
    qDeleteAll(selected);
    enableCountryButtons();
    updateCountrySummary();
}

void MainWindow::on_applycountriesBtn_clicked()
{
    QStringList codes;
    for (int i = 0; i < ui->countryselList->count(); ++i)
        codes << ui->countryselList->item(i)->data(Qt::UserRole).toString();
    const QMap<QString, QString> previous = AppConfig::appSettings.entries();
    CountrySelection::store(AppConfig::appSettings, ui->includeRadio->isChecked(),
                            CountrySelection::selectionValue(codes));
    saveAndReport(AppConfig::appSettings);
    if (!torControl || !torControl->isRunning()) {
        // Takes effect at the next start.
        ui->applycountriesBtn->setEnabled(false);
        ui->cancelCountryBtn->setEnabled(false);
        return;
    }
    // One SETCONF with every collected option, the slow relays in ExcludeNodes.
    if (!TorOptionSender::apply(torControl, AppConfig::appSettings, network.excludedRelayList())) {
        showMessage(tr("Set Countries failed."));
        return;
    }
    ui->applycountriesBtn->setEnabled(false);
    ui->cancelCountryBtn->setEnabled(false);
    on_changeBtn_clicked();
    if (state == Established) {
        QStringList names;
        for (int i = 0; i < ui->countryselList->count(); ++i)
            names << ui->countryselList->item(i)->text();
        const QString setting = ui->includeRadio->isChecked() ? tr("exit countries %1").arg(names.join(", "))
                                                              : tr("excluded countries %1").arg(names.join(", "));
        startChainCheck(setting, previous);
    }
}

void MainWindow::on_cancelCountryBtn_clicked()
{
    // Fills the list again from the settings, which drops every edit made since the last apply.
    loadCountrySelection();
}

void MainWindow::on_includeRadio_toggled(bool checked)
{
    // toggled also fires when code changes the radio, as loadCountrySelection() does, and for the
    // button that loses the check.
    Q_UNUSED(checked);
    enableCountryButtons();
}

void MainWindow::on_exludeRadio_toggled(bool checked)
{
    Q_UNUSED(checked);
    enableCountryButtons();
}

void MainWindow::on_countrysetBtn_clicked()
{
    ui->mainWidget->setCurrentIndex(1);
}

// ---------------------------------------------------------------------------
// Speed

void MainWindow::on_speedBtn_clicked()
{
    // show() does nothing for a form that is already open, perhaps behind this window; closing it
    // first makes it appear anew.
    speedForm->close();
    speedForm->show();
}

void MainWindow::showMinSpeed(const QString &setting)
{
    shownMinSpeed = setting;
    ui->speedEdit->setText(tr("%1 Mbit/sec").arg(setting));
}

void MainWindow::applyMinSpeed(const QString &setting)
{
    QMap<QString, QString> previous = AppConfig::appSettings.entries();
    previous.insert(QStringLiteral("minispeed"), shownMinSpeed);
    showMinSpeed(setting);
    network.setMinSpeed(RelaySpeedFilter::minSpeedFromSetting(setting));
    if (state == Established) {
        ui->mainWidget->setCurrentIndex(1);
        refreshCountryList();
        if (state == Established)
            startChainCheck(tr("minimum relay speed %1 Mbit/sec").arg(setting), previous);
    }
}

void MainWindow::startChainCheck(const QString &setting, const QMap<QString, QString> &previous)
{
    settingsBeforeChange = previous;
    // A new change answers the offer about the last one.
    delete chainBox;
    // The chain shown was built before the change: it may use what is now
    // excluded, so it is not shown as the current one.
    network.forgetChain();
    ui->chainLabel->clear();
    chainCheck->start(setting);
    if (!network.isRenewing())
        network.renewChain();
}

void MainWindow::chainCheckFailed(const QString &text)
{
    network.stopRenewal();
    if (state != Established)
        return;
    // No green shield and no chain: the status page says why.
    ui->chainLabel->clear();
    ui->addressFrame->setCurrentIndex(0);
    ui->anonymityPic->setPixmap(QPixmap(QStringLiteral("data/images/disconnect.png"))
                                    .scaled(ui->anonymityPic->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    ui->anonymityStatus->setText(tr("No chain"));
    showStatus(text);
    if (trayIcon)
        trayIcon->setIcon(QIcon(QStringLiteral("data/images/icon-gray.png")));
    delete chainBox;
    auto *box = new QMessageBox(QMessageBox::Warning, AppConfig::productTitle,
                                text + QLatin1Char('\n') + tr("Go back to the settings before the change?"),
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("chainCheckBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *undo = box->addButton(tr("&Undo"), QMessageBox::AcceptRole);
    undo->setObjectName(QStringLiteral("undoButton"));
    box->addButton(tr("&Keep"), QMessageBox::RejectRole);
    box->setDefaultButton(undo);
    connect(undo, &QPushButton::clicked, this, &MainWindow::undoChainChange);
    box->setModal(false);
    chainBox = box;
    box->show();
}

void MainWindow::undoChainChange()
{
    if (settingsBeforeChange.isEmpty())
        return;
    AppConfig::appSettings.clear();
    for (auto it = settingsBeforeChange.cbegin(); it != settingsBeforeChange.cend(); ++it)
        AppConfig::appSettings.entry(it.key()) = it.value();
    settingsBeforeChange.clear();
    AppConfig::appSettings.save();
    loadCountrySelection();
    const QString speed = AppConfig::appSettings.value(QStringLiteral("minispeed"));
    showMinSpeed(speed);
    network.setMinSpeed(RelaySpeedFilter::minSpeedFromSetting(speed));
    if (state != Established)
        return;
    setState(Established);
    refreshCountryList();
    TorOptionSender::apply(torControl, AppConfig::appSettings, network.excludedRelayList());
    network.forgetChain();
    network.renewChain();
}

// ---------------------------------------------------------------------------
// Chain and connection views

QString MainWindow::chainText(const QStringList &ids)
{
    return AnonymityView::chainText(
        ids,
        [this](const QString &id) {
            const auto relay = network.relays().constFind(id);
            if (relay != network.relays().cend())
                return relay->address().toString();
            // A bridge is in no consensus: its address is the one configured.
            return BridgeSettings::addressOf(AppConfig::appSettings, id);
        },
        [this](const QString &address) {
            return geoIp ? geoIp->locate(address.toLatin1().constData()).countryCode : QString();
        });
}

void MainWindow::onNewIp()
{
    static int calls = 0;
    const QStringList ids = network.currentChain().hopIds();
    const QString chain = chainText(ids);
    // Never a chain through a relay the user excluded.
    if (ChainCheck::usesExcluded(ids, network.excludedRelayList()))
        return;
    chainCheck->chainSeen(ids, network.excludedRelayList());
    ui->chainLabel->setText(chain);
    if (trayIcon)
        trayIcon->setToolTip(AnonymityView::chainTooltip(chain));
    qDebug().noquote() << "onNewIp:" << calls++ << " size:" << ids.size() << " info: " + chain;
    if (network.isRenewing() && network.chainCount() > 1) {
        renewGiveUpTimer->stop();
        QTimer::singleShot(2000, this, &MainWindow::enableNewIdentity);
        const QString message = AnonymityView::newIdentityMessage(chain);
        if (trayIcon)
            trayIcon->showMessage(AnonymityView::newIdentityTitle(), message, QSystemTrayIcon::Information, 10000);
        emit balloonShown(AnonymityView::newIdentityTitle(), message);
    }
}

void MainWindow::keepServiceRunning()
{
    static bool reporting = false;
    if (ensureRedirectService(speedTimer) != RedirectService::LaunchFailed || reporting)
        return;
    // The timer goes on ticking inside the message box: one box at a time.
    reporting = true;
    showMessage(tr("start service failed."));
    reporting = false;
}

void MainWindow::OnSpeedTimer()
{
    // The service also watches this program (and blocks listed programs
    // when it dies), so it is started again whatever the mode.
    keepServiceRunning();
    const TrafficReport report = readTraffic();
    if (!report.isValid())
        return;
    rateLabel->setText(AnonymityView::rateText(quint64(report.totals.udpRate) + report.totals.tcpRate));
    if (!redirectBlock || redirectBlock[CORVANE_CFG_CONNECTED] != CORVANE_CFG_REDIRECTED)
        return;
    QMap<QString, TrafficCounters> programs = report.programs;
    QTreeWidget *list = ui->connectionList;
    // Rows are updated in place; a program gone from the report loses its row.
    for (int i = 0; i < list->topLevelItemCount();) {
        QTreeWidgetItem *row = list->topLevelItem(i);
        const auto found = programs.find(row->text(0));
        if (found == programs.end()) {
            delete list->takeTopLevelItem(i);
            continue;
        }
        const QStringList texts = connectionRow(found.key(), found.value());
        for (int c = 1; c < texts.size(); ++c)
            row->setText(c, texts[c]);
        programs.erase(found);
        ++i;
    }
    for (auto it = programs.cbegin(); it != programs.cend(); ++it)
        list->addTopLevelItem(new QTreeWidgetItem(connectionRow(it.key(), it.value())));
    list->headerItem()->setText(0, AnonymityView::programHeader(list->topLevelItemCount()));
}

QStringList MainWindow::connectionRow(const QString &program, const TrafficCounters &counters)
{
    const CircuitId id = programChains.circuitOf(program);
    const QString chain = id.isEmpty() ? QString() : chainText(network.knownCircuits().value(id).hopIds());
    return AnonymityView::connectionRow(program, counters, chain);
}

void MainWindow::on_circuitlistBtn_clicked()
{
    // Also called by authenticated(), to catch up on circuits built before the events were
    // subscribed to.
    for (const Circuit &circuit : torControl->getCircuits())
        network.addCircuit(circuit);
}

// ---------------------------------------------------------------------------
// Debug page

void MainWindow::on_clearBtn_clicked()
{
    ui->torlogsText->clear();
}

void MainWindow::on_testBtn_clicked()
{
    // Unlike on_changeBtn_clicked(), this sends tor no NEWNYM signal and does not look at the
    // state.
    network.renewChain();
}

void MainWindow::on_cmdsendBtn_clicked()
{
    const QString command = ui->cmdLine->text();
    ControlResponse reply;
    // The text goes to tor as typed, and the reply is shown only in debug mode, like the log.
    torControl->send(ControlRequest(command), reply);
    if (AppConfig::debugMode)
        ui->torlogsText->append("------------------------------\r\n" + command + ">>:  \r\n" + reply.toString());
}

void MainWindow::on_savercBtn_clicked()
{
    // The result goes to the debug output only; the window shows nothing, not even on failure.
    qDebug() << "saveConf:" << torControl->saveConf();
}
