#pragma once

#include <QString>
#include <QUuid>

// Which machine a history row was written on: a random UUID made once and kept in a file in the
// data folder, beside the history, with the host's name and the operating-system user. Rows of
// several machines in one place are told apart by it, even when two hosts share a name.
class MachineIdentity
{
public:
    // The file in the data folder that keeps the id.
    static QString fileName();

    // Reads the id kept in `folder`, making it when there is none. A file that holds no UUID
    // is left as it is and gives no id (errorString() says why): a row of an unknown machine
    // is better than one that claims another's.
    static MachineIdentity ofFolder(const QString &folder);

    bool isValid() const { return !id.isNull(); }
    QUuid machineId() const { return id; }
    // The id as the history stores it, without braces; empty when not valid.
    QString machineIdText() const;
    QString hostName() const { return host; }
    QString userName() const { return user; }
    QString errorString() const { return error; }

private:
    static QUuid read(const QString &path, QString *error);
    static bool makeOnce(const QString &path, QString *error);

    QUuid id;
    QString host;
    QString user;
    QString error;
};
