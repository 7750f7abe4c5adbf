#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>

namespace Ui {
class MainWindow;
}

class CSplashWnd;
class InstanceChannel;
class QAction;
class QLabel;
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
    enum AnonymityState
    {
        Quitting = 0,
        ShuttingDown = 1,
        NotRunning = 2,
        Starting = 3,
        TorStarted = 4,
        ControlConnected = 5,
        Authenticated = 6,
        Established = 7,
    };

    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The 32-bit handle stored in the shared configuration block; a second
    // copy of the program reaches this window through it.
    quint32 nativeHandle() const { return handle; }
    // The traffic timer, started by the first ensureRedirectService.
    QTimer *trafficTimer() const { return speedTimer; }
    // The shared configuration block, mapped for the life of the process.
    uchar *sharedBlock() const { return redirectBlock; }
    int anonymityState() const { return state; }
    // Whether closing hides the window to a tray (false: it minimises).
    bool closesToTray() const;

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
    void loadCountrySelection();
    void refreshProgramSummary();
    void createSpeedTimer();

    void updateTrayFallback();
    void showAndActivate();

    int state = NotRunning;
    QString lastError;
    uchar *redirectBlock = nullptr;
    quint32 handle = 0;
    InstanceChannel *instanceChannel = nullptr;
    QTimer *speedTimer = nullptr;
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
