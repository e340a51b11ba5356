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

// What QStorageInfo must report for a test dongle volume; a negative figure is not checked.
struct DongleVolumeExpectation
{
    QString mountPoint;
    QString label;
    QString device;
    qint64 bytesTotal = 512000;
    qint64 bytesAvailable = -1;
    int readOnly = -1; // 0 or 1 when checked
};

// Checks that QStorageInfo lists a volume at the mount point as expected; why says what differs.
bool dongleVolumeSeenByQt(const DongleVolumeExpectation &expected, QString *why);

// Why a test that drives the system's own volume list can't run: a volume of that label is
// present already, which the list would show beside the test's own. Empty when there is none.
QString otherDongleVolumeReason(const QString &label);
