#include "mainwindow.h"

#include "appconfig.h"
#include "common/platform/instancechannel.h"
#include "common/platform/shellopen.h"
#include "common/utils.h"
#include "csplashwnd.h"
#include "redirect/sharedlayout.h"
#include "redirectconfig.h"
#include "sharedblock.h"
#include "ui_mainwindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>

// The built-in support address, whatever the vendor settings replaced it by.
static QString defaultSupportEmail()
{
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

// ---------------------------------------------------------------------------
// Construction. The order matters: later steps rely on what earlier ones set.

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    // 1. The network manager (a member) is constructed before the body runs.

    // 2. The widgets. The toolbar's buttons exist before setupUi so that
    // their on_<name>_clicked slots are connected with the form's.
    createToolButtons();
    ui->setupUi(this);
    AppConfig::mainWindow = this;

    // 3. Default minimum relay speed (saved by whoever changes it).
    if (!AppConfig::appSettings.contains(QStringLiteral("minispeed")))
        AppConfig::appSettings.entry(QStringLiteral("minispeed")) = QStringLiteral("0.5");

    // 4. Initial widget state.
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

    // 5. Toolbar.
    createToolbar();

    // 6. The Debug page only in debug mode.
    if (!AppConfig::debugMode)
        ui->mainWidget->removeTab(ui->mainWidget->indexOf(ui->debugTab));

    // 7. and 8. The shared configuration block; without it the program ends.
    if (!createSharedBlock()) {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Hushgate"),
                        tr("Create Share data failed, please contact us at ") + defaultSupportEmail(), QMessageBox::Ok,
                        this);
        box.exec();
        std::exit(1);
    }

    // 9.
    ui->progressBar->setMaximum(130);

    // 10. to 12.
    openGeoIp();
    createTorControl();
    connectNetwork();

    // 13.
    createTray();

    // 14. to 17.
    setState(NotRunning);
    loadCountrySelection();
    refreshProgramSummary();
    createSpeedTimer();
}

MainWindow::~MainWindow()
{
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
    settingBtn = make("settingBtn", tr("Settings"));
    helpBtn = make("helpBtn", tr("Help"));
    aboutBtn = make("aboutBtn", tr("About"));
    exitBtn = make("exitBtn", tr("Exit"));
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
    writeRedirectConfig(this);
    return true;
}

void MainWindow::createSpeedForm()
{
    // The speed dialog, created hidden.
}

void MainWindow::setupCountryList()
{
    ui->countryList->setHeaderLabels({tr("Countrys"), tr("Servers")});
    ui->countryList->setColumnWidth(0, 140);
    ui->countryList->setSelectionMode(QAbstractItemView::ContiguousSelection);
    ui->countryList->setSortingEnabled(true);
}

void MainWindow::openGeoIp()
{
    // The country lookup of the chain and country views.
}

void MainWindow::createTorControl()
{
    // The controller and its signal connections.
}

void MainWindow::connectNetwork()
{
    // The network manager's newIp() to onNewIp().
}

void MainWindow::loadCountrySelection()
{
    // The exit-country selection from the settings.
}

void MainWindow::refreshProgramSummary()
{
    // The program group from the program list.
}

void MainWindow::createSpeedTimer()
{
    speedTimer = new QTimer(this);
    speedTimer->setObjectName(QStringLiteral("speedTimer"));
    connect(speedTimer, &QTimer::timeout, this, &MainWindow::OnSpeedTimer);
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
    const bool fallback = !QSystemTrayIcon::isSystemTrayAvailable();
    trayMenu->menuAction()->setVisible(fallback);
}

void MainWindow::createTray()
{
    trayMenu = new QMenu(tr("&Corvane"), this);
    trayMenu->setObjectName(QStringLiteral("trayMenu"));
    connectAction = trayMenu->addAction(tr("&Connect"));
    connectAction->setObjectName(QStringLiteral("connectAction"));
    changeIpAction = trayMenu->addAction(tr("&Change IP"));
    changeIpAction->setObjectName(QStringLiteral("changeIpAction"));
    trayMenu->addSeparator();
    homepageAction = trayMenu->addAction(tr("Homepage"));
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
    // The settings dialog.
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
    state = Quitting;
    if (redirectBlock) {
        redirectBlock[CORVANE_CFG_CONNECTED] = 0;
        memset(redirectBlock + CORVANE_CFG_WINDOW_HANDLE, 0, 4);
    }
    QCoreApplication::processEvents();
    if (trayIcon)
        trayIcon->hide();
    QCoreApplication::quit();
}

// ---------------------------------------------------------------------------
// Anonymity control

void MainWindow::setState(int s)
{
    state = s;
}

void MainWindow::on_startBtn_clicked() {}

void MainWindow::on_stopBtn_clicked() {}

void MainWindow::on_changeBtn_clicked() {}

void MainWindow::enableNewIdentity() {}

// ---------------------------------------------------------------------------
// Program group

void MainWindow::on_appsetBtn_clicked() {}

void MainWindow::on_ieCheck_clicked() {}

void MainWindow::on_chromeCheck_clicked() {}

void MainWindow::on_firefoxCheck_clicked() {}

void MainWindow::on_safariCheck_clicked() {}

void MainWindow::on_operaCheck_clicked() {}

// ---------------------------------------------------------------------------
// Countries

void MainWindow::newDescriptors(QStringList ids)
{
    Q_UNUSED(ids);
}

void MainWindow::on_countrylistBtn_clicked() {}

void MainWindow::on_countryaddBtn_clicked() {}

void MainWindow::on_countryremoveBtn_clicked() {}

void MainWindow::on_applycountriesBtn_clicked() {}

void MainWindow::on_cancelCountryBtn_clicked() {}

void MainWindow::on_includeRadio_toggled(bool checked)
{
    Q_UNUSED(checked);
}

void MainWindow::on_exludeRadio_toggled(bool checked)
{
    Q_UNUSED(checked);
}

void MainWindow::on_countrysetBtn_clicked()
{
    ui->mainWidget->setCurrentIndex(1);
}

// ---------------------------------------------------------------------------
// Speed

void MainWindow::on_speedBtn_clicked() {}

// ---------------------------------------------------------------------------
// Chain and connection views

void MainWindow::onNewIp() {}

void MainWindow::OnSpeedTimer() {}

void MainWindow::on_circuitlistBtn_clicked() {}

// ---------------------------------------------------------------------------
// Debug page

void MainWindow::on_clearBtn_clicked()
{
    ui->torlogsText->clear();
}

void MainWindow::on_testBtn_clicked() {}

void MainWindow::on_cmdsendBtn_clicked() {}

void MainWindow::on_savercBtn_clicked() {}
