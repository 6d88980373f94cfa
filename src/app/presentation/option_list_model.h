#pragma once
// The options of one choice as QML lists them: the outbound modes of the home page, the entries
// of a settings choice and the User-Agent chips. Each option has a value (its key), a label in
// the current language and, where the view draws one, an icon. The model also knows which value
// is current: its row reports `current`, and `currentLabel` is what the choice's row shows.

#include "presentation/keyed_list_model.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <utility>
#include <vector>

namespace quorvane {

struct Option {
    Option(QString value, QString label, QString icon = {})
        : value(std::move(value))
        , label(std::move(label))
        , icon(std::move(icon))
    { }

    QString value;
    QString label;
    QString icon; // "" where the view shows none
    bool operator==(const Option &) const = default;
};

class OptionListModel : public quorvane::KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the view models")
    Q_PROPERTY(QString current READ current NOTIFY currentChanged)
    // The current option's label; the value itself where no option has it.
    Q_PROPERTY(QString currentLabel READ currentLabel NOTIFY currentLabelChanged)

public:
    enum Role { valueRole = Qt::UserRole + 1, labelRole, iconRole, currentRole };
    Q_ENUM(Role)

    using KeyedListModel::KeyedListModel;

    QString current() const { return _current; }
    QString currentLabel() const;

    // The options in order, changed in place (labels follow the language, new modes come in).
    void setOptions(std::vector<Option> options);
    void setCurrent(const QString &value);
    // The row of the option with `value`; -1 when there is none.
    Q_INVOKABLE int rowOf(const QString &value) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void currentChanged();
    void currentLabelChanged();

private:
    QVariant valueOf(const Option &option, int role) const;
    // The row of `value` (if any) tells its view that its `current` role changed.
    void currentRowChanged(const QString &value);
    void updateCurrentLabel();

    std::vector<Option> _options;
    QString _current;
    QString _currentLabel;
};

} // namespace quorvane
