#pragma once

#include <QString>

#include <memory>

class QLockFile;

// The /dev/disk/by-label link through which QStorageInfo finds the label of a test dongle
// volume, and the claim on that label. Only one volume per label can exist on the machine, so
// a claim is a lock per label shared by all processes using the test volumes (tests run in
// parallel wait for each other, up to a minute).
//
// Only what this object made is removed: a link pointed elsewhere meanwhile stays, and
// /dev/disk or /dev/disk/by-label go only when this process made them and they are empty.
class DongleLabelLink
{
public:
    DongleLabelLink();
    ~DongleLabelLink(); // removes the link and gives up the claim
    DongleLabelLink(const DongleLabelLink &) = delete;
    DongleLabelLink &operator=(const DongleLabelLink &) = delete;

    // Empty when links can be made on this machine, otherwise why not (for QSKIP).
    static QString unavailableReason();
    // Where the link of a label lives, named with the escapes udev uses.
    static QString pathFor(const QString &label);

    // Takes the label for this object. Fails when another volume of this process has it, when
    // another process keeps it past the wait, or when a link of that name exists already.
    bool claim(const QString &label, QString *error);
    QString label() const { return m_label; }

    // Points the link at device; a link udev made to the very same device counts as made.
    bool create(const QString &device, QString *error);
    void remove();
    // Removes the link and gives up the claim.
    void release();

private:
    std::unique_ptr<QLockFile> m_lock;
    QString m_label;
    QString m_device;
    bool m_madeLink = false;
};

// Whether this process may mount file systems; true when that can't be told.
bool hasCapSysAdmin();
