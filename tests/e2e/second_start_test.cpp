// The real program under Xvfb with the reference core: a second start with a deep link exits with
// 1 and hands the link to the first, which asks to import it; a click on Import imports the
// subscription from a loopback server. A killed instance leaves a stale socket that does not stop
// the next start. With a tray on the display (trayer), the icon shows the hidden window, its menu's
// Exit ends the program with 0.
#include "support/event_loop.h"
#include "support/http_test_server.h"
#include "support/process_probe.h"
#include "support/subscription_samples.h"
#include "support/temp_home.h"

#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>

using namespace quorvane::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

const QString program = QStringLiteral(QUORVANE_BIN_DIR "/quorvane");

// A private X server on a free display.
class Xvfb {
public:
    Xvfb()
    {
        _process.start(
            u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1280x800x24"_s, u"-nolisten"_s, u"tcp"_s});
        if (_process.waitForReadyRead(10000))
            display = u":"_s + QString::fromLatin1(_process.readLine().trimmed());
    }
    ~Xvfb()
    {
        _process.terminate();
        _process.waitForFinished(5000);
    }
    QString display;

private:
    QProcess _process;
};

class SecondStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(x.display.isEmpty()) << "Xvfb did not start";
        // No release check against the internet, English texts.
        const QString support = home.path() + u"/data/quorvane"_s;
        QDir().mkpath(support);
        QFile settings(support + u"/settings.json"_s);
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(R"({"auto-check-update": false, "locale": "en"})");
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DISPLAY"_s, x.display);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment.insert(u"LANG"_s, u"en_US.UTF-8"_s);
        // Qt and font libraries keep some memory to the end; the exit code must be the program's.
        environment.insert(u"ASAN_OPTIONS"_s, u"detect_leaks=0"_s);
        server.route("/sub", HttpTestServer::Response::ok(clashYaml));
    }
    void TearDown() override
    {
        for (auto &process : instances) {
            process->kill();
            process->waitForFinished(5000);
        }
        spinUntil([&] { return referenceCorePids(home.path()).isEmpty(); }, 5s);
        for (int pid : referenceCorePids(home.path()))
            ::kill(pid, SIGKILL);
    }

    QProcess &startInstance(const QStringList &arguments = {}, const QString &path = program)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(path, arguments);
        instances.push_back(std::move(process));
        return *instances.back();
    }
    QString socketPath() const { return home.path() + u"/runtime/quorvane-instance.sock"_s; }
    QByteArray settingsText() const
    {
        QFile file(home.path() + u"/data/quorvane/settings.json"_s);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The main window's top-left corner on the screen; (-1, -1) while it is not shown.
    QPoint windowOrigin() const
    {
        QProcess search;
        search.setProcessEnvironment(environment);
        search.start(u"xdotool"_s,
            {u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Quorvane$"_s, u"getwindowgeometry"_s, u"--shell"_s});
        search.waitForFinished(5000);
        QPoint origin(-1, -1);
        for (const QByteArray &line : search.readAllStandardOutput().split('\n')) {
            if (line.startsWith("X="))
                origin.setX(line.mid(2).toInt());
            if (line.startsWith("Y="))
                origin.setY(line.mid(2).toInt());
        }
        return origin;
    }
    // Whether the square of `size` pixels around `at` holds the theme's blue (a filled button, the logo).
    bool blueAround(QPoint at, int size = 1) const
    {
        QProcess import;
        import.setProcessEnvironment(environment);
        const QPoint corner = at - QPoint(size / 2, size / 2);
        import.start(u"import"_s,
            {u"-window"_s, u"root"_s, u"-crop"_s, u"%1x%1+%2+%3"_s.arg(size).arg(corner.x()).arg(corner.y()),
                u"txt:-"_s});
        import.waitForFinished(10000);
        for (const QByteArray &line : import.readAllStandardOutput().split('\n')) {
            const qsizetype hash = line.indexOf(" #");
            const QColor colour = hash < 0 ? QColor() : QColor(QString::fromLatin1(line.mid(hash + 1, 7)));
            if (colour.isValid() && colour.blue() > colour.red() + 80)
                return true;
        }
        return false;
    }
    // The whole screen into the build tree, for review when a step fails.
    void saveScreen(const QString &name) const
    {
        QProcess import;
        import.setProcessEnvironment(environment);
        import.start(u"import"_s, {u"-window"_s, u"root"_s, QStringLiteral(QUORVANE_BIN_DIR "/../tests/") + name});
        import.waitForFinished(10000);
    }
    void xdotool(const QStringList &arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(u"xdotool"_s, arguments);
        process.waitForFinished(5000);
    }
    void click(QPoint at, int button = 1) const
    {
        xdotool(
            {u"mousemove"_s, QString::number(at.x()), QString::number(at.y()), u"click"_s, QString::number(button)});
    }

    TempHome home;
    Xvfb x;
    HttpTestServer server;
    QProcessEnvironment environment;
    std::vector<std::unique_ptr<QProcess>> instances;
};

} // namespace

TEST_F(SecondStartTest, TheSecondStartForwardsItsLinkAndExitsWithOneAndTheFirstImportsIt)
{
    QProcess &first = startInstance();
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(socketPath()) && windowOrigin().x() >= 0; }, 30s));
    EXPECT_EQ(first.state(), QProcess::Running);

    const QString subscription = server.url(u"/sub?token=abc"_s).toString();
    const QString link
        = u"clash://install-config?url="_s + QString::fromUtf8(QUrl::toPercentEncoding(subscription)) + u"&name=Work"_s;
    QProcess &second = startInstance({link});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 1);

    // The dialog of the first instance sits in the middle of its 630 x 580 window once start-up
    // has ended; Import is its right-hand button, filled with the theme's blue (the point is
    // inside the button, left of its white label).
    const QPoint origin = windowOrigin();
    ASSERT_GE(origin.x(), 0);
    const QPoint import = origin + QPoint(410, 349);
    const bool dialogShown = spinUntil([&] { return blueAround(import); }, 90s);
    if (!dialogShown)
        saveScreen(u"second_start_no_dialog.png"_s);
    ASSERT_TRUE(dialogShown);
    click(import);
    const bool imported = spinUntil([&] { return settingsText().contains("\"name\": \"Work\""); }, 15s);
    if (!imported)
        saveScreen(u"second_start_failed.png"_s);
    ASSERT_TRUE(imported) << settingsText().toStdString();
    EXPECT_TRUE(settingsText().contains(subscription.toUtf8()));
    EXPECT_EQ(first.state(), QProcess::Running);

    // Killed, the first instance leaves its socket file behind; the next start is not stopped by it.
    first.kill();
    first.waitForFinished(5000);
    ASSERT_TRUE(QFile::exists(socketPath()));
    QProcess &next = startInstance();
    EXPECT_FALSE(next.waitForFinished(5000)) << "exit code " << next.exitCode();
    EXPECT_EQ(next.state(), QProcess::Running);
}

