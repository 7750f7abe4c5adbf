// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the real program, as a user would, on a private X display.

#include "common/platform/namedmutex.h"
#include "common/platform/runtimefolder.h"
#include "common/platform/sharedmemory.h"
#include "common/utils.h"
#include "redirect/sharedlayout.h"
#include "screens.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <sys/mman.h>
#include <unistd.h>

// The folder macro must expand to a string literal, as it is joined to the file name at compile
// time.
static const char *const ProgramPath = CORVANE_PROGRAM_DIR "/corvane-proxy-chain";
// An upper limit only; the wait ends as soon as the window appears.
static const int StartTimeoutMs = 60000;

class TstStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void firstStartFromAnotherFolder();
    void secondStartHandsOver();
    void startAfterKillStartsNormally();
    void mutexWithoutAnsweringCopy_data();
    void mutexWithoutAnsweringCopy();
    void startFromSourceTreeUsesProgramFolder();
    void exitLeavesNothingBehind();

private:
    QProcess *startCopy(const QString &workingFolder);
    void stopCopy(QProcess *copy);
    // The copy's main window, once it is on screen; 0 until then.
    Window mainWindowOf(qint64 pid);
    Window waitForMainWindow(QProcess *copy);
    // Position of a top-level window in the stacking order, bottom first.
    int stackingIndex(Window window);
    QString windowTitle(Window window);
    void removeSharedBlocks();
    static bool blockExists(const QByteArray &name);
    // What the runtime folder holds, but the service lock this test keeps
    // and the session bus's folder.
    QStringList runtimeLeftovers() const;

    // A separate connection to the X server, independent of the one Qt uses for the cover widget.
    Display *m_display = nullptr;
    QByteArray m_tag;
    NamedMutex m_serviceMutex{CORVANE_SERVICE_MUTEX_NAME};
    QTemporaryDir m_elsewhere;
    // Set by firstStartFromAnotherFolder and reset to null once startAfterKillStartsNormally has
    // killed the copy.
    QProcess *m_first = nullptr;
};

void TstStartup::initTestCase()
{
    QVERIFY2(QFileInfo(QString::fromLatin1(ProgramPath)).isExecutable(), ProgramPath);
    m_display = XOpenDisplay(nullptr);
    QVERIFY2(m_display, "no X display");
    // Our own shared blocks, apart from any other test's.
    m_tag = "startup" + QByteArray::number(QCoreApplication::applicationPid());
    // Must be set before a copy is started, because a child process receives the environment as it
    // is at that moment.
    qputenv(CORVANE_SHM_TAG_ENV, m_tag);
    // Holding the service's mutex makes the program believe its redirect
    // service runs, so it launches none.
    QVERIFY(m_serviceMutex.create());
    QVERIFY(m_elsewhere.isValid());
}

// Copies are found here because startCopy makes them children of this object. They are stopped
// before the blocks are removed, so that none is still using them.
void TstStartup::cleanupTestCase()
{
    // Copies a failed check left running.
    for (QProcess *copy : findChildren<QProcess *>())
        stopCopy(copy);
    if (m_display)
        XCloseDisplay(m_display);
    removeSharedBlocks();
}

void TstStartup::removeSharedBlocks()
{
    SharedMemory::remove(CORVANE_CONFIG_BLOCK_NAME);
    SharedMemory::remove(CORVANE_TRAFFIC_BLOCK_NAME);
}

// Returns null if the program could not be launched. The QProcess remains a child of this object
// even then, so cleanupTestCase still finds it.
QProcess *TstStartup::startCopy(const QString &workingFolder)
{
    auto *copy = new QProcess(this);
    copy->setProgram(QString::fromLatin1(ProgramPath));
    copy->setWorkingDirectory(workingFolder);
    copy->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    copy->start();
    return copy->waitForStarted() ? copy : nullptr;
}

