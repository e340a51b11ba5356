#pragma once

#include "historyserveraddress.h"

#include <QString>

// The workshop's history server as this machine's settings name it: History/server and
// History/caCertificates, the system-wide files first (the workshop's IT sets them there), then
// the user's. The password is kept in the keyring only (brvflashmate-cli login --history),
// under a key naming the server and its login, never in a settings file.
struct HistoryServerSettings
{
    HistoryServerAddress address;
    // The settings files the address and the CA file came from.
    QString origin;
    QString caOrigin;
    // Why the settings cannot be trusted to say whether a server is configured (a system-wide
    // file that cannot be read); nothing is sent then.
    QString problem;
    QString password;
    // Why the keyring gave no password, or empty when it gave one.
    QString keyringProblem;

    // Reads the settings, not the keyring.
    static HistoryServerSettings load();
    // Reads the password from the keyring (may wait for the technician to unlock it).
    void readPassword();

    bool isConfigured() const { return address.isConfigured() || !problem.isEmpty(); }
    // Configured, checked and readable: rows may go there.
    bool isUsable() const { return problem.isEmpty() && address.isUsable(); }
    // What keeps the server from being used, or empty.
    QString refusal() const { return problem.isEmpty() ? address.problem() : problem; }

    // The keyring's key of the server's password: its login, host, port and database.
    static QString keyringKey(const HistoryServerAddress &address);
};
