/*
 * Turns key presses on one item into clicks through an event filter that the attached object
 * installs on that item. The filter either lets an event pass untouched or consumes it and emits
 * activated() or calls clicked() on the target. The target starts as the item itself, and the item
 * owns this object as its parent.
 */
#include "presentation/key_click.h"

#include <QKeyEvent>
#include <QMetaMethod>
#include <QQuickItem>

namespace quorvane {

KeyClick::KeyClick(QObject *item)
    : QObject(item)
    , _item(item)
    , _target(item)
{
    item->installEventFilter(this);
}

KeyClick *KeyClick::qmlAttachedProperties(QObject *item)
{
    return new KeyClick(item);
}

void KeyClick::setEnabled(bool enabled)
{
    if (enabled == _enabled)
        return;
    _enabled = enabled;
    emit enabledChanged();
}

void KeyClick::setSpace(bool space)
{
    if (space == _space)
        return;
    _space = space;
    emit spaceChanged();
}

void KeyClick::setTarget(QObject *target)
{
    if (target == _target)
        return;
    _target = target;
    emit targetChanged();
}

bool KeyClick::clicks(int key) const
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || (_space && key == Qt::Key_Space);
}

bool KeyClick::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != _item || event->type() != QEvent::KeyPress || !_enabled)
        return false;
    if (!clicks(static_cast<QKeyEvent *>(event)->key()))
        return false;
    // An attachee that is not a QQuickItem has no enabled state to check here and goes on to the
    // click.
    if (auto *item = qobject_cast<QQuickItem *>(_item); item && !item->isEnabled())
        return false;
    event->accept();
    // A connected handler replaces the click even if the target is null. Otherwise clicked is
    // invoked by name, so the target can be of any QObject type that has it.
    if (isSignalConnected(QMetaMethod::fromSignal(&KeyClick::activated)))
        emit activated();
    else if (_target)
        QMetaObject::invokeMethod(_target, "clicked");
    return true;
}

} // namespace quorvane