// Accepts null and copies that have already ended. The object is deleted later by the event loop,
// so callers must not use the pointer afterwards.
void TstStartup::stopCopy(QProcess *copy)
{
    if (!copy)
        return;
    if (copy->state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(copy->processId()), SIGKILL);
        // kill only sends the signal; waiting makes sure the process is really gone before the
        // next step.
        copy->waitForFinished();
    }
    copy->deleteLater();
}

// Returns the raw bytes of a window property, or an empty array if the window does not have it.
static QByteArray xProperty(Display *display, Window window, const char *name, Atom type)
{
    // True means the atom is only looked up, not created. If no client has ever used the name, no
    // window can carry such a property.
    Atom atom = XInternAtom(display, name, True);
    if (atom == None)
        return QByteArray();
    Atom actualType;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    QByteArray result;
    // The length counts 32-bit units, so at most 4096 bytes are fetched and a longer value is cut
    // off.
    if (XGetWindowProperty(display, window, atom, 0, 1024, False, type, &actualType, &format, &count, &after, &data) ==
            Success &&
        data) {
        result = QByteArray(reinterpret_cast<const char *>(data), static_cast<int>(count * (format / 8)));
        // Xlib hands out 32-bit items as C longs. Where a long has 8 bytes, one process id takes 8
        // bytes and not 32 / 8 = 4, so the size worked out above would cut it in half.
        if (format == 32) // longs on the client side
            result = QByteArray(reinterpret_cast<const char *>(data), static_cast<int>(count * sizeof(long)));
        XFree(data);
    }
    return result;
}

// Prefers the UTF-8 title and falls back to the older WM_NAME, read as Latin-1.
QString TstStartup::windowTitle(Window window)
{
    const QByteArray utf8 = xProperty(m_display, window, "_NET_WM_NAME", AnyPropertyType);
    if (!utf8.isEmpty())
        return QString::fromUtf8(utf8);
    return QString::fromLatin1(xProperty(m_display, window, "WM_NAME", AnyPropertyType));
}

Window TstStartup::mainWindowOf(qint64 pid)
{
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    int bestArea = 0;
    if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count; ++i) {
        const QByteArray pidData = xProperty(m_display, children[i], "_NET_WM_PID", XA_CARDINAL);
        if (pidData.size() < static_cast<int>(sizeof(long)) || *reinterpret_cast<const long *>(pidData.data()) != pid)
            continue;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        // "Corvane Proxy Chain <version>": the splash has the bare product name.
        if (!windowTitle(children[i]).startsWith(QLatin1String("Corvane Proxy Chain ")))
            continue;
        if (attributes.width * attributes.height > bestArea) {
            bestArea = attributes.width * attributes.height;
            found = children[i];
        }
    }
    if (children)
        XFree(children);
    return found;
}

Window TstStartup::waitForMainWindow(QProcess *copy)
{
    Window window = 0;
    const bool done = QTest::qWaitFor(
        [&] {
            if (copy->state() != QProcess::Running)
                return true;
            window = mainWindowOf(copy->processId());
            return window != 0;
        },
        StartTimeoutMs);
    if (!done || !window)
        saveScreenShot(QStringLiteral("startup-no-window"));
    return window;
}

// XQueryTree lists children from bottom to top, so a higher index means nearer the front. A window
// that is not in the list gives -1.
int TstStartup::stackingIndex(Window window)
{
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    int index = -1;
    // Waits until the server has handled the requests already sent on this connection.
    XSync(m_display, False);
    if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
        return -1;
    for (unsigned int i = 0; i < count; ++i) {
        if (children[i] == window)
            index = static_cast<int>(i);
    }
    if (children)
        XFree(children);
    return index;
}

