/*
 * Turns a finished English status line into the user's language by working back from the text to
 * the template it was built from. Each template in the table is compiled once into a regular
 * expression whose groups stand for the placeholders. A line is tried against these in table
 * order. On the first hit the template is translated, the captured parts go through the same
 * lookup, and the results are put into the translation by placeholder number. A line or part that
 * fits no template comes back unchanged, so unknown text stays as it was passed in.
 */
#include "statuslinetranslation.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QVector>

#include <algorithm>

namespace {

// Has to stay equal to the context literal in the QT_TRANSLATE_NOOP entries below. The macro
// leaves only the English text in the table and drops the context, so the lookup at run time must
// supply it again. If the two differ, the translation is not found and the English text is shown.
constexpr char context[] = "StatusLine";

// Every English line the tool shows, %1… standing for its inserted parts. The first template
// that matches a whole line wins: the specific ones come before the general ones.
const char *const templates[] = {
    // The window's own first lines, and the update client's.
    QT_TRANSLATE_NOOP("StatusLine", "trying to download firmware..."),
    QT_TRANSLATE_NOOP("StatusLine", "trying to install the downloaded firmware again..."),
    QT_TRANSLATE_NOOP("StatusLine", "looking for %1"),
    QT_TRANSLATE_NOOP("StatusLine", "Using 58012 as update"),
    QT_TRANSLATE_NOOP("StatusLine", "No updatefile found. Please contact Brevant support"),
    QT_TRANSLATE_NOOP("StatusLine", "Download finished"),
    QT_TRANSLATE_NOOP("StatusLine", "Download failed (cancelled)"),
    QT_TRANSLATE_NOOP("StatusLine", "Download failed (%1)"),
    QT_TRANSLATE_NOOP("StatusLine", "Download failed %1"),
    QT_TRANSLATE_NOOP("StatusLine", "Firmware %1 taken from the update folder %2"),
    QT_TRANSLATE_NOOP("StatusLine", "Firmware %1 taken from the cache"),
    // Why a download failed, inside "Download failed (%1)".
    QT_TRANSLATE_NOOP("StatusLine", "HTTP status %1"),
    QT_TRANSLATE_NOOP("StatusLine", "empty firmware file"),
    QT_TRANSLATE_NOOP("StatusLine", "invalid sha256 in the manifest"),
    QT_TRANSLATE_NOOP("StatusLine", "sha256 mismatch"),
    QT_TRANSLATE_NOOP("StatusLine", "size mismatch: %1 bytes, the manifest says %2"),
    QT_TRANSLATE_NOOP("StatusLine", "insecure firmware address without sha256"),
    QT_TRANSLATE_NOOP("StatusLine", "the manifest entry's url names no file: %1"),
    QT_TRANSLATE_NOOP("StatusLine", "too slow: %1 of %2 bytes in %3 s"),
    QT_TRANSLATE_NOOP("StatusLine", "the connection to %1 timed out"),
    QT_TRANSLATE_NOOP("StatusLine", "the connection through the proxy %1 timed out"),
    QT_TRANSLATE_NOOP("StatusLine", "the proxy's name %1 was not found (HTTP proxy %2)"),
    QT_TRANSLATE_NOOP("StatusLine", "the proxy %1 refused its login (%2)"),
    QT_TRANSLATE_NOOP("StatusLine", "the proxy %1 requires a login (%2)"),
    QT_TRANSLATE_NOOP("StatusLine", "the proxy %1 refused the connection (%2)"),
    QT_TRANSLATE_NOOP("StatusLine", "the service's name %1 was not found (%2)"),
    QT_TRANSLATE_NOOP("StatusLine", "the service at %1 refused the connection (%2)"),
    QT_TRANSLATE_NOOP("StatusLine", "the TLS handshake with %1 failed (%2)"),
    QT_TRANSLATE_NOOP("StatusLine", "the service refused the login (%1)"),
    QT_TRANSLATE_NOOP("StatusLine", "the service answered with HTTP status %1 (%2)"),
    QT_TRANSLATE_NOOP("StatusLine", "the certificate of %1 %2 (%3)"),
    // The installation on the dongle.
    QT_TRANSLATE_NOOP("StatusLine", "Waiting for the dongle with serial number %1"),
    QT_TRANSLATE_NOOP("StatusLine",
                      "Dongle with serial number %1 not found. Nothing was written."),
    QT_TRANSLATE_NOOP("StatusLine",
                      "Dongle with serial number %1 is being updated by another Flashmate "
                      "process. Nothing was written."),
    QT_TRANSLATE_NOOP("StatusLine",
                      "Dongle with serial number %1 cannot be locked for the update (%2). "
                      "Nothing was written."),
    QT_TRANSLATE_NOOP("StatusLine",
                      "Dongle with serial number %1 cannot be updated: %2. Nothing was written."),
    QT_TRANSLATE_NOOP("StatusLine", "No dongle was chosen for this update. Nothing was written."),
    QT_TRANSLATE_NOOP("StatusLine", "Update cancelled. Nothing was written."),
    QT_TRANSLATE_NOOP("StatusLine", "Restore cancelled. Nothing was written."),
    QT_TRANSLATE_NOOP("StatusLine", "Update successfull. Please disconnect usb from device."),
    QT_TRANSLATE_NOOP("StatusLine", "Update successfull. Done."),
    QT_TRANSLATE_NOOP("StatusLine", "Reboot failed. Please contact Brevant Support."),
    QT_TRANSLATE_NOOP("StatusLine", "Reconnect the dongle and press Start Online-Update again."),
    QT_TRANSLATE_NOOP("StatusLine",
                      "Reconnect the dongle and run: brvflashmate-cli restore --serial %1"),
    QT_TRANSLATE_NOOP("StatusLine", "Old Firmware cannot be read [..%1]: %2"),
    QT_TRANSLATE_NOOP("StatusLine",
                      "New Firmware does not fit on the dongle [..%1]: %2 bytes, room for %3. "
                      "Nothing was written."),
    QT_TRANSLATE_NOOP("StatusLine", "Old Firmware cannot be backed up [..%1]: %2"),
    QT_TRANSLATE_NOOP("StatusLine", "Trying to remove old Firmware [..%1]"),
    QT_TRANSLATE_NOOP("StatusLine", "the file is still there"),
    QT_TRANSLATE_NOOP("StatusLine", "Old Firmware cannot be removed [..%1]: %2"),
    QT_TRANSLATE_NOOP("StatusLine", "Old Firmware removed [..%1]"),
    QT_TRANSLATE_NOOP("StatusLine", "New Firmware saved. Trying Reboot."),
    QT_TRANSLATE_NOOP("StatusLine", "New Firmware cannot be saved!"),
    QT_TRANSLATE_NOOP("StatusLine", "Reason: %1"),
    // Why a volume with a dongle's label is passed over.
    QT_TRANSLATE_NOOP("StatusLine", "the volume labelled %1 at %2 is not ready"),
    QT_TRANSLATE_NOOP("StatusLine",
                      "the volume labelled %1 at %2 has %3 bytes, a dongle's has %4"),
    QT_TRANSLATE_NOOP("StatusLine", "the dongle's volume at %1 is mounted read-only"),
    QT_TRANSLATE_NOOP("StatusLine",
                      "the dongle's volume at %1 reports %2 bytes free; a dongle in update mode "
                      "reports its volume full"),
    QT_TRANSLATE_NOOP("StatusLine", "the data read back differs from the download"),
    QT_TRANSLATE_NOOP("StatusLine", "Old Firmware restored [..%1]"),
    QT_TRANSLATE_NOOP("StatusLine", "Old Firmware could not be restored [..%1]. %2"),
    // Putting a kept data file back.
    QT_TRANSLATE_NOOP("StatusLine", "Writing %1 onto the dongle with serial number %2 [..%3]"),
    QT_TRANSLATE_NOOP("StatusLine", "Old Firmware could not be restored [..%1]: %2"),
    QT_TRANSLATE_NOOP("StatusLine", "the dongle returned other bytes than were written"),
    QT_TRANSLATE_NOOP("StatusLine", "The copy %1 cannot be read (%2). %3"),
    QT_TRANSLATE_NOOP("StatusLine", "The copy %1 is not a dongle data file (%2). %3"),
    QT_TRANSLATE_NOOP("StatusLine", "The copy %1 names no serial number. %2"),
    QT_TRANSLATE_NOOP("StatusLine",
                      "The copy %1 is of the dongle with serial number %2, not %3. %4"),
    QT_TRANSLATE_NOOP("StatusLine",
                      "The copy %1 is torn: a longer copy of serial number %2 kept in %3 starts "
                      "with it. %4"),
    QT_TRANSLATE_NOOP("StatusLine",
                      "Dongle with serial number %1 cannot be locked for the restore (%2). %3"),
    QT_TRANSLATE_NOOP("StatusLine", "The dongle volume %1 cannot be opened (%2). %3"),
    QT_TRANSLATE_NOOP("StatusLine", "The dongle volume %1 cannot be read (%2). %3"),
    QT_TRANSLATE_NOOP("StatusLine",
                      "The data file on the dongle volume %1 cannot be read (%2). %3"),
    QT_TRANSLATE_NOOP("StatusLine",
                      "The dongle volume %1 holds a data file that is no dongle's, not of serial "
                      "number %2. %3"),
    QT_TRANSLATE_NOOP("StatusLine",
                      "The dongle volume %1 holds the data file of another dongle (serial number "
                      "%2, not %3). %4"),
    QT_TRANSLATE_NOOP("StatusLine",
                      "The dongle volume %1 holds the data file of another dongle (article %2, "
                      "not %3). %4"),
    QT_TRANSLATE_NOOP("StatusLine",
                      "The dongle on the volume %1 cannot be identified from its data file (%2 "
                      "bytes). %3"),
    QT_TRANSLATE_NOOP("StatusLine",
                      "The dongle on the volume %1 cannot be identified from its data file (%2 "
                      "bytes)."),
    QT_TRANSLATE_NOOP("StatusLine", "No dongle volume found. %1"),
    QT_TRANSLATE_NOOP("StatusLine", "Nothing was written."),
    // The update service's state.
    QT_TRANSLATE_NOOP("StatusLine", "Update service: connected; the manifest was loaded."),
    QT_TRANSLATE_NOOP("StatusLine", "Update service: connected"),
    QT_TRANSLATE_NOOP("StatusLine", "Update service: connecting"),
    QT_TRANSLATE_NOOP("StatusLine", "Update service: %1"),
    QT_TRANSLATE_NOOP("StatusLine", "Update folder: %1"),
    // What went wrong with a request, as the status bar says it after "Update service: ".
    QT_TRANSLATE_NOOP("StatusLine",
                      "the connection to %1 timed out. Check the network connection."),
    QT_TRANSLATE_NOOP("StatusLine",
                      "the connection through the proxy %1 timed out. Check the network "
                      "connection."),
    QT_TRANSLATE_NOOP("StatusLine", "no data from the service for 30 s"),
    QT_TRANSLATE_NOOP("StatusLine", "firmware larger than the dongle"),
    QT_TRANSLATE_NOOP("StatusLine", "the list of cars is larger than 16 MiB"),
    QT_TRANSLATE_NOOP("StatusLine", "the manifest is larger than 16 MiB"),
    QT_TRANSLATE_NOOP("StatusLine", "the download was cancelled"),
    QT_TRANSLATE_NOOP("StatusLine", "the download was too slow"),
    QT_TRANSLATE_NOOP("StatusLine", "the proxy's name %1 was not found. Check %2."),
    QT_TRANSLATE_NOOP("StatusLine", "the proxy %1 refused its login. Check the login in %2."),
    QT_TRANSLATE_NOOP("StatusLine", "the proxy %1 requires a login. Add it to %2."),
    QT_TRANSLATE_NOOP("StatusLine", "the proxy %1 refused the connection. Check %2."),
    QT_TRANSLATE_NOOP("StatusLine", "the system's proxy settings"),
    QT_TRANSLATE_NOOP("StatusLine", "the proxy setting (https_proxy)"),
    QT_TRANSLATE_NOOP("StatusLine",
                      "the service's name %1 was not found. Check the network connection "
                      "and the service address."),
    QT_TRANSLATE_NOOP("StatusLine",
                      "the service at %1 refused the connection. Check the service address."),
    QT_TRANSLATE_NOOP("StatusLine", "the certificate of %1 %2"),
    QT_TRANSLATE_NOOP("StatusLine", "has been revoked"),
    QT_TRANSLATE_NOOP("StatusLine", "has expired"),
    QT_TRANSLATE_NOOP("StatusLine", "is not yet valid"),
    QT_TRANSLATE_NOOP("StatusLine", "is self-signed"),
    QT_TRANSLATE_NOOP("StatusLine", "is issued by an unknown certificate authority"),
    QT_TRANSLATE_NOOP("StatusLine", "is for another host name"),
    QT_TRANSLATE_NOOP("StatusLine", "is not trusted"),
    QT_TRANSLATE_NOOP("StatusLine", "the TLS handshake with %1 failed"),
    QT_TRANSLATE_NOOP("StatusLine",
                      "the login was refused. Check your password (brvflashmate-cli login)."),
    QT_TRANSLATE_NOOP("StatusLine", "the service cannot be reached (%1)"),
    QT_TRANSLATE_NOOP("StatusLine", "the service answered with HTTP status %1"),
    QT_TRANSLATE_NOOP("StatusLine", "the service answered with an error (%1)"),
    QT_TRANSLATE_NOOP("StatusLine",
                      "the address from %1 is not valid. Check UpdateService/baseUrl."),
    QT_TRANSLATE_NOOP("StatusLine",
                      "the address from %1 must use https. Check UpdateService/baseUrl."),
    QT_TRANSLATE_NOOP("StatusLine", "the settings"),
    // Why a manifest was not believed.
    QT_TRANSLATE_NOOP("StatusLine", "the service's manifest is not a manifest (%1)"),
    QT_TRANSLATE_NOOP("StatusLine", "line %1: no root element"),
    QT_TRANSLATE_NOOP("StatusLine", "line %1: %2"),
    QT_TRANSLATE_NOOP("StatusLine", "an update folder needs pinned manifest keys"),
    QT_TRANSLATE_NOOP("StatusLine", "manifest signature check failed: %1"),
    QT_TRANSLATE_NOOP("StatusLine", "the system-wide settings file %1 cannot be read: %2"),
    QT_TRANSLATE_NOOP("StatusLine", "the store of accepted serials %1 cannot be read: %2"),
    QT_TRANSLATE_NOOP("StatusLine", "it is damaged"),
    QT_TRANSLATE_NOOP("StatusLine", "it is empty"),
    QT_TRANSLATE_NOOP("StatusLine", "it is not in the settings file format"),
    QT_TRANSLATE_NOOP("StatusLine", "no copy to parse: %1"),
    QT_TRANSLATE_NOOP("StatusLine", "access denied"),
    QT_TRANSLATE_NOOP("StatusLine", "no signature"),
    QT_TRANSLATE_NOOP("StatusLine", "not a minisign signature"),
    QT_TRANSLATE_NOOP("StatusLine", "legacy signature format"),
    QT_TRANSLATE_NOOP("StatusLine", "unknown key %1"),
    QT_TRANSLATE_NOOP("StatusLine", "bad signature"),
    QT_TRANSLATE_NOOP("StatusLine", "bad trusted comment signature"),
    QT_TRANSLATE_NOOP("StatusLine", "no serial or expiry in the trusted comment"),
    QT_TRANSLATE_NOOP("StatusLine", "expired on %1"),
    QT_TRANSLATE_NOOP("StatusLine",
                      "serial %1 is below the minimum %2 of the system-wide settings"),
    QT_TRANSLATE_NOOP("StatusLine", "serial %1 is older than %2 already accepted"),
    QT_TRANSLATE_NOOP("StatusLine", "serial %1 reused for other contents"),
    QT_TRANSLATE_NOOP("StatusLine", "the manifest's SHA-256 cannot be computed"),
    // The companion's questions before it writes a dongle.
    QT_TRANSLATE_NOOP("StatusLine", "Install %1 on the dongle with serial number %2?"),
    QT_TRANSLATE_NOOP("StatusLine", "Write %1 back onto %2?"),
    QT_TRANSLATE_NOOP("StatusLine", "the dongle with serial number %1"),
    QT_TRANSLATE_NOOP("StatusLine", "the dongle"),
    // The companion's plain lines.
    QT_TRANSLATE_NOOP("StatusLine",
                      "Interrupted: the new firmware is written; waiting for the dongle to "
                      "reboot."),
    QT_TRANSLATE_NOOP("StatusLine", "Waiting for a dongle. Ctrl+C ends the batch."),
    QT_TRANSLATE_NOOP("StatusLine", "Summary: %1"),
    QT_TRANSLATE_NOOP("StatusLine", "Failed: %1"),
    QT_TRANSLATE_NOOP("StatusLine", "no entry for article %1 in the manifest"),
    QT_TRANSLATE_NOOP("StatusLine", "Article-ID: %1"),
    QT_TRANSLATE_NOOP("StatusLine", "Software-Version: %1"),
    QT_TRANSLATE_NOOP("StatusLine", "Available Update (Online): %1"),
    QT_TRANSLATE_NOOP("StatusLine", "A newer firmware is available."),
    QT_TRANSLATE_NOOP("StatusLine", "No newer firmware."),
    QT_TRANSLATE_NOOP("StatusLine", "Proxy: %1"),
    QT_TRANSLATE_NOOP("StatusLine", "Keyring: %1"),
    QT_TRANSLATE_NOOP("StatusLine", "Unreadable settings file: %1: %2"),
    QT_TRANSLATE_NOOP("StatusLine", "Unreadable settings file: %1"),
    QT_TRANSLATE_NOOP("StatusLine", "%1 rows written to %2"),
    QT_TRANSLATE_NOOP("StatusLine", "No updates recorded."),
    QT_TRANSLATE_NOOP("StatusLine", "Dongle: %1"),
    QT_TRANSLATE_NOOP("StatusLine",
                      "The data file holds %1 of the header's %2 bytes: possibly torn; see "
                      "restore"),
    QT_TRANSLATE_NOOP("StatusLine", "File: %1"),
    QT_TRANSLATE_NOOP("StatusLine", "An update would not take this dongle."),
    QT_TRANSLATE_NOOP("StatusLine", "Manifest keys: %1"),
    QT_TRANSLATE_NOOP("StatusLine", "Support information written to %1"),
    // What login and logout did, sentence by sentence.
    QT_TRANSLATE_NOOP("StatusLine", "Stored the password in %1 and the user name in %2."),
    QT_TRANSLATE_NOOP("StatusLine", "Removed the password that %1 held."),
    QT_TRANSLATE_NOOP("StatusLine",
                      "No system keyring can be reached (%1). Stored the user name and the "
                      "password in %2, readable by you only."),
    QT_TRANSLATE_NOOP("StatusLine",
                      "No system keyring can be reached (%1); where one runs, log out there as "
                      "well."),
    QT_TRANSLATE_NOOP("StatusLine", "%1 held no password."),
    QT_TRANSLATE_NOOP("StatusLine", "Removed the password from %1."),
    QT_TRANSLATE_NOOP("StatusLine", "Removed the user name and the password from %1."),
    QT_TRANSLATE_NOOP("StatusLine", "%1 still holds a password; ask its owner to remove it."),
    QT_TRANSLATE_NOOP("StatusLine", "the system keyring is not used"),
    QT_TRANSLATE_NOOP("StatusLine", "no D-Bus session bus"),
    QT_TRANSLATE_NOOP("StatusLine", "no D-Bus session bus (%1)"),
    QT_TRANSLATE_NOOP("StatusLine", "no Secret Service (%1) on the D-Bus session bus"),
    // The workshop's history server: its login, set-up, sender and what waits for it.
    QT_TRANSLATE_NOOP("StatusLine", "Stored the history server's password in %1."),
    QT_TRANSLATE_NOOP("StatusLine",
                      "No system keyring can be reached (%1). Nothing was stored. Start a "
                      "keyring service (for example gnome-keyring)."),
    QT_TRANSLATE_NOOP("StatusLine", "no history server is configured (History/server)"),
    QT_TRANSLATE_NOOP("StatusLine", "The history server %1 is set up (schema version %2)."),
    QT_TRANSLATE_NOOP("StatusLine", "Another sender is sending the rows."),
    QT_TRANSLATE_NOOP("StatusLine", "%1 row(s) sent to the history server."),
    QT_TRANSLATE_NOOP("StatusLine", "The rows were not sent to the history server: %1."),
    QT_TRANSLATE_NOOP("StatusLine", "History server %1: every row sent."),
    QT_TRANSLATE_NOOP("StatusLine", "History server %1: nothing recorded yet."),
    QT_TRANSLATE_NOOP("StatusLine",
                      "History server %1: %2 row(s) waiting to be sent. The last send failed "
                      "at %3: %4."),
    QT_TRANSLATE_NOOP("StatusLine", "History server %1: %2 row(s) waiting to be sent."),
    QT_TRANSLATE_NOOP("StatusLine",
                      "History server %1: the rows waiting cannot be counted (%2)."),
    QT_TRANSLATE_NOOP("StatusLine", "The history server %1 is not used: %2."),
    QT_TRANSLATE_NOOP("StatusLine",
                      "The history server is not used: the settings file %1 cannot be read "
                      "(%2)."),
    QT_TRANSLATE_NOOP("StatusLine", "cannot reach the history server %1 (%2)"),
    QT_TRANSLATE_NOOP("StatusLine", "the history server refused the rows (%1)"),
    QT_TRANSLATE_NOOP("StatusLine",
                      "the history server %1 has no Flashmate schema; an administrator sets it "
                      "up with brvflashmate-cli history --server-setup"),
    QT_TRANSLATE_NOOP("StatusLine",
                      "the history server %1 has schema version %2, newer than this program's "
                      "%3; update Flashmate"),
    QT_TRANSLATE_NOOP("StatusLine", "the history server's schema was not set up (%1)"),
    QT_TRANSLATE_NOOP("StatusLine", "this machine's id cannot be read (%1)"),
    // The companion's config: each setting with where it came from, and the values it shows.
    QT_TRANSLATE_NOOP("StatusLine", "not set"),
    QT_TRANSLATE_NOOP("StatusLine", "set (not shown)"),
    QT_TRANSLATE_NOOP("StatusLine", "none"),
    QT_TRANSLATE_NOOP("StatusLine", "the build's default"),
    QT_TRANSLATE_NOOP("StatusLine", "the system keyring"),
    QT_TRANSLATE_NOOP("StatusLine", "neither the keyring nor a settings file"),
    QT_TRANSLATE_NOOP("StatusLine", "%1 (%2 certificate(s) added to the system's)"),
    QT_TRANSLATE_NOOP("StatusLine", "HTTP proxy %1:%2"),
    QT_TRANSLATE_NOOP("StatusLine", "SOCKS5 proxy %1:%2"),
    QT_TRANSLATE_NOOP("StatusLine", "the system keyring (%1)"),
    QT_TRANSLATE_NOOP("StatusLine", "%1 answered and holds the password"),
    QT_TRANSLATE_NOOP("StatusLine", "%1 answered and holds no password"),
    QT_TRANSLATE_NOOP("StatusLine", "%1 gave no answer: %2"),
    QT_TRANSLATE_NOOP("StatusLine", "Manifest signatures not checked: no key pinned"),
    QT_TRANSLATE_NOOP("StatusLine", "Manifest signatures required: %1; every manifest is refused"),
    QT_TRANSLATE_NOOP("StatusLine",
                      "Manifest signatures required: no usable key pinned, every manifest is "
                      "refused"),
    QT_TRANSLATE_NOOP("StatusLine", "Manifest signatures required: %1 pinned key: %2"),
    QT_TRANSLATE_NOOP("StatusLine", "Manifest signatures required: %1 pinned keys: %2"),
    QT_TRANSLATE_NOOP("StatusLine", "%1 = %2  (from %3)"),
    // Why the update history cannot be shown.
    QT_TRANSLATE_NOOP("StatusLine", "no folder for the update history"),
    QT_TRANSLATE_NOOP("StatusLine", "the SQLite driver of Qt is not installed"),
    QT_TRANSLATE_NOOP("StatusLine", "cannot open the update history %1 (%2)"),
    QT_TRANSLATE_NOOP("StatusLine", "cannot put the update history %1 in WAL mode (%2)"),
    QT_TRANSLATE_NOOP("StatusLine", "cannot set up the update history %1 (%2)"),
    QT_TRANSLATE_NOOP("StatusLine", "cannot read the schema version of %1"),
    QT_TRANSLATE_NOOP("StatusLine", "cannot update the schema of %1 to version %2 (%3)"),
    QT_TRANSLATE_NOOP("StatusLine", "cannot update the schema of %1 (%2)"),
    QT_TRANSLATE_NOOP("StatusLine",
                      "the update history %1 has schema version %2, newer than this program's "
                      "%3"),
    // Why the old data file was not kept, written or put back, inside the lines above.
    QT_TRANSLATE_NOOP("StatusLine", "no folder for the copies"),
    QT_TRANSLATE_NOOP("StatusLine", "cannot create the copy (%1)"),
    QT_TRANSLATE_NOOP("StatusLine", "cannot write the copy (%1)"),
    QT_TRANSLATE_NOOP("StatusLine", "cannot sync the copy (%1)"),
    QT_TRANSLATE_NOOP("StatusLine", "cannot close the copy (%1)"),
    QT_TRANSLATE_NOOP("StatusLine", "cannot name the copy (%1)"),
    QT_TRANSLATE_NOOP("StatusLine", "cannot open the folder for the copy (%1)"),
    QT_TRANSLATE_NOOP("StatusLine", "cannot sync the folder of the copy (%1)"),
    QT_TRANSLATE_NOOP("StatusLine", "it is shorter than the header of a data file (%1 bytes)"),
    QT_TRANSLATE_NOOP("StatusLine", "it is not a dongle data file"),
    QT_TRANSLATE_NOOP("StatusLine", "larger than the dongle, %1 bytes"),
    QT_TRANSLATE_NOOP("StatusLine", "only %1 of %2 bytes written"),
    QT_TRANSLATE_NOOP("StatusLine", "the dongle volume is no longer mounted"),
    QT_TRANSLATE_NOOP("StatusLine", "the dongle volume was not opened"),
    QT_TRANSLATE_NOOP("StatusLine", "not a file in the dongle's root folder: %1"),
    // Why a file of the update folder cannot be taken; general, so after everything else.
    QT_TRANSLATE_NOOP("StatusLine", "cannot read %1: %2"),
    QT_TRANSLATE_NOOP("StatusLine", "%1 is a symbolic link"),
    QT_TRANSLATE_NOOP("StatusLine", "%1 is not a regular file"),
    QT_TRANSLATE_NOOP("StatusLine", "%1 leads outside %2"),
    QT_TRANSLATE_NOOP("StatusLine", "%1 is larger than %2 bytes"),
    QT_TRANSLATE_NOOP("StatusLine", "%1 exists already"),
};

// Finds the placeholders both in the English templates and in their translations, so the two sides
// agree on what counts as one. It takes a single digit from 1 to 9: "%10" is read as placeholder 1
// followed by a literal "0", and a "%" before anything else is ordinary text. It is built during
// static initialisation, so no lookup may run from another source file's static initialiser before
// that.
const QRegularExpression placeholder(QStringLiteral("%([1-9])"));

// One table entry made ready for matching. The pattern has exactly one capture group for each
// element of numbers: group i + 1 belongs to the placeholder numbers[i]. The two must be filled
// together, because the lookup pairs them by position.
struct Template
{
    // Points at the string literal in the table, which lives as long as the program, so nothing is
    // copied or freed. It is also the key for the translation lookup and must therefore stay the
    // exact English source text, placeholders included.
    const char *source;
    // Matches a complete line only, from its first to its last character, with one lazy group for
    // each placeholder.
    QRegularExpression pattern;
    // The placeholder number of each captured part, in the order of the English line.
    QVector<int> numbers;
};

// Builds the pattern by walking through the template from placeholder to placeholder, taking the
// literal text between them in escaped form and a group for each placeholder. For "line %1: %2"
// the pieces are "line ", a group, ": " and a second group, and numbers becomes 1, 2. A template
// without placeholders becomes a pattern for exactly that text, with numbers left empty.
Template compiled(const char *source)
{
    // The table is read as UTF-8, so a template may hold characters outside ASCII as long as the
    // source file is stored that way.
    const QString text = QString::fromUtf8(source);
    Template compiledTemplate{source, {}, {}};
    // Ties the match to the start of the line. Without it a short template such as "none" could
    // match in the middle of a longer sentence, and the rest of that sentence would be lost.
    QString pattern = QStringLiteral("\\A");
    // Index in text of the first character not yet taken over into the pattern.
    qsizetype from = 0;
    QRegularExpressionMatchIterator found = placeholder.globalMatch(text);
    while (found.hasNext()) {
        const QRegularExpressionMatch match = found.next();
        // The literal text has to be escaped because the templates are full of characters with a
        // meaning in regular expressions. In "Download failed (%1)" an unescaped bracket would
        // open a group of its own and shift the group numbers that the lookup relies on; an
        // unescaped full stop would match any character.
        pattern += QRegularExpression::escape(text.mid(from, match.capturedStart() - from));
        pattern += QStringLiteral("(.*?)");
        // Group 1 of the placeholder expression is the digit without its percent sign, so the
        // number is between 1 and 9. Appending here, in step with the group added above, keeps the
        // positions in numbers equal to the order of the groups.
        compiledTemplate.numbers.append(match.captured(1).toInt());
        // Continues after the placeholder. In "line %1: %2" the first placeholder covers indexes 5
        // and 6, so from becomes 7 and the next literal piece is the two characters ": ".
        from = match.capturedEnd();
    }
    // Adds the text after the last placeholder, or the whole template if it has none, and ties the
    // match to the very end. The end anchor matters for the lazy groups: without it the last group
    // of "Reason: %1" would be content with an empty string and the reason would vanish. Unlike
    // "$", this anchor does not accept a line break left over at the end, so a fixed line with a
    // trailing newline does not match its template.
    pattern += QRegularExpression::escape(text.mid(from)) + QStringLiteral("\\z");
    compiledTemplate.pattern.setPattern(pattern);
    // Lets the dot match line breaks too, so an inserted part that spans several lines, such as a
    // system's error text, is still captured whole.
    compiledTemplate.pattern.setPatternOptions(
        QRegularExpression::DotMatchesEverythingOption);
    return compiledTemplate;
}

// Hands out the compiled table, built on the first call and kept for the rest of the run. The
// callers get a reference to a constant list, so a nested lookup can walk the same list while an
// outer one is still in its loop.
const QVector<Template> &compiledTemplates()
{
    // Initialising a local static happens once, even if several threads make the first call
    // together. It also delays the work until the first lookup, when the placeholder expression
    // used by the compilation is normally already constructed.
    static const QVector<Template> all = [] {
        QVector<Template> list;
        // The order of the table must survive, because the lookup stops at the first hit.
        // "Download failed (cancelled)" also fits "Download failed (%1)" and "Download failed %1";
        // only its earlier place gives it its own translation. A new template therefore belongs
        // before every more general one that would match the same line.
        for (const char *source : templates)
            list.append(compiled(source));
        return list;
    }();
    return all;
}

// One pass, so that an inserted part holding "%2" stays as it is.
QString filledIn(const QString &translation, const QVector<QString> &parts)
{
    // The result is built in a separate string, and the search runs over the translation alone.
    // With the parts "a%2" and "b", the translation "%1-%2" becomes "a%2-b": the "%2" that came in
    // with the first part is never looked at again.
    QString line;
    // Index in the translation, not in the growing result, of the first character not yet copied.
    qsizetype from = 0;
    QRegularExpressionMatchIterator found = placeholder.globalMatch(translation);
    while (found.hasNext()) {
        const QRegularExpressionMatch match = found.next();
        // Copies the translator's own text up to this placeholder. The placeholders are handled in
        // the order of the translation, so it may put %2 before %1 or use one of them twice.
        line += translation.mid(from, match.capturedStart() - from);
        const int number = match.captured(1).toInt();
        // Placeholders count from 1 and the list from 0, hence the subtraction; the digit is never
        // 0, so the index cannot become negative. A number beyond the parts of the English line is
        // left as written: with two parts, "%3" in a translation appears as "%3" instead of
        // reading past the end of the list.
        line += number <= parts.size() ? parts.at(number - 1) : match.captured();
        from = match.capturedEnd();
    }
    // Adds what follows the last placeholder. For a translation without placeholders from is still
    // 0, so the whole text is returned.
    return line + translation.mid(from);
}

} // namespace

