#pragma once

#include <QByteArray>
#include <QHash>
#include <QtGlobal>

// Sets or clears environment variables of the test process for one test row and puts them
// back however it ends. A null value unsets the variable.
class EnvironmentOverride
{
public:
    EnvironmentOverride() = default;
    EnvironmentOverride(const EnvironmentOverride &) = delete;
    EnvironmentOverride &operator=(const EnvironmentOverride &) = delete;
    ~EnvironmentOverride()
    {
        for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
            if (it.value().isNull())
                qunsetenv(it.key().constData());
            else
                qputenv(it.key().constData(), it.value());
        }
    }

    void set(const QByteArray &name, const QByteArray &value)
    {
        if (!saved.contains(name))
            saved.insert(name, qEnvironmentVariableIsSet(name.constData())
                                   ? qgetenv(name.constData())
                                   : QByteArray());
        if (value.isNull())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }

private:
    QHash<QByteArray, QByteArray> saved; // null: was not set
};
