#pragma once
// Return and Enter click an item the way a mouse click does, for every control of the window in
// one place: `KeyClick.enabled: true` makes them call the item's clicked(). `KeyClick.space` adds
// Space, for items that are not buttons (a button handles Space itself). `KeyClick.target` clicks
// another object instead, such as a list's current row (nothing while it is null). A handler on
// `KeyClick.onActivated` takes the place of the click, for items whose click does more.
//
// The keys are taken before the item's own key handling, only while the item is enabled, and are
// accepted, so they do not travel on to the item's parents.

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace quorvane {

class KeyClick : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("KeyClick is an attached property")
    QML_ATTACHED(quorvane::KeyClick)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(bool space READ space WRITE setSpace NOTIFY spaceChanged)
    Q_PROPERTY(QObject *target READ target WRITE setTarget NOTIFY targetChanged)

public:
    explicit KeyClick(QObject *item);
    static KeyClick *qmlAttachedProperties(QObject *item);

    bool enabled() const { return _enabled; }
    void setEnabled(bool enabled);
    bool space() const { return _space; }
    void setSpace(bool space);
    QObject *target() const { return _target; }
    void setTarget(QObject *target);

signals:
    void enabledChanged();
    void spaceChanged();
    void targetChanged();
    // Return, Enter (or Space) was pressed; when handled, nothing is clicked.
    void activated();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool clicks(int key) const;

    QObject *_item;
    QPointer<QObject> _target;
    bool _enabled = true;
    bool _space = false;
};

} // namespace quorvane