void TstStartup::firstStartFromAnotherFolder()
{
    const QString dataFolder = userBaseFolder(QStringLiteral("Corvane Proxy Chain")) + QStringLiteral("/data");
    QVERIFY(!QFileInfo::exists(dataFolder));
    QVERIFY(!NamedMutex("corvanerun").exists());

    // Started from a folder without the shipped files: it finds them anyway.
    m_first = startCopy(m_elsewhere.path());
    QVERIFY(m_first);
    const Window window = waitForMainWindow(m_first);
    QCOMPARE(m_first->state(), QProcess::Running);
    QVERIFY(window);
    QVERIFY(NamedMutex("corvanerun").exists());
    const QString title = windowTitle(window);
    QVERIFY2(title.startsWith(QLatin1String("Corvane Proxy Chain")), qPrintable(title));

    // First start: the data folder with the default rules.
    QFile shipped(QStringLiteral(CORVANE_PROGRAM_DIR "/data/config/default_rules.txt"));
    QFile rules(dataFolder + QStringLiteral("/config/rules.txt"));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    QVERIFY(rules.open(QIODevice::ReadOnly));
    QCOMPARE(rules.readAll(), shipped.readAll());
    saveScreenShot(QStringLiteral("startup-first"));
}

void TstStartup::secondStartHandsOver()
{
    QVERIFY(m_first && m_first->state() == QProcess::Running);
    const Window first = mainWindowOf(m_first->processId());
    QVERIFY(first);

    // Something else covers the first copy's window.
    QWidget cover;
    cover.setWindowTitle(QStringLiteral("cover"));
    cover.setGeometry(0, 0, 1280, 1024);
    cover.show();
    cover.raise();
    QVERIFY(QTest::qWaitForWindowExposed(&cover));
    const Window coverWindow = static_cast<Window>(cover.winId());
    QTRY_VERIFY_WITH_TIMEOUT(stackingIndex(coverWindow) > stackingIndex(first), 10000);

    QProcess *second = startCopy(QStringLiteral(CORVANE_PROGRAM_DIR));
    QVERIFY(second);
    // It hands over without ever showing a window of its own.
    bool secondShowedWindow = false;
    QVERIFY(QTest::qWaitFor(
        [&] {
            secondShowedWindow = secondShowedWindow || mainWindowOf(second->processId()) != 0;
            return second->state() == QProcess::NotRunning;
        },
        30000));
    QVERIFY(!secondShowedWindow);
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 255); // -1
    stopCopy(second);

    // The first copy came to the front, and it is still the only one.
    QTRY_VERIFY_WITH_TIMEOUT(stackingIndex(first) > stackingIndex(coverWindow), 10000);
    QCOMPARE(m_first->state(), QProcess::Running);
    QCOMPARE(mainWindowOf(m_first->processId()), first);
    saveScreenShot(QStringLiteral("startup-handover"));
}

void TstStartup::startAfterKillStartsNormally()
{
    QVERIFY(m_first);
    ::kill(static_cast<pid_t>(m_first->processId()), SIGKILL);
    // The lock is released only when the process is dead, so the mutex check below has to wait for
    // that.
    QVERIFY(m_first->waitForFinished());
    QCOMPARE(m_first->exitStatus(), QProcess::CrashExit);
    stopCopy(m_first);
    m_first = nullptr;
    // The dead copy's lock went with it; its block and socket stay behind.
    QVERIFY(!NamedMutex("corvanerun").exists());

    QProcess *next = startCopy(QStringLiteral(CORVANE_PROGRAM_DIR));
    QVERIFY(next);
    const Window window = waitForMainWindow(next);
    QCOMPARE(next->state(), QProcess::Running);
    QVERIFY(window);
    QVERIFY(NamedMutex("corvanerun").exists());
    stopCopy(next);
}

void TstStartup::mutexWithoutAnsweringCopy_data()
{
    QTest::addColumn<bool>("withBlock");
    // A copy that died left a block naming a window nobody serves any more.
    QTest::newRow("stale handle in the block") << true;
    // A copy still starting: mutex held, block not made yet.
    QTest::newRow("no block yet") << false;
}

void TstStartup::mutexWithoutAnsweringCopy()
{
    QFETCH(bool, withBlock);
    // The other row makes no block itself; it relies on the one left by the copy killed in the
    // previous test.
    if (!withBlock)
        removeSharedBlocks();
    // Held by this test until the function returns. The new copy sees the mutex but nobody answers
    // it, and it must then start normally.
    NamedMutex starting("corvanerun");
    QVERIFY(starting.create());
    QProcess *copy = startCopy(QStringLiteral(CORVANE_PROGRAM_DIR));
    QVERIFY(copy);
    const Window window = waitForMainWindow(copy);
    QCOMPARE(copy->state(), QProcess::Running);
    QVERIFY(window);
    stopCopy(copy);
}

