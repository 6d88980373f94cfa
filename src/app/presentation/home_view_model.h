#pragma once
// What the home page shows and does: the core's statistics as texts, the outbound mode options,
// the capture mode (TUN or system proxy) the big toggle drives, the toggle's own look and action,
// the start-up error band and the profile errors the page reports. Created by the page and
// destroyed with it; work the page started that ends later only changes shared state.

#include "presentation/home_grid_layout.h"
#include "presentation/option_list_model.h"
#include "reactive/effect.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

namespace quorvane {

class HomeViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // Statistics, formatted; zeros while the core reports none.
    Q_PROPERTY(QString uploadSpeed READ uploadSpeed NOTIFY statsChanged)
    Q_PROPERTY(QString downloadSpeed READ downloadSpeed NOTIFY statsChanged)
    Q_PROPERTY(QString uploadTotal READ uploadTotal NOTIFY statsChanged)
    Q_PROPERTY(QString downloadTotal READ downloadTotal NOTIFY statsChanged)
    Q_PROPERTY(QString memory READ memory NOTIFY statsChanged)
    Q_PROPERTY(QString connectionCount READ connectionCount NOTIFY statsChanged)

    // One option per mode the core offers, in the core's order; the value is the mode's name.
    Q_PROPERTY(quorvane::OptionListModel *modes READ modes CONSTANT)
    // The options react only while the core runs.
    Q_PROPERTY(bool modesEnabled READ modesEnabled NOTIFY modesEnabledChanged)

    // The toggle drives TUN when true, the system proxy otherwise.
    Q_PROPERTY(bool tunChosen READ tunChosen NOTIFY toggleChanged)
    Q_PROPERTY(bool proxyOn READ proxyOn NOTIFY toggleChanged)
    Q_PROPERTY(bool toggleEnabled READ toggleEnabled NOTIFY toggleChanged)
    // Which kind of text the toggle's label is.
    Q_PROPERTY(ToggleLabelKind toggleLabelKind READ toggleLabelKind NOTIFY toggleChanged)
    Q_PROPERTY(QString toggleLabel READ toggleLabel NOTIFY toggleChanged)

    // Set by the first start-up error the page sees and kept for the page's life.
    Q_PROPERTY(bool initErrorCardShown READ initErrorCardShown NOTIFY initErrorChanged)
    Q_PROPERTY(QString initError READ initError NOTIFY initErrorChanged)

public:
    enum class ToggleLabelKind { NoProfile, Enable, Running, Switching };
    Q_ENUM(ToggleLabelKind)

    explicit HomeViewModel(QObject *parent = nullptr);
    ~HomeViewModel() override;

    QString uploadSpeed() const { return _uploadSpeed; }
    QString downloadSpeed() const { return _downloadSpeed; }
    QString uploadTotal() const { return _uploadTotal; }
    QString downloadTotal() const { return _downloadTotal; }
    QString memory() const { return _memory; }
    QString connectionCount() const { return _connectionCount; }
    OptionListModel *modes() { return &_modes; }
    bool modesEnabled() const { return _modesEnabled; }
    bool tunChosen() const { return _tunChosen; }
    bool proxyOn() const { return _proxyOn; }
    bool toggleEnabled() const { return _toggleEnabled; }
    ToggleLabelKind toggleLabelKind() const { return _toggleLabelKind; }
    QString toggleLabel() const { return _toggleLabel; }
    bool initErrorCardShown() const { return _initErrorCardShown; }
    QString initError() const { return _initError; }

    // Where the cards go in a grid `width` pixels wide.
    Q_INVOKABLE quorvane::HomeGridLayout gridLayout(qreal width) const { return homeGridLayout(width); }

    Q_INVOKABLE void chooseMode(const QString &name);
    // Chooses which capture mode the toggle drives; switches nothing on or off.
    Q_INVOKABLE void chooseTun(bool tun);
    // The toggle's tap: switches the chosen capture mode to the opposite of what it is now.
    Q_INVOKABLE void toggle();
    Q_INVOKABLE void copyInitError();
    Q_INVOKABLE void closeInitError();

signals:
    void statsChanged();
    void modesEnabledChanged();
    void toggleChanged();
    void initErrorChanged();

private:
    QCoro::Task<> _toggle(bool tunChosen, bool on);
    // Shows the queued profile errors one after another, each once.
    QCoro::Task<> _showProfileErrors();

    QString _uploadSpeed;
    QString _downloadSpeed;
    QString _uploadTotal;
    QString _downloadTotal;
    QString _memory;
    QString _connectionCount;
    OptionListModel _modes {this};
    bool _modesEnabled = false;
    bool _tunChosen = false;
    bool _proxyOn = false;
    bool _toggleEnabled = false;
    ToggleLabelKind _toggleLabelKind = ToggleLabelKind::NoProfile;
    QString _toggleLabel;
    bool _initErrorCardShown = false;
    QString _initError;
    // Profile errors not yet closed by the user, oldest first; the first one is on screen.
    QStringList _profileErrors;
    // Last: the effects end before the values they write.
    std::vector<std::unique_ptr<reactive::Effect>> _effects;
};

} // namespace quorvane