TEST_F(SecondStartTest, TheTrayIconShowsTheWindowAndItsExitEndsTheProgramWithZero)
{
    // A tray 200 pixels wide at the top right of the screen; the icon sits at its right end.
    QProcess &tray = startInstance({u"--edge"_s, u"top"_s, u"--align"_s, u"right"_s, u"--widthtype"_s, u"pixel"_s,
                                       u"--width"_s, u"200"_s, u"--height"_s, u"32"_s},
        u"trayer"_s);
    ASSERT_TRUE(tray.waitForStarted(5000)) << "trayer is missing";
    QProcess &program = startInstance();
    ASSERT_TRUE(spinUntil([&] { return windowOrigin().x() >= 0; }, 30s));
    const QPoint icon(1280 - 12, 16);
    ASSERT_TRUE(spinUntil([&] { return blueAround(icon, 16); }, 30s)); // the blue logo

    // Once start-up has ended (the rail with its blue logo replaces the splash), the header's close
    // button hides the window; a left click on the icon shows it again.
    const QPoint origin = windowOrigin();
    ASSERT_TRUE(spinUntil([&] { return blueAround(origin + QPoint(44, 36), 8); }, 60s));
    click(origin + QPoint(602, 28));
    ASSERT_TRUE(spinUntil([&] { return windowOrigin().x() < 0; }, 10s));
    click(icon);
    ASSERT_TRUE(spinUntil([&] { return windowOrigin().x() >= 0; }, 10s));

    // A right click pops the menu up; its last item is Exit.
    click(icon, 3);
    spinFor(1s);
    xdotool({u"key"_s, u"Up"_s, u"Return"_s});
    const bool ended = program.waitForFinished(30000);
    if (!ended)
        saveScreen(u"tray_exit_failed.png"_s);
    ASSERT_TRUE(ended);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(socketPath())); // the instance let go of its socket
}
