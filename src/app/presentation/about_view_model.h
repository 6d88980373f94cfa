#pragma once
// The about page: the logo's tap series with its hidden message, the manual update check, the
// project's links, the core's version, the log export and the removal of the elevated core. Each
// row's state lives as long as the page; work that finishes after the page has gone (the model
// with it) changes shared state only, never the screen.

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>

namespace quorvane {

// The pauses of the page; tests shorten them.
struct AboutTimings {
    std::chrono::milliseconds tapSeries {6000}; // a series of logo taps ends this long after its first
    std::chrono::milliseconds secondPulse {150}; // between the two heavy pulses
    std::chrono::milliseconds easterEggMessage {2000};
};

class AboutViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(CheckState checkState READ checkState NOTIFY checkStateChanged)
    Q_PROPERTY(QString latestVersion READ latestVersion NOTIFY checkStateChanged)
    // The core's version, "-" when asking failed, "" until it is known.
    Q_PROPERTY(QString kernelVersion READ kernelVersion NOTIFY kernelVersionChanged)
    Q_PROPERTY(bool exporting READ exporting NOTIFY exportingChanged)
    Q_PROPERTY(bool removingElevation READ removingElevation NOTIFY removingElevationChanged)
    Q_PROPERTY(QString websiteUrl READ websiteUrl CONSTANT)
    Q_PROPERTY(QString sourceUrl READ sourceUrl CONSTANT)
    // Whether the elevated core is a Windows service here: it picks the remove-elevation row's subtitle.
    Q_PROPERTY(bool elevationIsService READ elevationIsService CONSTANT)

public:
    // The manual update check: not run yet, running, and its three endings.
    enum class CheckState { Idle, Checking, UpToDate, HasUpdate, Failed };
    Q_ENUM(CheckState)

    explicit AboutViewModel(QObject *parent = nullptr);
    ~AboutViewModel() override;

    static void setTimings(AboutTimings timings);

    QString appVersion() const;
    CheckState checkState() const { return _checkState; }
    QString latestVersion() const { return _latestVersion; }
    QString kernelVersion() const { return _kernelVersion; }
    bool exporting() const { return _exporting; }
    bool removingElevation() const { return _removingElevation; }
    QString websiteUrl() const;
    QString sourceUrl() const;
    bool elevationIsService() const;

    // A tap on the logo or the name: the 18th tap of a series shakes the logo and shows the
    // hidden message; taps 3 to 17 give a light pulse.
    Q_INVOKABLE void tapLogo();
    // Ignored while a check runs.
    Q_INVOKABLE void check();
    Q_INVOKABLE void openWebsite();
    Q_INVOKABLE void openSourceRepository();
    Q_INVOKABLE void openCoreRepository();
    // Ignored while busy.
    Q_INVOKABLE void exportLog();
    Q_INVOKABLE void removeElevation();

    // "quorvane-YYYYMMDD-HHMMSS.log" for a local time.
    static QString _exportFileName(const QDateTime &localTime);

    QCoro::Task<> _check();
    QCoro::Task<> _loadKernelVersion();
    QCoro::Task<> _export();
    QCoro::Task<> _uninstall();

signals:
    void checkStateChanged();
    void kernelVersionChanged();
    void exportingChanged();
    void removingElevationChanged();
    // The logo shakes once.
    void shake();

private:
    template <typename T> void update(T &field, T value, void (AboutViewModel::*changed)());
    void setCheckState(CheckState state);
    void setExporting(bool busy);
    void setRemovingElevation(bool busy);

    CheckState _checkState = CheckState::Idle;
    QString _latestVersion;
    QString _kernelVersion;
    bool _exporting = false;
    bool _removingElevation = false;
    int _taps = 0;
    QTimer _tapSeriesTimer;
};

} // namespace quorvane