// The source tree has data/images/splash.png too, but not the scripts, the
// service or apps/: the program still works from its own folder.
void TstStartup::startFromSourceTreeUsesProgramFolder()
{
    QVERIFY(QFileInfo::exists(QStringLiteral(CORVANE_SOURCE_DIR "/data/images/splash.png")));
    QProcess *copy = startCopy(QStringLiteral(CORVANE_SOURCE_DIR));
    QVERIFY(copy);
    QVERIFY(waitForMainWindow(copy));
    // The link in /proc gives the current folder of a live process, so it is read before the copy
    // is stopped. Both sides are made canonical so that symbolic links in the build path do not
    // matter.
    const QString cwd = QFileInfo(QStringLiteral("/proc/%1/cwd").arg(copy->processId())).canonicalFilePath();
    QCOMPARE(cwd, QFileInfo(QStringLiteral(CORVANE_PROGRAM_DIR)).canonicalFilePath());
    stopCopy(copy);
}

bool TstStartup::blockExists(const QByteArray &name)
{
    bool shm = false;
    const QByteArray path = SharedMemory::objectPath(name, &shm);
    return QFileInfo::exists((shm ? QStringLiteral("/dev/shm") : QString()) + QString::fromLocal8Bit(path));
}

QStringList TstStartup::runtimeLeftovers() const
{
    QStringList found;
    const QString folder = userRuntimeFolder();
    QDirIterator it(folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString entry = it.next().mid(folder.size() + 1);
        // The session bus library's folder is the desktop's, not ours.
        if (entry != QLatin1String(CORVANE_SERVICE_MUTEX_NAME ".lock") && !entry.startsWith(QLatin1String("dbus-1")))
            found << entry;
    }
    return found;
}

// Exit from the toolbar: the lock, the hand-over socket and the shared
// blocks go with the program.
void TstStartup::exitLeavesNothingBehind()
{
    removeSharedBlocks();
    QProcess *copy = startCopy(QStringLiteral(CORVANE_PROGRAM_DIR));
    QVERIFY(copy);
    const Window window = waitForMainWindow(copy);
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(blockExists(CORVANE_CONFIG_BLOCK_NAME), 10000);
    QVERIFY(NamedMutex("corvanerun").exists());
    QVERIFY2(!runtimeLeftovers().isEmpty(), "the running program holds nothing in the runtime folder");

    // The toolbar's Exit button, below the menu bar at the window's top left.
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 266, 52, &x, &y, &child);
    // A window just mapped may not take clicks yet: move, then click, and
    // click again while the program still runs.
    const auto xdotool = [](const QStringList &arguments) { QProcess::execute(QStringLiteral("xdotool"), arguments); };
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(x), QString::number(y)});
    for (int attempt = 0; attempt < 5 && !copy->waitForFinished(attempt == 0 ? 500 : 3000); ++attempt)
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
    if (!copy->waitForFinished(30000))
        saveScreenShot(QStringLiteral("startup-exit-missed"));
    QCOMPARE(copy->state(), QProcess::NotRunning);
    QCOMPARE(copy->exitStatus(), QProcess::NormalExit);
    QCOMPARE(copy->exitCode(), 0);
    stopCopy(copy);

    QVERIFY2(runtimeLeftovers().isEmpty(), qPrintable(runtimeLeftovers().join(", ")));
    QVERIFY(!blockExists(CORVANE_CONFIG_BLOCK_NAME));
    QVERIFY(!blockExists(CORVANE_TRAFFIC_BLOCK_NAME));
}

// Creates a full QApplication, which the cover widget needs.
QTEST_MAIN(TstStartup)
#include "tst_startup.moc"
