/*
 * Keeps the help texts of the nine commands in a static table and hands one out by name,
 * translated. The table holds English literals that QT_TRANSLATE_NOOP marks for lupdate without
 * translating them; the lookup happens in text() at each call, so it uses the translators
 * installed by then. The English literal is also the key of its translation, so an edited text is
 * shown in English until the translation follows. answerCommandHelp in cli/companion.cpp prints
 * the result and takes an empty one as an unknown command.
 */
#include "commandhelp.h"

#include <QCoreApplication>

namespace {

// One row of the table: two pointers to string literals, which last as long as the program, so a
// row owns and frees nothing. No QString has to be built for the table at start-up, before a
// QCoreApplication exists. A command added to the allowed map in Companion::runCommand needs a row
// here too, or its --help ends as an unknown command with exit code 1.
struct Entry
{
    // The word as typed on the command line, compared whole and with its case: "info" matches,
    // "Info" and "inf" do not. It has to stay Latin-1, as text() reads it through QLatin1String.
    // Of two rows with the same word the second would go unused, since the first match wins.
    const char *command;
    // The untranslated help. The context given to QT_TRANSLATE_NOOP must be the one text() passes
    // to translate(), as a lookup under another context finds nothing and gives the English back.
    // Each literal ends in one line break, which the appended closing line counts on. Options and
    // exit codes are written out by hand, so a change to the option checks in
    // Companion::runCommand or to a command's exit codes has to be carried over here.
    const char *text;
};

// Lines stay under 80 columns, the German ones too: this is read in a terminal. The exit codes
// are the ones each command can end with (exitcode.h), in the global help's words where they
// are the same.
const Entry entries[] = {
    {"info", QT_TRANSLATE_NOOP("CommandHelp",
     "Usage: brvflashmate-cli info [--json] [FILE]\n"
     "\n"
     "Shows the header of the dongle's data file, found as File > Open finds it in\n"
     "the window, or of FILE, with the window's captions and formats.\n"
     "\n"
     "Arguments:\n"
     "  FILE    a data file to read instead of the dongle's\n"
     "\n"
     "Options:\n"
     "  --json  one JSON object with the header's fields\n"
     "\n"
     "Exit codes:\n"
     "  0  information shown\n"
     "  1  any other error, including a usage error and a data file that cannot be\n"
     "     read\n"
     "  3  no dongle found\n")},
    {"check", QT_TRANSLATE_NOOP("CommandHelp",
     "Usage: brvflashmate-cli check [--json] [--article N] [--from DIR]\n"
     "\n"
     "Fetches the update service's manifest and shows the firmware it offers for the\n"
     "dongle and whether that is newer than the dongle's; with --article, the offer\n"
     "for article N, without a dongle.\n"
     "\n"
     "Options:\n"
     "  --article N  look up article N instead of the dongle's article\n"
     "  --from DIR   the update folder DIR instead of the service (needs pinned\n"
     "               manifest keys)\n"
     "  --json       one JSON object with the result\n"
     "\n"
     "Exit codes:\n"
     "  0  newer firmware is offered for the dongle, or article N's offer shown\n"
     "  1  any other error, including a usage error\n"
     "  2  nothing to do: no newer firmware, or no manifest entry for the article\n"
     "  3  no dongle found\n"
     "  4  service error (authentication, TLS, network, stall, an address that is not\n"
     "     https)\n")},
    {"update", QT_TRANSLATE_NOOP("CommandHelp",
     "Usage: brvflashmate-cli update [--json] [--yes] [--reinstall] [--from DIR]\n"
     "       brvflashmate-cli update --each [--json] [--yes] [--from DIR]\n"
     "\n"
     "Downloads newer firmware for the dongle from the update service, installs it\n"
     "and waits for the dongle's reboot. Asks first unless --yes is given, and\n"
     "refuses without --yes when standard input is no terminal.\n"
     "With --each, serves dongles plugged in one after another, each updated the same\n"
     "way (one that is up to date is not written), with one result each; Ctrl+C\n"
     "between dongles ends the batch with a summary.\n"
     "\n"
     "Options:\n"
     "  --yes        write without asking\n"
     "  --reinstall  also install the offered firmware when the dongle reports the\n"
     "               same version (never an older one)\n"
     "  --each       serve dongles plugged in one after another until Ctrl+C\n"
     "  --from DIR   the update folder DIR instead of the service (needs pinned\n"
     "               manifest keys)\n"
     "  --json       one JSON object per status line, progress step and result\n"
     "\n"
     "Exit codes:\n"
     "  0    update installed\n"
     "  1    any other error, including a usage error and an update not confirmed\n"
     "  2    nothing to do: no newer firmware\n"
     "  3    no dongle found\n"
     "  4    service error (authentication, TLS, network, stall, an address that is\n"
     "       not https)\n"
     "  5    installation failed, the firmware does not fit or the dongle is\n"
     "       read-only; old firmware kept\n"
     "  6    installation failed or the reboot was not seen, dongle needs attention\n"
     "  7    another Flashmate process is updating the dongle, nothing written\n"
     "  130  interrupted (Ctrl+C, SIGTERM) before anything was written\n"
     "With --each: 0 when every dongle ended installed or up to date (also when none\n"
     "came), otherwise the highest exit code among the dongles.\n")},
    {"restore", QT_TRANSLATE_NOOP("CommandHelp",
     "Usage: brvflashmate-cli restore [--json] [--yes] [--serial N]\n"
     "       brvflashmate-cli restore [--json] [--yes] [--serial N] FILE\n"
     "\n"
     "Writes a kept copy of the dongle's old data file back onto the dongle: the\n"
     "newest whole copy kept for serial number N, or FILE. Without --serial and\n"
     "FILE, N is the serial number that the dongle's data file names. The copy must\n"
     "be a whole data file of serial number N (FILE's own when no --serial is\n"
     "given). A dongle whose data file holds the whole header is written only when\n"
     "it names the copy's serial and article number. One whose file is missing or\n"
     "shorter than the header can't be identified from it: restore says so and\n"
     "asks, and --yes answers. Asks first unless --yes is given.\n"
     "\n"
     "Arguments:\n"
     "  FILE        the copy to write back\n"
     "\n"
     "Options:\n"
     "  --serial N  the dongle's serial number\n"
     "  --yes       write without asking\n"
     "  --json      one JSON object per status line and result\n"
     "\n"
     "Exit codes:\n"
     "  0  data file restored\n"
     "  1  any other error, including a usage error, no kept copy, a restore not\n"
     "     confirmed and a copy or dongle volume that is refused\n"
     "  3  no dongle found\n"
     "  6  restore failed, dongle needs attention\n"
     "  7  another Flashmate process is updating the dongle, nothing written\n")},
    {"login", QT_TRANSLATE_NOOP("CommandHelp",
     "Usage: brvflashmate-cli login [--user NAME] [--store-in-file]\n"
     "       brvflashmate-cli login --history\n"
     "\n"
     "Stores the update service's login in the system keyring. The password is read\n"
     "without echo.\n"
     "\n"
     "Options:\n"
     "  --user NAME      the service user name (without it, the one in the settings)\n"
     "  --store-in-file  without a keyring, keep the login in a settings file that\n"
     "                   only you can read\n"
     "  --history        the history server's password instead (History/server names\n"
     "                   the login), in the keyring only\n"
     "\n"
     "Exit codes:\n"
     "  0  login stored\n"
     "  1  any other error, including a usage error and an empty password\n")},
    {"logout", QT_TRANSLATE_NOOP("CommandHelp",
     "Usage: brvflashmate-cli logout\n"
     "\n"
     "Forgets the stored service login.\n"
     "\n"
     "Exit codes:\n"
     "  0  login forgotten\n"
     "  1  any other error, including a usage error\n")},
    {"history", QT_TRANSLATE_NOOP("CommandHelp",
     "Usage: brvflashmate-cli history [--json] [--serial N] [--csv FILE]\n"
     "       brvflashmate-cli history --workshop [--json] [--since DATE] [--csv FILE]\n"
     "       brvflashmate-cli history --forward\n"
     "       brvflashmate-cli history --server-setup [--user NAME]\n"
     "\n"
     "Shows the update history, newest first: every installation attempt of either\n"
     "program. With a history server configured (History/server), the rows of every\n"
     "machine there as well, each with its machine; a server that cannot be read\n"
     "leaves this machine's rows, and a line on standard error says why.\n"
     "\n"
     "Options:\n"
     "  --serial N    only the attempts on the dongle with serial number N\n"
     "  --workshop    every row of every machine; needs a history server\n"
     "  --since DATE  with --workshop: only the rows started at or after DATE\n"
     "                (yyyy-MM-dd from local midnight, or ISO 8601)\n"
     "  --csv FILE    write the rows to FILE as CSV instead of showing them\n"
     "  --json        one JSON object per row, then one with the result\n"
     "  --forward     send the rows the history server lacks now (as the sender that\n"
     "                each start and each recorded row starts in the background)\n"
     "  --server-setup\n"
     "                set up the history server's schema with an administrator's\n"
     "                login NAME (--user; the password is asked for)\n"
     "\n"
     "Exit codes:\n"
     "  0  history shown or written, rows sent, server set up\n"
     "  1  any other error, including a usage error, a history that cannot be read,\n"
     "     a FILE that cannot be written and --workshop without a history server\n")},
    {"config", QT_TRANSLATE_NOOP("CommandHelp",
     "Usage: brvflashmate-cli config [--json] [--test]\n"
     "\n"
     "Shows the settings in effect and where each comes from (a settings file, the\n"
     "keyring or the build's default), the proxy, the extra CA file and the manifest\n"
     "keys; never a password. With --test, also asks the update service for its\n"
     "manifest once and tells how that went.\n"
     "\n"
     "Options:\n"
     "  --test  also fetch the manifest from the update service\n"
     "  --json  one JSON object with the settings, then one with the result\n"
     "\n"
     "Exit codes:\n"
     "  0  settings shown (--test: and the manifest fetched)\n"
     "  1  any other error, including a usage error\n"
     "  4  service error (authentication, TLS, network, stall, an address that is not\n"
     "     https)\n")},
    {"support", QT_TRANSLATE_NOOP("CommandHelp",
     "Usage: brvflashmate-cli support [--output FILE]\n"
     "\n"
     "Shows what the window's Help > Copy Support Information copies: the program's,\n"
     "Qt's and the TLS library's versions, where each setting comes from (never a\n"
     "password), the support log's last 200 lines and the update history's last\n"
     "rows.\n"
     "\n"
     "Options:\n"
     "  --output FILE  write it to FILE instead of standard output\n"
     "\n"
     "Exit codes:\n"
     "  0  support information shown or written\n"
     "  1  any other error, including a usage error and a FILE that cannot be\n"
     "     written\n")},
};

} // namespace

// Searches the table from the top, translates the row found and adds the pointer to the global
// help. For "check" the first row fails and the second matches; a name without a row, such as
// "help", falls through to the empty string. The command is neither trimmed nor changed in case
// first. Without a fitting translation, translate() returns the English text.
QString CommandHelp::text(const QString &command)
{
    // A linear search is enough for nine rows, and their order has no effect on the result while
    // the command words differ.
    for (const Entry &entry : entries) {
        // The closing line is translated by itself, so one translation serves all nine commands.
        // It begins with a line break: the row's text has already ended its last line, so this one
        // makes an empty line between them. Its final break ends the output, which the caller
        // writes with fputs and no further newline. A translation has to keep the breaks at both
        // ends.
        if (command == QLatin1String(entry.command))
            return QCoreApplication::translate("CommandHelp", entry.text)
                   + QCoreApplication::translate("CommandHelp",
                                                 "\nAll commands: brvflashmate-cli --help\n");
    }
    // No help text is empty, so the caller can tell an unknown command by isEmpty() alone. An
    // empty command ends up here as well, as no row has an empty word.
    return QString();
}