// Works from the outside in and calls itself for each captured part. "Update service: the
// certificate of host1 has expired" first fits "Update service: %1"; its part fits "the
// certificate of %1 %2", which yields "host1" and "has expired"; the latter is a template itself,
// while "host1" stays as it is. The recursion ends because every template holds some literal text,
// so a part is always shorter than the line it came from. A template made of placeholders alone
// would break that rule.
QString StatusLineTranslation::shown(const QString &line)
{
    // Every nested call starts again at the top of the table, so the order of the templates
    // decides for inserted parts just as it does for whole lines.
    for (const Template &known : compiledTemplates()) {
        // Group 0 is the whole line, and the parts follow from group 1 on.
        const QRegularExpressionMatch match = known.pattern.match(line);
        if (!match.hasMatch())
            continue;
        // Looks the template up with its placeholders still in place, since that is the text the
        // translators were given. If the current language has no entry, the call returns the
        // English template, and filling in the parts then rebuilds the English sentence around
        // whatever parts could be translated.
        const QString translation = QCoreApplication::translate(context, known.source);
        // The list is as long as the highest placeholder number, not the number of groups, because
        // it is indexed by number: placeholders 1 and 3 alone would need three entries, the second
        // staying empty. The check for an empty list has to come first, as the maximum of an empty
        // range is its end iterator, which must not be dereferenced.
        QVector<QString> parts(known.numbers.isEmpty() ? 0 : *std::max_element(
                                   known.numbers.cbegin(), known.numbers.cend()));
        // Group i + 1 goes to the slot of its placeholder number, so group 1 of a template that
        // starts with %2 would land in parts[1]. This is what frees the translation from the
        // English word order. The part is looked up before it is inserted, so a value that equals
        // a template, such as the "none" in "Proxy: none", is translated as well.
        for (int i = 0; i < known.numbers.size(); ++i)
            parts[known.numbers.at(i) - 1] = shown(match.captured(i + 1));
        return filledIn(translation, parts);
    }
    // Reached when no template fits, which is the normal case for names, numbers, paths and system
    // messages inside a line. An empty string also ends here, since no template matches it. A new
    // status line without an entry in the table is shown in English, with its inserted parts
    // untranslated too.
    return line;
}
