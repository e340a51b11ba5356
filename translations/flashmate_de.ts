<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>BatchUpdate</name>
    <message>
        <source>no dongle</source>
        <translation>kein Dongle</translation>
    </message>
    <message>
        <source>installed %1</source>
        <translation>installiert %1</translation>
    </message>
    <message>
        <source>up to date (%1)</source>
        <translation>aktuell (%1)</translation>
    </message>
</context>
<context>
    <name>CommandHelp</name>
    <message>
        <source>Usage: brvflashmate-cli info [--json] [FILE]

Shows the header of the dongle&apos;s data file, found as File &gt; Open finds it in
the window, or of FILE, with the window&apos;s captions and formats.

Arguments:
  FILE    a data file to read instead of the dongle&apos;s

Options:
  --json  one JSON object with the header&apos;s fields

Exit codes:
  0  information shown
  1  any other error, including a usage error and a data file that cannot be
     read
  3  no dongle found
</source>
        <translation>Aufruf: brvflashmate-cli info [--json] [FILE]

Zeigt den Kopf der Datendatei des Dongles, gefunden wie mit Datei &gt; Öffnen im
Fenster, oder den von FILE, mit den Beschriftungen und Formaten des Fensters.

Argumente:
  FILE    eine Datendatei, die statt der des Dongles gelesen wird

Optionen:
  --json  ein JSON-Objekt mit den Feldern des Kopfs

Exit-Codes:
  0  Informationen angezeigt
  1  jeder andere Fehler, auch ein Aufruffehler und eine nicht lesbare
     Datendatei
  3  kein Dongle gefunden
</translation>
    </message>
    <message>
        <source>Usage: brvflashmate-cli check [--json] [--article N] [--from DIR]

Fetches the update service&apos;s manifest and shows the firmware it offers for the
dongle and whether that is newer than the dongle&apos;s; with --article, the offer
for article N, without a dongle.

Options:
  --article N  look up article N instead of the dongle&apos;s article
  --from DIR   the update folder DIR instead of the service (needs pinned
               manifest keys)
  --json       one JSON object with the result

Exit codes:
  0  newer firmware is offered for the dongle, or article N&apos;s offer shown
  1  any other error, including a usage error
  2  nothing to do: no newer firmware, or no manifest entry for the article
  3  no dongle found
  4  service error (authentication, TLS, network, stall, an address that is not
     https)
</source>
        <translation>Aufruf: brvflashmate-cli check [--json] [--article N] [--from DIR]

Holt das Manifest des Update-Dienstes und zeigt die Firmware, die er für den
Dongle anbietet, und ob sie neuer ist als die des Dongles; mit --article das
Angebot für Artikel N, ohne Dongle.

Optionen:
  --article N  Artikel N statt des Artikels des Dongles nachschlagen
  --from DIR   der Update-Ordner DIR statt des Dienstes (erfordert hinterlegte
               Manifest-Schlüssel)
  --json       ein JSON-Objekt mit dem Ergebnis

Exit-Codes:
  0  neuere Firmware für den Dongle verfügbar, oder Angebot für Artikel N
     angezeigt
  1  jeder andere Fehler, auch ein Aufruffehler
  2  nichts zu tun: keine neuere Firmware, oder kein Manifest-Eintrag für den
     Artikel
  3  kein Dongle gefunden
  4  Dienstfehler (Anmeldung, TLS, Netzwerk, Stillstand, eine Adresse, die
     nicht https ist)
</translation>
    </message>
    <message>
        <source>Usage: brvflashmate-cli update [--json] [--yes] [--reinstall] [--from DIR]
       brvflashmate-cli update --each [--json] [--yes] [--from DIR]

Downloads newer firmware for the dongle from the update service, installs it
and waits for the dongle&apos;s reboot. Asks first unless --yes is given, and
refuses without --yes when standard input is no terminal.
With --each, serves dongles plugged in one after another, each updated the same
way (one that is up to date is not written), with one result each; Ctrl+C
between dongles ends the batch with a summary.

Options:
  --yes        write without asking
  --reinstall  also install the offered firmware when the dongle reports the
               same version (never an older one)
  --each       serve dongles plugged in one after another until Ctrl+C
  --from DIR   the update folder DIR instead of the service (needs pinned
               manifest keys)
  --json       one JSON object per status line, progress step and result

Exit codes:
  0    update installed
  1    any other error, including a usage error and an update not confirmed
  2    nothing to do: no newer firmware
  3    no dongle found
  4    service error (authentication, TLS, network, stall, an address that is
       not https)
  5    installation failed, the firmware does not fit or the dongle is
       read-only; old firmware kept
  6    installation failed or the reboot was not seen, dongle needs attention
  7    another Flashmate process is updating the dongle, nothing written
  130  interrupted (Ctrl+C, SIGTERM) before anything was written
With --each: 0 when every dongle ended installed or up to date (also when none
came), otherwise the highest exit code among the dongles.
</source>
        <translation>Aufruf: brvflashmate-cli update [--json] [--yes] [--reinstall] [--from DIR]
        brvflashmate-cli update --each [--json] [--yes] [--from DIR]

Lädt neuere Firmware für den Dongle vom Update-Dienst herunter, installiert sie
und wartet auf den Neustart des Dongles. Fragt vorher nach, außer mit --yes,
und lehnt ohne --yes ab, wenn die Standardeingabe kein Terminal ist.
Mit --each werden nacheinander eingesteckte Dongles bedient, jeder auf dieselbe
Weise aktualisiert (ein aktueller wird nicht beschrieben), mit je einem
Ergebnis; Strg+C zwischen zwei Dongles beendet die Serie mit einer
Zusammenfassung.

Optionen:
  --yes        ohne Rückfrage schreiben
  --reinstall  die angebotene Firmware auch installieren, wenn der Dongle
               dieselbe Version meldet (nie eine ältere)
  --each       nacheinander eingesteckte Dongles bedienen, bis Strg+C
  --from DIR   der Update-Ordner DIR statt des Dienstes (erfordert hinterlegte
               Manifest-Schlüssel)
  --json       ein JSON-Objekt je Statuszeile, Fortschrittsschritt und Ergebnis

Exit-Codes:
  0    Update installiert
  1    jeder andere Fehler, auch ein Aufruffehler und ein nicht bestätigtes
       Update
  2    nichts zu tun: keine neuere Firmware
  3    kein Dongle gefunden
  4    Dienstfehler (Anmeldung, TLS, Netzwerk, Stillstand, eine Adresse, die
       nicht https ist)
  5    Installation fehlgeschlagen, Firmware passt nicht oder Dongle
       schreibgeschützt, alte Firmware erhalten
  6    Installation fehlgeschlagen oder Neustart nicht erkannt, Dongle braucht
       Aufmerksamkeit
  7    ein anderer Flashmate-Prozess aktualisiert den Dongle, nichts
       geschrieben
  130  unterbrochen (Strg+C, SIGTERM), bevor etwas geschrieben wurde
Mit --each: 0, wenn jeder Dongle installiert oder aktuell endete (auch wenn
keiner kam), sonst der höchste Exit-Code unter den Dongles.
</translation>
    </message>
    <message>
        <source>Usage: brvflashmate-cli restore [--json] [--yes] [--serial N]
       brvflashmate-cli restore [--json] [--yes] [--serial N] FILE

Writes a kept copy of the dongle&apos;s old data file back onto the dongle: the
newest whole copy kept for serial number N, or FILE. Without --serial and
FILE, N is the serial number that the dongle&apos;s data file names. The copy must
be a whole data file of serial number N (FILE&apos;s own when no --serial is
given). A dongle whose data file holds the whole header is written only when
it names the copy&apos;s serial and article number. One whose file is missing or
shorter than the header can&apos;t be identified from it: restore says so and
asks, and --yes answers. Asks first unless --yes is given.

Arguments:
  FILE        the copy to write back

Options:
  --serial N  the dongle&apos;s serial number
  --yes       write without asking
  --json      one JSON object per status line and result

Exit codes:
  0  data file restored
  1  any other error, including a usage error, no kept copy, a restore not
     confirmed and a copy or dongle volume that is refused
  3  no dongle found
  6  restore failed, dongle needs attention
  7  another Flashmate process is updating the dongle, nothing written
</source>
        <translation>Aufruf: brvflashmate-cli restore [--json] [--yes] [--serial N]
        brvflashmate-cli restore [--json] [--yes] [--serial N] FILE

Schreibt eine aufbewahrte Kopie der alten Datendatei des Dongles zurück auf den
Dongle: die neueste vollständige für Seriennummer N aufbewahrte Kopie, oder
FILE. Ohne --serial und FILE ist N die Seriennummer, die die Datendatei des
Dongles nennt. Die Kopie muss eine vollständige Datendatei der Seriennummer N
sein (ohne --serial die von FILE). Ein Dongle, dessen Datendatei den ganzen
Kopf enthält, wird nur beschrieben, wenn dieser die Serien- und Artikelnummer
der Kopie nennt. Einer, dessen Datei fehlt oder kürzer als der Kopf ist, ist
daran nicht zu erkennen: restore sagt das und fragt nach, --yes antwortet.
Fragt vorher nach, außer mit --yes.

Argumente:
  FILE        die zurückzuschreibende Kopie

Optionen:
  --serial N  die Seriennummer des Dongles
  --yes       ohne Rückfrage schreiben
  --json      ein JSON-Objekt je Statuszeile und Ergebnis

Exit-Codes:
  0  Datendatei wiederhergestellt
  1  jeder andere Fehler, auch ein Aufruffehler, keine aufbewahrte Kopie, eine
     nicht bestätigte Wiederherstellung und eine abgelehnte Kopie oder ein
     abgelehntes Dongle-Laufwerk
  3  kein Dongle gefunden
  6  Wiederherstellung fehlgeschlagen, Dongle braucht Aufmerksamkeit
  7  ein anderer Flashmate-Prozess aktualisiert den Dongle, nichts geschrieben
</translation>
    </message>
    <message>
        <source>Usage: brvflashmate-cli logout

Forgets the stored service login.

Exit codes:
  0  login forgotten
  1  any other error, including a usage error
</source>
        <translation>Aufruf: brvflashmate-cli logout

Vergisst die gespeicherte Anmeldung für den Dienst.

Exit-Codes:
  0  Anmeldung vergessen
  1  jeder andere Fehler, auch ein Aufruffehler
</translation>
    </message>
    <message>
        <source>Usage: brvflashmate-cli config [--json] [--test]

Shows the settings in effect and where each comes from (a settings file, the
keyring or the build&apos;s default), the proxy, the extra CA file and the manifest
keys; never a password. With --test, also asks the update service for its
manifest once and tells how that went.

Options:
  --test  also fetch the manifest from the update service
  --json  one JSON object with the settings, then one with the result

Exit codes:
  0  settings shown (--test: and the manifest fetched)
  1  any other error, including a usage error
  4  service error (authentication, TLS, network, stall, an address that is not
     https)
</source>
        <translation>Aufruf: brvflashmate-cli config [--json] [--test]

Zeigt die geltenden Einstellungen und woher jede stammt (eine
Einstellungsdatei, der Schlüsselbund oder die Vorgabe des Builds), den Proxy,
die zusätzliche CA-Datei und die Manifest-Schlüssel; nie ein Passwort. Mit
--test wird zusätzlich einmal das Manifest beim Update-Dienst abgefragt und
das Ergebnis gemeldet.

Optionen:
  --test  zusätzlich das Manifest vom Update-Dienst holen
  --json  ein JSON-Objekt mit den Einstellungen, dann eines mit dem Ergebnis

Exit-Codes:
  0  Einstellungen angezeigt (--test: und Manifest geholt)
  1  jeder andere Fehler, auch ein Aufruffehler
  4  Dienstfehler (Anmeldung, TLS, Netzwerk, Stillstand, eine Adresse, die
     nicht https ist)
</translation>
    </message>
    <message>
        <source>Usage: brvflashmate-cli support [--output FILE]

Shows what the window&apos;s Help &gt; Copy Support Information copies: the program&apos;s,
Qt&apos;s and the TLS library&apos;s versions, where each setting comes from (never a
password), the support log&apos;s last 200 lines and the update history&apos;s last
rows.

Options:
  --output FILE  write it to FILE instead of standard output

Exit codes:
  0  support information shown or written
  1  any other error, including a usage error and a FILE that cannot be
     written
</source>
        <translation>Aufruf: brvflashmate-cli support [--output FILE]

Zeigt, was Hilfe &gt; Support-Informationen kopieren im Fenster kopiert: die
Versionen des Programms, von Qt und der TLS-Bibliothek, woher jede Einstellung
stammt (nie ein Passwort), die letzten 200 Zeilen des Support-Protokolls und
die letzten Zeilen des Update-Verlaufs.

Optionen:
  --output FILE  in FILE schreiben statt auf die Standardausgabe

Exit-Codes:
  0  Support-Informationen angezeigt oder geschrieben
  1  jeder andere Fehler, auch ein Aufruffehler und eine FILE, die nicht
     geschrieben werden kann
</translation>
    </message>
    <message>
        <source>
All commands: brvflashmate-cli --help
</source>
        <translation>
Alle Befehle: brvflashmate-cli --help
</translation>
    </message>
    <message>
        <source>Usage: brvflashmate-cli login [--user NAME] [--store-in-file]
       brvflashmate-cli login --history

Stores the update service&apos;s login in the system keyring. The password is read
without echo.

Options:
  --user NAME      the service user name (without it, the one in the settings)
  --store-in-file  without a keyring, keep the login in a settings file that
                   only you can read
  --history        the history server&apos;s password instead (History/server names
                   the login), in the keyring only

Exit codes:
  0  login stored
  1  any other error, including a usage error and an empty password
</source>
        <translation>Aufruf: brvflashmate-cli login [--user NAME] [--store-in-file]
        brvflashmate-cli login --history

Speichert die Anmeldung für den Update-Dienst im Schlüsselbund des Systems.
Das Passwort wird ohne Anzeige gelesen.

Optionen:
  --user NAME      der Benutzername für den Dienst (ohne: der aus den
                   Einstellungen)
  --store-in-file  ohne Schlüsselbund die Anmeldung in einer
                   Einstellungsdatei speichern, die nur Sie lesen können
  --history        stattdessen das Passwort des Verlaufsservers (die Anmeldung
                   nennt History/server), nur im Schlüsselbund

Exit-Codes:
  0  Anmeldung gespeichert
  1  jeder andere Fehler, auch ein Aufruffehler und ein leeres Passwort
</translation>
    </message>
    <message>
        <source>Usage: brvflashmate-cli history [--json] [--serial N] [--csv FILE]
       brvflashmate-cli history --workshop [--json] [--since DATE] [--csv FILE]
       brvflashmate-cli history --forward
       brvflashmate-cli history --server-setup [--user NAME]

Shows the update history, newest first: every installation attempt of either
program. With a history server configured (History/server), the rows of every
machine there as well, each with its machine; a server that cannot be read
leaves this machine&apos;s rows, and a line on standard error says why.

Options:
  --serial N    only the attempts on the dongle with serial number N
  --workshop    every row of every machine; needs a history server
  --since DATE  with --workshop: only the rows started at or after DATE
                (yyyy-MM-dd from local midnight, or ISO 8601)
  --csv FILE    write the rows to FILE as CSV instead of showing them
  --json        one JSON object per row, then one with the result
  --forward     send the rows the history server lacks now (as the sender that
                each start and each recorded row starts in the background)
  --server-setup
                set up the history server&apos;s schema with an administrator&apos;s
                login NAME (--user; the password is asked for)

Exit codes:
  0  history shown or written, rows sent, server set up
  1  any other error, including a usage error, a history that cannot be read,
     a FILE that cannot be written and --workshop without a history server
</source>
        <translation>Aufruf: brvflashmate-cli history [--json] [--serial N] [--csv FILE]
        brvflashmate-cli history --workshop [--json] [--since DATE]
                [--csv FILE]
        brvflashmate-cli history --forward
        brvflashmate-cli history --server-setup [--user NAME]

Zeigt den Update-Verlauf, den neuesten Eintrag zuerst: jeden
Installationsversuch beider Programme. Mit einem Verlaufsserver
(History/server) auch die Zeilen jedes Rechners dort, jede mit ihrem Rechner;
ist der Server nicht lesbar, bleiben die Zeilen dieses Rechners, und eine
Zeile auf der Standardfehlerausgabe sagt, warum.

Optionen:
  --serial N    nur die Versuche am Dongle mit der Seriennummer N
  --workshop    jede Zeile jedes Rechners; braucht einen Verlaufsserver
  --since DATE  mit --workshop: nur die Zeilen, die an oder nach DATE begannen
                (yyyy-MM-dd ab Mitternacht Ortszeit, oder ISO 8601)
  --csv FILE    die Zeilen als CSV in FILE schreiben, statt sie anzuzeigen
  --json        ein JSON-Objekt je Zeile, dann eines mit dem Ergebnis
  --forward     die Zeilen, die dem Verlaufsserver fehlen, jetzt senden (wie
                der Sender, den jeder Start und jede Zeile im Hintergrund
                startet)
  --server-setup
                das Schema des Verlaufsservers mit der Anmeldung NAME eines
                Administrators einrichten (--user; das Passwort wird erfragt)

Exit-Codes:
  0  Verlauf angezeigt oder geschrieben, Zeilen gesendet, Server eingerichtet
  1  jeder andere Fehler, auch ein Aufruffehler, ein nicht lesbarer Verlauf,
     eine FILE, die nicht geschrieben werden kann, und --workshop ohne
     Verlaufsserver
</translation>
    </message>
</context>
<context>
    <name>Companion</name>
    <message>
        <source>info, check, update, restore, login, logout, history, config or support</source>
        <translation>info, check, update, restore, login, logout, history, config oder support</translation>
    </message>
    <message>
        <source>info: a data file instead of the dongle&apos;s; restore: the copy to write back</source>
        <translation>info: eine Datendatei statt der des Dongles; restore: die zurückzuschreibende Kopie</translation>
    </message>
    <message>
        <source>One JSON object per line, the last the result (info, check, update, restore, history, config).</source>
        <translation>Ein JSON-Objekt je Zeile, das letzte mit dem Ergebnis (info, check, update, restore, history, config).</translation>
    </message>
    <message>
        <source>check only: the article number to look up.</source>
        <translation>nur check: die nachzuschlagende Artikelnummer.</translation>
    </message>
    <message>
        <source>update and restore: write without asking.</source>
        <translation>update und restore: ohne Rückfrage schreiben.</translation>
    </message>
    <message>
        <source>update only: install the offered firmware also when the dongle reports the same version.</source>
        <translation>nur update: die angebotene Firmware auch installieren, wenn der Dongle dieselbe Version meldet.</translation>
    </message>
    <message>
        <source>restore and history: the dongle&apos;s serial number.</source>
        <translation>restore und history: die Seriennummer des Dongles.</translation>
    </message>
    <message>
        <source>login only: the service user name.</source>
        <translation>nur login: der Benutzername für den Update-Dienst.</translation>
    </message>
    <message>
        <source>login only: without a keyring, keep the login in a settings file that only you can read.</source>
        <translation>nur login: ohne Schlüsselbund die Anmeldung in einer Einstellungsdatei speichern, die nur Sie lesen können.</translation>
    </message>
    <message>
        <source>history only: write the rows to FILE as CSV.</source>
        <translation>nur history: die Zeilen als CSV in DATEI schreiben.</translation>
    </message>
    <message>
        <source>update only: serve dongles plugged in one after another until Ctrl+C.</source>
        <translation>nur update: nacheinander eingesteckte Dongles bedienen, bis Strg+C.</translation>
    </message>
    <message>
        <source>config only: also ask the service for its manifest and report how it went.</source>
        <translation>nur config: zusätzlich das Manifest beim Dienst abfragen und das Ergebnis melden.</translation>
    </message>
    <message>
        <source>check and update: take manifest and firmware from the update folder DIR instead of the service.</source>
        <translation>check und update: Manifest und Firmware aus dem Update-Ordner DIR statt vom Dienst nehmen.</translation>
    </message>
    <message>
        <source>support only: write the support information to FILE.</source>
        <translation>nur support: die Support-Informationen in FILE schreiben.</translation>
    </message>
    <message>
        <source>Brevant Flashmate for the command line: shows the connected dongle&apos;s data, checks for
and installs newer firmware from the update service, with the settings of the window.

Commands:
  info [FILE]          the dongle&apos;s data file header (or FILE&apos;s)
  check [--article N]  the firmware the service offers for the dongle (or article N)
  update [--yes] [--reinstall]
                       downloads and installs newer firmware on the dongle (--reinstall:
                       also the same version again, never an older one)
  update --each [--yes]
                       serves dongles plugged in one after another: each updated as by
                       update (one that is up to date is not written), one result each;
                       Ctrl+C between dongles ends with a summary and exit code 0 when
                       every dongle ended installed or up to date, otherwise the highest
                       exit code among them (130 for an update Ctrl+C cancelled)
  restore [--serial N] [--yes] [FILE]
                       writes a kept copy of an old data file back onto the dongle: the
                       newest copy for serial number N, or FILE
  login [--user NAME] [--store-in-file]
                       stores the service login (password read without echo)
  login --history      stores the history server&apos;s password in the keyring
  logout               forgets the stored service login
  history [--serial N] [--csv FILE]
                       the update history, newest first: every installation attempt
                       of either program (--csv: written to FILE as CSV); with a
                       history server, every machine&apos;s, each with its machine
  history --workshop [--since DATE] [--csv FILE]
                       every row of every machine on the history server (--since:
                       those started at or after DATE, yyyy-MM-dd or ISO 8601)
  history --forward    sends the rows the history server lacks now
  history --server-setup [--user NAME]
                       sets up the history server&apos;s schema (an administrator&apos;s login)
  config [--test]      the settings in effect and where each comes from (--test: also
                       one manifest request, with the exit codes of check)
  support [--output FILE]
                       the support information of the window&apos;s Help menu, on standard
                       output or in FILE

Exit codes:
  0  done: update installed, data file restored, or information shown
  1  any other error, including a usage error
  2  nothing to do: no newer firmware
  3  no dongle found
  4  service error (authentication, TLS, network, stall, an address that is not https)
  5  installation failed, the firmware does not fit or the dongle is read-only;
     old firmware kept
  6  installation or restore failed, dongle needs attention
  7  another Flashmate process is updating the dongle, nothing written
  130  interrupted (Ctrl+C, SIGTERM) before anything was written</source>
        <translation>Brevant Flashmate für die Kommandozeile: zeigt die Daten des angeschlossenen
Dongles, prüft auf neuere Firmware vom Update-Dienst und installiert sie, mit
den Einstellungen des Fensters.

Befehle:
  info [FILE]          der Kopf der Datendatei des Dongles (oder von FILE)
  check [--article N]  die Firmware, die der Dienst für den Dongle (oder
                       Artikel N) anbietet
  update [--yes] [--reinstall]
                       lädt neuere Firmware herunter und installiert sie auf
                       dem Dongle (--reinstall: auch dieselbe Version erneut,
                       nie eine ältere)
  update --each [--yes]
                       bedient nacheinander eingesteckte Dongles: jeder wie mit
                       update aktualisiert (ein aktueller wird nicht
                       beschrieben), je ein Ergebnis; Strg+C zwischen zwei
                       Dongles beendet mit einer Zusammenfassung und Exit-Code
                       0, wenn jeder Dongle installiert oder aktuell endete,
                       sonst dem höchsten Exit-Code unter ihnen (130 für ein
                       mit Strg+C abgebrochenes Update)
  restore [--serial N] [--yes] [FILE]
                       schreibt eine aufbewahrte Kopie einer alten Datendatei
                       zurück auf den Dongle: die neueste Kopie für
                       Seriennummer N, oder FILE
  login [--user NAME] [--store-in-file]
                       speichert die Anmeldung für den Dienst (Passwort wird
                       ohne Anzeige gelesen)
  login --history      speichert das Passwort des Verlaufsservers im
                       Schlüsselbund
  logout               vergisst die gespeicherte Anmeldung für den Dienst
  history [--serial N] [--csv FILE]
                       der Update-Verlauf, der neueste Eintrag zuerst: jeder
                       Installationsversuch beider Programme (--csv: als CSV
                       in FILE geschrieben); mit einem Verlaufsserver die
                       jedes Rechners, jede mit ihrem Rechner
  history --workshop [--since DATE] [--csv FILE]
                       jede Zeile jedes Rechners auf dem Verlaufsserver
                       (--since: die ab DATE begonnenen, yyyy-MM-dd oder
                       ISO 8601)
  history --forward    sendet jetzt die Zeilen, die dem Verlaufsserver fehlen
  history --server-setup [--user NAME]
                       richtet das Schema des Verlaufsservers ein (mit der
                       Anmeldung eines Administrators)
  config [--test]      die geltenden Einstellungen und woher jede stammt
                       (--test: zusätzlich eine Manifest-Abfrage, mit den
                       Exit-Codes von check)
  support [--output FILE]
                       die Support-Informationen aus dem Hilfe-Menü des
                       Fensters, auf der Standardausgabe oder in FILE

Exit-Codes:
  0  erledigt: Update installiert, Datendatei wiederhergestellt oder
     Informationen angezeigt
  1  jeder andere Fehler, auch ein Aufruffehler
  2  nichts zu tun: keine neuere Firmware
  3  kein Dongle gefunden
  4  Dienstfehler (Anmeldung, TLS, Netzwerk, Stillstand, eine Adresse, die
     nicht https ist)
  5  Installation fehlgeschlagen, Firmware passt nicht oder Dongle
     schreibgeschützt, alte Firmware erhalten
  6  Installation oder Wiederherstellung fehlgeschlagen, Dongle braucht
     Aufmerksamkeit
  7  ein anderer Flashmate-Prozess aktualisiert den Dongle, nichts geschrieben
  130  unterbrochen (Strg+C, SIGTERM), bevor etwas geschrieben wurde</translation>
    </message>
    <message>
        <source>history only: send the rows the history server lacks now.</source>
        <translation>nur history: die Zeilen, die dem Verlaufsserver fehlen, jetzt senden.</translation>
    </message>
    <message>
        <source>history only: set up the history server&apos;s schema with an administrator&apos;s login (--user NAME, the password is asked for).</source>
        <translation>nur history: das Schema des Verlaufsservers mit der Anmeldung eines Administrators einrichten (--user NAME, das Passwort wird erfragt).</translation>
    </message>
    <message>
        <source>login only: store the history server&apos;s password in the keyring.</source>
        <translation>nur login: das Passwort des Verlaufsservers im Schlüsselbund speichern.</translation>
    </message>
    <message>
        <source>history only: every row of every machine on the history server.</source>
        <translation>nur history: jede Zeile jedes Rechners auf dem Verlaufsserver.</translation>
    </message>
    <message>
        <source>history --workshop only: the rows started at or after DATE (yyyy-MM-dd or ISO 8601).</source>
        <translation>nur history --workshop: die Zeilen, die an oder nach DATE begannen (yyyy-MM-dd oder ISO 8601).</translation>
    </message>
</context>
<context>
    <name>Confirmation</name>
    <message>
        <source> [y/N] </source>
        <extracomment>The choice after the update&apos;s or restore&apos;s question; &quot;y&quot; is the short yes.</extracomment>
        <translation> [j/N] </translation>
    </message>
    <message>
        <source>y</source>
        <translation>j</translation>
    </message>
    <message>
        <source>yes</source>
        <translation>ja</translation>
    </message>
</context>
<context>
    <name>DongelBRVFile</name>
    <message>
        <source>Not a regular file</source>
        <translation>Keine reguläre Datei</translation>
    </message>
    <message>
        <source>Es handelt sich um Kein OBD-Dongel!!</source>
        <translation>Es handelt sich um keinen OBD-Dongle!</translation>
    </message>
</context>
<context>
    <name>HistoryCommand</name>
    <message>
        <source>Started</source>
        <translation>Begonnen</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>Seriennummer</translation>
    </message>
    <message>
        <source>Article</source>
        <translation>Artikel</translation>
    </message>
    <message>
        <source>Old</source>
        <translation>Alt</translation>
    </message>
    <message>
        <source>New</source>
        <translation>Neu</translation>
    </message>
    <message>
        <source>Outcome</source>
        <translation>Ergebnis</translation>
    </message>
    <message>
        <source>Program</source>
        <translation>Programm</translation>
    </message>
    <message>
        <source>Machine</source>
        <translation>Rechner</translation>
    </message>
    <message>
        <source>Password for %1 on the history server: </source>
        <translation>Passwort für %1 auf dem Verlaufsserver: </translation>
    </message>
</context>
<context>
    <name>HistoryDialog</name>
    <message>
        <source>Started</source>
        <translation>Begonnen</translation>
    </message>
    <message>
        <source>Ended</source>
        <translation>Beendet</translation>
    </message>
    <message>
        <source>Program</source>
        <translation>Programm</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>Seriennummer</translation>
    </message>
    <message>
        <source>Article</source>
        <translation>Artikel</translation>
    </message>
    <message>
        <source>Old version</source>
        <translation>Alte Version</translation>
    </message>
    <message>
        <source>New version</source>
        <translation>Neue Version</translation>
    </message>
    <message>
        <source>SHA-256</source>
        <translation>SHA-256</translation>
    </message>
    <message>
        <source>Size (bytes)</source>
        <translation>Größe (Bytes)</translation>
    </message>
    <message>
        <source>Source</source>
        <translation>Quelle</translation>
    </message>
    <message>
        <source>Outcome</source>
        <translation>Ergebnis</translation>
    </message>
    <message>
        <source>Kept copy</source>
        <translation>Aufbewahrte Kopie</translation>
    </message>
    <message>
        <source>Duration (s)</source>
        <translation>Dauer (s)</translation>
    </message>
    <message>
        <source>Update History</source>
        <translation>Update-Verlauf</translation>
    </message>
    <message>
        <source>Serial number filter</source>
        <translation>Filter nach Seriennummer</translation>
    </message>
    <message>
        <source>Shows only the updates of dongles whose serial number contains this text</source>
        <translation>Zeigt nur die Updates der Dongles, deren Seriennummer diesen Text enthält</translation>
    </message>
    <message>
        <source>Serial number:</source>
        <translation>Seriennummer:</translation>
    </message>
    <message>
        <source>Update history</source>
        <translation>Update-Verlauf</translation>
    </message>
    <message>
        <source>Every installation attempt, newest first</source>
        <translation>Jeder Installationsversuch, der neueste zuerst</translation>
    </message>
    <message>
        <source>How many updates are shown, or why none are</source>
        <translation>Wie viele Updates angezeigt werden, oder warum keine</translation>
    </message>
    <message>
        <source>Export CSV…</source>
        <translation>Als CSV exportieren…</translation>
    </message>
    <message>
        <source>Export CSV</source>
        <translation>Als CSV exportieren</translation>
    </message>
    <message>
        <source>Writes the rows shown to a CSV file</source>
        <translation>Schreibt die angezeigten Zeilen in eine CSV-Datei</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>No updates recorded.</source>
        <translation>Keine Updates aufgezeichnet.</translation>
    </message>
    <message>
        <source>Updates shown: %1</source>
        <translation>Angezeigte Updates: %1</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>CSV-Dateien (*.csv)</translation>
    </message>
    <message>
        <source>Cannot write %1:
%2</source>
        <translation>%1 kann nicht geschrieben werden:
%2</translation>
    </message>
    <message>
        <source>Why other machines&apos; updates are not shown</source>
        <translation>Warum die Updates anderer Rechner nicht angezeigt werden</translation>
    </message>
    <message>
        <source>The history server cannot be read (%1); only this machine&apos;s rows are shown.</source>
        <translation>Der Verlaufsserver kann nicht gelesen werden (%1); nur die Zeilen dieses Rechners werden angezeigt.</translation>
    </message>
    <message>
        <source>Machine</source>
        <translation>Rechner</translation>
    </message>
</context>
<context>
    <name>LastUpdateNotice</name>
    <message>
        <source>Its data file is shorter than its header (%1 of %2 bytes): possibly torn; see restore.</source>
        <translation>Seine Datendatei ist kürzer als ihr Kopf (%1 von %2 Bytes): möglicherweise abgerissen; siehe Wiederherstellen.</translation>
    </message>
    <message>
        <source>A copy of its old data file is kept.</source>
        <translation>Eine Kopie seiner alten Datendatei ist aufbewahrt.</translation>
    </message>
    <message>
        <source>No copy of its old data file is kept.</source>
        <translation>Keine Kopie seiner alten Datendatei ist aufbewahrt.</translation>
    </message>
    <message>
        <source>The last update of this dongle on %1 did not complete. %2</source>
        <translation>Das letzte Update dieses Dongles am %1 wurde nicht abgeschlossen. %2</translation>
    </message>
    <message>
        <source>The last update on this volume, of serial number %1 on %2, did not complete. %3</source>
        <translation>Das letzte Update auf diesem Laufwerk, für die Seriennummer %1 am %2, wurde nicht abgeschlossen. %3</translation>
    </message>
    <message>
        <source>The last update of this dongle was interrupted on %1 at %2; a kept copy is on that machine.</source>
        <translation>Das letzte Update dieses Dongles wurde auf %1 um %2 unterbrochen; eine aufbewahrte Kopie liegt auf jenem Rechner.</translation>
    </message>
</context>
<context>
    <name>LoginCommand</name>
    <message>
        <source>Password for %1: </source>
        <translation>Passwort für %1: </translation>
    </message>
    <message>
        <source>Password for %1 on the history server: </source>
        <translation>Passwort für %1 auf dem Verlaufsserver: </translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>MainWindow</source>
        <translation>Hauptfenster</translation>
    </message>
    <message>
        <source>Software-Version:</source>
        <translation>Software-Version:</translation>
    </message>
    <message>
        <source>Software version of the dongle</source>
        <translation>Software-Version des Dongles</translation>
    </message>
    <message>
        <source>Successfully coded and locked</source>
        <translation>Erfolgreich codiert und gesperrt</translation>
    </message>
    <message>
        <source>Whether the dongle was successfully coded and locked</source>
        <translation>Ob der Dongle erfolgreich codiert und gesperrt wurde</translation>
    </message>
    <message>
        <source>Serialnumber:</source>
        <translation>Seriennummer:</translation>
    </message>
    <message>
        <source>Serial number of the dongle</source>
        <translation>Seriennummer des Dongles</translation>
    </message>
    <message>
        <source>VIN:</source>
        <translation>FIN:</translation>
    </message>
    <message>
        <source>VIN</source>
        <translation>FIN</translation>
    </message>
    <message>
        <source>Vehicle identification number stored on the dongle</source>
        <translation>Auf dem Dongle gespeicherte Fahrzeug-Identifizierungsnummer</translation>
    </message>
    <message>
        <source>PN2:</source>
        <translation>TN2:</translation>
    </message>
    <message>
        <source>Part number 2</source>
        <translation>Teilenummer 2</translation>
    </message>
    <message>
        <source>Second part number stored on the dongle</source>
        <translation>Zweite auf dem Dongle gespeicherte Teilenummer</translation>
    </message>
    <message>
        <source>SW:</source>
        <translation>SW:</translation>
    </message>
    <message>
        <source>Software numbers of part number 2</source>
        <translation>Softwarenummern zu Teilenummer 2</translation>
    </message>
    <message>
        <source>Available Update (Online)</source>
        <translation>Verfügbares Update (online)</translation>
    </message>
    <message>
        <source>Article and firmware version available online</source>
        <translation>Online verfügbarer Artikel und Firmware-Version</translation>
    </message>
    <message>
        <source>Start Online-Update</source>
        <translation>Online-Update starten</translation>
    </message>
    <message>
        <source>Downloads the newer firmware and writes it onto the opened dongle</source>
        <translation>Lädt die neuere Firmware herunter und schreibt sie auf den geöffneten Dongle</translation>
    </message>
    <message>
        <source>Article-ID</source>
        <translation>Artikel-ID</translation>
    </message>
    <message>
        <source>Article-ID of the dongle</source>
        <translation>Artikel-ID des Dongles</translation>
    </message>
    <message>
        <source>PN1:</source>
        <translation>TN1:</translation>
    </message>
    <message>
        <source>Part number 1</source>
        <translation>Teilenummer 1</translation>
    </message>
    <message>
        <source>First part number stored on the dongle</source>
        <translation>Erste auf dem Dongle gespeicherte Teilenummer</translation>
    </message>
    <message>
        <source>Software numbers of part number 1</source>
        <translation>Softwarenummern zu Teilenummer 1</translation>
    </message>
    <message>
        <source>State-Flags:</source>
        <translation>Status-Flags:</translation>
    </message>
    <message>
        <source>State flags</source>
        <translation>Status-Flags</translation>
    </message>
    <message>
        <source>The dongle&apos;s three state words in hexadecimal</source>
        <translation>Die drei Statuswörter des Dongles, hexadezimal</translation>
    </message>
    <message>
        <source>How the last update of this dongle ended</source>
        <translation>Wie das letzte Update dieses Dongles endete</translation>
    </message>
    <message>
        <source>Restore a kept data file</source>
        <translation>Aufbewahrte Datendatei wiederherstellen</translation>
    </message>
    <message>
        <source>Writes a kept copy of the dongle&apos;s old data file back onto it</source>
        <translation>Schreibt eine aufbewahrte Kopie der alten Datendatei zurück auf den Dongle</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Tools</source>
        <translation>&amp;Werkzeuge</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <translation>&amp;Öffnen</translation>
    </message>
    <message>
        <source>Open Update Folder…</source>
        <translation>Update-Ordner öffnen…</translation>
    </message>
    <message>
        <source>Restore a kept data file…</source>
        <translation>Aufbewahrte Datendatei wiederherstellen…</translation>
    </message>
    <message>
        <source>Update &amp;History…</source>
        <translation>Update-&amp;Verlauf…</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>Alt+X</source>
        <translation>Alt+X</translation>
    </message>
    <message>
        <source>Open Support Folder</source>
        <translation>Support-Ordner öffnen</translation>
    </message>
    <message>
        <source>Shows the folder of the support log</source>
        <translation>Zeigt den Ordner des Support-Protokolls</translation>
    </message>
    <message>
        <source>Copy Support Information</source>
        <translation>Support-Informationen kopieren</translation>
    </message>
    <message>
        <source>Copies the versions, settings, log and last updates for support</source>
        <translation>Kopiert Versionen, Einstellungen, Protokoll und letzte Updates für den Support</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>Ü&amp;ber</translation>
    </message>
    <message>
        <source>F1</source>
        <translation>F1</translation>
    </message>
    <message>
        <source>Brevant Flashmate</source>
        <translation>Brevant Flashmate</translation>
    </message>
    <message>
        <source>Import Data</source>
        <translation>Daten importieren</translation>
    </message>
    <message>
        <source>*.brv</source>
        <translation>*.brv</translation>
    </message>
    <message>
        <source>Import File</source>
        <translation>Datei importieren</translation>
    </message>
    <message>
        <source>Error accessing %1:
%2.</source>
        <translation>Fehler beim Zugriff auf %1:
%2.</translation>
    </message>
    <message>
        <source>Open Update Folder</source>
        <translation>Update-Ordner öffnen</translation>
    </message>
    <message>
        <source>No dongle volume found.</source>
        <translation>Kein Dongle-Laufwerk gefunden.</translation>
    </message>
    <message>
        <source>No kept data file fits the dongle on %1.</source>
        <translation>Keine aufbewahrte Datendatei passt zum Dongle auf %1.</translation>
    </message>
    <message>
        <source>%1, serial number %2, article %3</source>
        <translation>%1, Seriennummer %2, Artikel %3</translation>
    </message>
    <message>
        <source>Kept data files, newest first:</source>
        <translation>Aufbewahrte Datendateien, die neueste zuerst:</translation>
    </message>
    <message>
        <source>Write the data file of serial number %1 kept at %2 back onto the dongle on %3?</source>
        <translation>Die aufbewahrte Datendatei der Seriennummer %1 (%2) zurück auf den Dongle auf %3 schreiben?</translation>
    </message>
    <message>
        <source>The data file on %1 cannot be read (%2).</source>
        <translation>Die Datendatei auf %1 kann nicht gelesen werden (%2).</translation>
    </message>
    <message>
        <source>The data file on %1 does not tell which dongle this is (%2 bytes).</source>
        <translation>Die Datendatei auf %1 sagt nicht, welcher Dongle das ist (%2 Bytes).</translation>
    </message>
    <message>
        <source>The update of serial number %1 did not complete on this volume; its copy is chosen. Check the label on the dongle.</source>
        <translation>Das Update der Seriennummer %1 wurde auf diesem Laufwerk nicht abgeschlossen; seine Kopie ist gewählt. Prüfen Sie das Etikett am Dongle.</translation>
    </message>
    <message>
        <source>This computer&apos;s history names no update that did not complete on this volume, so no copy is chosen. Pick the one of the serial number on the dongle&apos;s label.</source>
        <translation>Die Update-Historie dieses Computers nennt kein auf diesem Laufwerk nicht abgeschlossenes Update, daher ist keine Kopie gewählt. Wählen Sie die der Seriennummer auf dem Etikett des Dongles.</translation>
    </message>
    <message>
        <source>The update of serial number %1 did not complete on this volume, but no whole copy it kept is listed, so no copy is chosen. Pick the one of the serial number on the dongle&apos;s label.</source>
        <translation>Das Update der Seriennummer %1 wurde auf diesem Laufwerk nicht abgeschlossen, aber keine vollständige Kopie davon ist aufgeführt, daher ist keine Kopie gewählt. Wählen Sie die der Seriennummer auf dem Etikett des Dongles.</translation>
    </message>
    <message>
        <source>(no copy chosen)</source>
        <translation>(keine Kopie gewählt)</translation>
    </message>
    <message>
        <source>The dongle on %3 cannot be identified from its data file. Write the data file of serial number %1 kept at %2 back onto it all the same?</source>
        <translation>Der Dongle auf %3 ist an seiner Datendatei nicht zu erkennen. Die aufbewahrte Datendatei der Seriennummer %1 (%2) trotzdem zurück auf ihn schreiben?</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>Update status</source>
        <translation>Update-Status</translation>
    </message>
    <message>
        <source>The steps of the update, one line each</source>
        <translation>Die Schritte des Updates, je eine Zeile</translation>
    </message>
    <message>
        <source>Online update</source>
        <translation>Online-Update</translation>
    </message>
    <message>
        <source>Closes this window; an update that has not reached the dongle yet is cancelled</source>
        <translation>Schließt dieses Fenster; ein Update, das den Dongle noch nicht erreicht hat, wird abgebrochen</translation>
    </message>
    <message>
        <source>The system names no folder for the support log.</source>
        <translation>Das System nennt keinen Ordner für das Support-Protokoll.</translation>
    </message>
    <message>
        <source>Cannot open the support folder %1.</source>
        <translation>Der Support-Ordner %1 kann nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>Support information copied to the clipboard.</source>
        <translation>Support-Informationen in die Zwischenablage kopiert.</translation>
    </message>
    <message>
        <source>&lt;p&gt;&lt;center&gt;&lt;b&gt;brvFlashmate v %1.%2.%3.0&lt;/b&gt;&lt;/center&gt;&lt;/p&gt;&lt;p&gt;Copyright &amp;copy; 2026 Brevant. All rights reserved.&lt;/p&gt;</source>
        <translation>&lt;p&gt;&lt;center&gt;&lt;b&gt;brvFlashmate v %1.%2.%3.0&lt;/b&gt;&lt;/center&gt;&lt;/p&gt;&lt;p&gt;Copyright &amp;copy; 2026 Brevant. Alle Rechte vorbehalten.&lt;/p&gt;</translation>
    </message>
</context>
<context>
    <name>Outcome</name>
    <message>
        <source>installed</source>
        <translation>installiert</translation>
    </message>
    <message>
        <source>reboot not seen</source>
        <translation>Neustart nicht erkannt</translation>
    </message>
    <message>
        <source>dongle not found</source>
        <translation>Dongle nicht gefunden</translation>
    </message>
    <message>
        <source>nothing written</source>
        <translation>nichts geschrieben</translation>
    </message>
    <message>
        <source>old firmware restored</source>
        <translation>alte Firmware wiederhergestellt</translation>
    </message>
    <message>
        <source>dongle needs attention</source>
        <translation>Dongle braucht Aufmerksamkeit</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>abgebrochen</translation>
    </message>
    <message>
        <source>does not fit</source>
        <translation>passt nicht</translation>
    </message>
    <message>
        <source>busy</source>
        <translation>belegt</translation>
    </message>
    <message>
        <source>started</source>
        <translation>begonnen</translation>
    </message>
    <message>
        <source>interrupted</source>
        <translation>unterbrochen</translation>
    </message>
    <message>
        <source>running</source>
        <translation>läuft</translation>
    </message>
    <message>
        <source>up to date</source>
        <translation>aktuell</translation>
    </message>
    <message>
        <source>no firmware</source>
        <translation>keine Firmware</translation>
    </message>
    <message>
        <source>not confirmed</source>
        <translation>nicht bestätigt</translation>
    </message>
    <message>
        <source>download failed</source>
        <translation>Download fehlgeschlagen</translation>
    </message>
    <message>
        <source>service error</source>
        <translation>Dienstfehler</translation>
    </message>
    <message>
        <source>unreadable</source>
        <translation>nicht lesbar</translation>
    </message>
    <message>
        <source>not writable</source>
        <translation>nicht beschreibbar</translation>
    </message>
</context>
<context>
    <name>ServiceStatusLabel</name>
    <message>
        <source>Cannot read the settings file %1: %2</source>
        <translation>Die Einstellungsdatei %1 kann nicht gelesen werden: %2</translation>
    </message>
</context>
<context>
    <name>StatusLine</name>
    <message>
        <source>trying to download firmware...</source>
        <translation>Firmware wird heruntergeladen...</translation>
    </message>
    <message>
        <source>trying to install the downloaded firmware again...</source>
        <translation>Heruntergeladene Firmware wird erneut installiert...</translation>
    </message>
    <message>
        <source>looking for %1</source>
        <translation>Suche nach %1</translation>
    </message>
    <message>
        <source>Using 58012 as update</source>
        <translation>58012 wird als Update verwendet</translation>
    </message>
    <message>
        <source>No updatefile found. Please contact Brevant support</source>
        <translation>Keine Update-Datei gefunden. Bitte wenden Sie sich an den Brevant-Support.</translation>
    </message>
    <message>
        <source>Download finished</source>
        <translation>Download abgeschlossen</translation>
    </message>
    <message>
        <source>Download failed (cancelled)</source>
        <translation>Download fehlgeschlagen (abgebrochen)</translation>
    </message>
    <message>
        <source>Download failed (%1)</source>
        <translation>Download fehlgeschlagen (%1)</translation>
    </message>
    <message>
        <source>Download failed %1</source>
        <translation>Download fehlgeschlagen %1</translation>
    </message>
    <message>
        <source>Firmware %1 taken from the update folder %2</source>
        <translation>Firmware %1 aus dem Update-Ordner %2 übernommen</translation>
    </message>
    <message>
        <source>Firmware %1 taken from the cache</source>
        <translation>Firmware %1 aus dem Zwischenspeicher übernommen</translation>
    </message>
    <message>
        <source>Waiting for the dongle with serial number %1</source>
        <translation>Warte auf den Dongle mit der Seriennummer %1</translation>
    </message>
    <message>
        <source>Dongle with serial number %1 not found. Nothing was written.</source>
        <translation>Dongle mit der Seriennummer %1 nicht gefunden. Es wurde nichts geschrieben.</translation>
    </message>
    <message>
        <source>Dongle with serial number %1 is being updated by another Flashmate process. Nothing was written.</source>
        <translation>Der Dongle mit der Seriennummer %1 wird gerade von einem anderen Flashmate-Prozess aktualisiert. Es wurde nichts geschrieben.</translation>
    </message>
    <message>
        <source>Dongle with serial number %1 cannot be locked for the update (%2). Nothing was written.</source>
        <translation>Der Dongle mit der Seriennummer %1 kann für das Update nicht reserviert werden (%2). Es wurde nichts geschrieben.</translation>
    </message>
    <message>
        <source>No dongle was chosen for this update. Nothing was written.</source>
        <translation>Für dieses Update wurde kein Dongle gewählt. Es wurde nichts geschrieben.</translation>
    </message>
    <message>
        <source>Update cancelled. Nothing was written.</source>
        <translation>Update abgebrochen. Es wurde nichts geschrieben.</translation>
    </message>
    <message>
        <source>Update successfull. Please disconnect usb from device.</source>
        <translation>Update erfolgreich. Bitte trennen Sie den Dongle vom USB-Anschluss.</translation>
    </message>
    <message>
        <source>Update successfull. Done.</source>
        <translation>Update erfolgreich. Fertig.</translation>
    </message>
    <message>
        <source>Reboot failed. Please contact Brevant Support.</source>
        <translation>Neustart fehlgeschlagen. Bitte wenden Sie sich an den Brevant-Support.</translation>
    </message>
    <message>
        <source>Reconnect the dongle and press Start Online-Update again.</source>
        <translation>Schließen Sie den Dongle wieder an und drücken Sie erneut „Online-Update starten“.</translation>
    </message>
    <message>
        <source>Reconnect the dongle and run: brvflashmate-cli restore --serial %1</source>
        <translation>Schließen Sie den Dongle wieder an und führen Sie aus: brvflashmate-cli restore --serial %1</translation>
    </message>
    <message>
        <source>Old Firmware cannot be read [..%1]: %2</source>
        <translation>Alte Firmware kann nicht gelesen werden [..%1]: %2</translation>
    </message>
    <message>
        <source>New Firmware does not fit on the dongle [..%1]: %2 bytes, room for %3. Nothing was written.</source>
        <translation>Neue Firmware passt nicht auf den Dongle [..%1]: %2 Bytes, Platz für %3. Es wurde nichts geschrieben.</translation>
    </message>
    <message>
        <source>Old Firmware cannot be backed up [..%1]: %2</source>
        <translation>Alte Firmware kann nicht gesichert werden [..%1]: %2</translation>
    </message>
    <message>
        <source>Trying to remove old Firmware [..%1]</source>
        <translation>Alte Firmware wird entfernt [..%1]</translation>
    </message>
    <message>
        <source>the file is still there</source>
        <translation>die Datei ist noch vorhanden</translation>
    </message>
    <message>
        <source>Old Firmware cannot be removed [..%1]: %2</source>
        <translation>Alte Firmware kann nicht entfernt werden [..%1]: %2</translation>
    </message>
    <message>
        <source>Old Firmware removed [..%1]</source>
        <translation>Alte Firmware entfernt [..%1]</translation>
    </message>
    <message>
        <source>New Firmware saved. Trying Reboot.</source>
        <translation>Neue Firmware gespeichert. Neustart wird versucht.</translation>
    </message>
    <message>
        <source>New Firmware cannot be saved!</source>
        <translation>Neue Firmware kann nicht gespeichert werden!</translation>
    </message>
    <message>
        <source>Reason: %1</source>
        <translation>Grund: %1</translation>
    </message>
    <message>
        <source>the data read back differs from the download</source>
        <translation>die zurückgelesenen Daten weichen vom Download ab</translation>
    </message>
    <message>
        <source>Old Firmware restored [..%1]</source>
        <translation>Alte Firmware wiederhergestellt [..%1]</translation>
    </message>
    <message>
        <source>Old Firmware could not be restored [..%1]. %2</source>
        <translation>Alte Firmware konnte nicht wiederhergestellt werden [..%1]. %2</translation>
    </message>
    <message>
        <source>Writing %1 onto the dongle with serial number %2 [..%3]</source>
        <translation>%1 wird auf den Dongle mit der Seriennummer %2 geschrieben [..%3]</translation>
    </message>
    <message>
        <source>Old Firmware could not be restored [..%1]: %2</source>
        <translation>Alte Firmware konnte nicht wiederhergestellt werden [..%1]: %2</translation>
    </message>
    <message>
        <source>the dongle returned other bytes than were written</source>
        <translation>der Dongle lieferte andere Bytes zurück als geschrieben</translation>
    </message>
    <message>
        <source>No dongle volume found. %1</source>
        <translation>Kein Dongle-Laufwerk gefunden. %1</translation>
    </message>
    <message>
        <source>Nothing was written.</source>
        <translation>Es wurde nichts geschrieben.</translation>
    </message>
    <message>
        <source>Update service: connected; the manifest was loaded.</source>
        <translation>Update-Dienst: verbunden; das Manifest wurde geladen.</translation>
    </message>
    <message>
        <source>Update service: connected</source>
        <translation>Update-Dienst: verbunden</translation>
    </message>
    <message>
        <source>Update service: %1</source>
        <translation>Update-Dienst: %1</translation>
    </message>
    <message>
        <source>Update folder: %1</source>
        <translation>Update-Ordner: %1</translation>
    </message>
    <message>
        <source>Interrupted: the new firmware is written; waiting for the dongle to reboot.</source>
        <translation>Unterbrochen: Die neue Firmware ist geschrieben; warte auf den Neustart des Dongles.</translation>
    </message>
    <message>
        <source>Waiting for a dongle. Ctrl+C ends the batch.</source>
        <translation>Warte auf einen Dongle. Strg+C beendet die Serie.</translation>
    </message>
    <message>
        <source>Summary: %1</source>
        <translation>Zusammenfassung: %1</translation>
    </message>
    <message>
        <source>Failed: %1</source>
        <translation>Fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>Article-ID: %1</source>
        <translation>Artikel-ID: %1</translation>
    </message>
    <message>
        <source>Software-Version: %1</source>
        <translation>Software-Version: %1</translation>
    </message>
    <message>
        <source>Available Update (Online): %1</source>
        <translation>Verfügbares Update (online): %1</translation>
    </message>
    <message>
        <source>A newer firmware is available.</source>
        <translation>Eine neuere Firmware ist verfügbar.</translation>
    </message>
    <message>
        <source>No newer firmware.</source>
        <translation>Keine neuere Firmware.</translation>
    </message>
    <message>
        <source>Proxy: %1</source>
        <translation>Proxy: %1</translation>
    </message>
    <message>
        <source>Keyring: %1</source>
        <translation>Schlüsselbund: %1</translation>
    </message>
    <message>
        <source>Unreadable settings file: %1</source>
        <translation>Nicht lesbare Einstellungsdatei: %1</translation>
    </message>
    <message>
        <source>%1 rows written to %2</source>
        <translation>%1 Zeilen in %2 geschrieben</translation>
    </message>
    <message>
        <source>No updates recorded.</source>
        <translation>Keine Updates aufgezeichnet.</translation>
    </message>
    <message>
        <source>Dongle: %1</source>
        <translation>Dongle: %1</translation>
    </message>
    <message>
        <source>File: %1</source>
        <translation>Datei: %1</translation>
    </message>
    <message>
        <source>Manifest keys: %1</source>
        <translation>Manifest-Schlüssel: %1</translation>
    </message>
    <message>
        <source>Support information written to %1</source>
        <translation>Support-Informationen in %1 geschrieben</translation>
    </message>
    <message>
        <source>Update service: connecting</source>
        <translation>Update-Dienst: Verbindung wird aufgebaut</translation>
    </message>
    <message>
        <source>not set</source>
        <translation>nicht gesetzt</translation>
    </message>
    <message>
        <source>set (not shown)</source>
        <translation>gesetzt (nicht angezeigt)</translation>
    </message>
    <message>
        <source>none</source>
        <translation>keiner</translation>
    </message>
    <message>
        <source>the build&apos;s default</source>
        <translation>Standardwert des Builds</translation>
    </message>
    <message>
        <source>the system keyring</source>
        <translation>Schlüsselbund des Systems</translation>
    </message>
    <message>
        <source>neither the keyring nor a settings file</source>
        <translation>weder Schlüsselbund noch Einstellungsdatei</translation>
    </message>
    <message>
        <source>%1 (%2 certificate(s) added to the system&apos;s)</source>
        <translation>%1 (%2 Zertifikat(e) zu denen des Systems hinzugefügt)</translation>
    </message>
    <message>
        <source>HTTP proxy %1:%2</source>
        <translation>HTTP-Proxy %1:%2</translation>
    </message>
    <message>
        <source>SOCKS5 proxy %1:%2</source>
        <translation>SOCKS5-Proxy %1:%2</translation>
    </message>
    <message>
        <source>the system keyring (%1)</source>
        <translation>der Schlüsselbund des Systems (%1)</translation>
    </message>
    <message>
        <source>%1 answered and holds the password</source>
        <translation>%1 hat geantwortet und enthält das Passwort</translation>
    </message>
    <message>
        <source>%1 answered and holds no password</source>
        <translation>%1 hat geantwortet und enthält kein Passwort</translation>
    </message>
    <message>
        <source>%1 gave no answer: %2</source>
        <translation>%1 hat nicht geantwortet: %2</translation>
    </message>
    <message>
        <source>Manifest signatures not checked: no key pinned</source>
        <translation>Manifest-Signaturen werden nicht geprüft: kein Schlüssel festgelegt</translation>
    </message>
    <message>
        <source>Manifest signatures required: no usable key pinned, every manifest is refused</source>
        <translation>Manifest-Signaturen erforderlich: kein brauchbarer Schlüssel festgelegt, jedes Manifest wird abgelehnt</translation>
    </message>
    <message>
        <source>Manifest signatures required: %1 pinned key: %2</source>
        <translation>Manifest-Signaturen erforderlich: %1 festgelegter Schlüssel: %2</translation>
    </message>
    <message>
        <source>Manifest signatures required: %1 pinned keys: %2</source>
        <translation>Manifest-Signaturen erforderlich: %1 festgelegte Schlüssel: %2</translation>
    </message>
    <message>
        <source>%1 = %2  (from %3)</source>
        <translation>%1 = %2  (Herkunft: %3)</translation>
    </message>
    <message>
        <source>the connection to %1 timed out. Check the network connection.</source>
        <translation>die Verbindung zu %1 hat das Zeitlimit überschritten. Prüfen Sie die Netzwerkverbindung.</translation>
    </message>
    <message>
        <source>the connection through the proxy %1 timed out. Check the network connection.</source>
        <translation>die Verbindung über den Proxy %1 hat das Zeitlimit überschritten. Prüfen Sie die Netzwerkverbindung.</translation>
    </message>
    <message>
        <source>no data from the service for 30 s</source>
        <translation>seit 30 s keine Daten vom Dienst</translation>
    </message>
    <message>
        <source>firmware larger than the dongle</source>
        <translation>Firmware größer als der Dongle</translation>
    </message>
    <message>
        <source>the list of cars is larger than 16 MiB</source>
        <translation>die Fahrzeugliste ist größer als 16 MiB</translation>
    </message>
    <message>
        <source>the manifest is larger than 16 MiB</source>
        <translation>das Manifest ist größer als 16 MiB</translation>
    </message>
    <message>
        <source>the download was cancelled</source>
        <translation>der Download wurde abgebrochen</translation>
    </message>
    <message>
        <source>the download was too slow</source>
        <translation>der Download war zu langsam</translation>
    </message>
    <message>
        <source>the proxy&apos;s name %1 was not found. Check %2.</source>
        <translation>der Name des Proxys %1 wurde nicht gefunden. Prüfen Sie %2.</translation>
    </message>
    <message>
        <source>the proxy %1 refused its login. Check the login in %2.</source>
        <translation>der Proxy %1 hat die Anmeldung abgelehnt. Prüfen Sie die Anmeldung: %2.</translation>
    </message>
    <message>
        <source>the proxy %1 requires a login. Add it to %2.</source>
        <translation>der Proxy %1 verlangt eine Anmeldung. Tragen Sie sie ein: %2.</translation>
    </message>
    <message>
        <source>the proxy %1 refused the connection. Check %2.</source>
        <translation>der Proxy %1 hat die Verbindung abgelehnt. Prüfen Sie %2.</translation>
    </message>
    <message>
        <source>the system&apos;s proxy settings</source>
        <translation>die Proxy-Einstellungen des Systems</translation>
    </message>
    <message>
        <source>the proxy setting (https_proxy)</source>
        <translation>die Proxy-Einstellung (https_proxy)</translation>
    </message>
    <message>
        <source>the service&apos;s name %1 was not found. Check the network connection and the service address.</source>
        <translation>der Name des Dienstes %1 wurde nicht gefunden. Prüfen Sie die Netzwerkverbindung und die Adresse des Dienstes.</translation>
    </message>
    <message>
        <source>the service at %1 refused the connection. Check the service address.</source>
        <translation>der Dienst unter %1 hat die Verbindung abgelehnt. Prüfen Sie die Adresse des Dienstes.</translation>
    </message>
    <message>
        <source>the certificate of %1 %2</source>
        <translation>das Zertifikat von %1 %2</translation>
    </message>
    <message>
        <source>has been revoked</source>
        <translation>wurde widerrufen</translation>
    </message>
    <message>
        <source>has expired</source>
        <translation>ist abgelaufen</translation>
    </message>
    <message>
        <source>is not yet valid</source>
        <translation>ist noch nicht gültig</translation>
    </message>
    <message>
        <source>is self-signed</source>
        <translation>ist selbst signiert</translation>
    </message>
    <message>
        <source>is issued by an unknown certificate authority</source>
        <translation>stammt von einer unbekannten Zertifizierungsstelle</translation>
    </message>
    <message>
        <source>is for another host name</source>
        <translation>gilt für einen anderen Hostnamen</translation>
    </message>
    <message>
        <source>is not trusted</source>
        <translation>ist nicht vertrauenswürdig</translation>
    </message>
    <message>
        <source>the TLS handshake with %1 failed</source>
        <translation>der TLS-Handshake mit %1 ist fehlgeschlagen</translation>
    </message>
    <message>
        <source>the login was refused. Check your password (brvflashmate-cli login).</source>
        <translation>die Anmeldung wurde abgelehnt. Prüfen Sie Ihr Passwort (brvflashmate-cli login).</translation>
    </message>
    <message>
        <source>the service cannot be reached (%1)</source>
        <translation>der Dienst ist nicht erreichbar (%1)</translation>
    </message>
    <message>
        <source>the service answered with HTTP status %1</source>
        <translation>der Dienst antwortete mit dem HTTP-Status %1</translation>
    </message>
    <message>
        <source>the service answered with an error (%1)</source>
        <translation>der Dienst antwortete mit einem Fehler (%1)</translation>
    </message>
    <message>
        <source>the address from %1 is not valid. Check UpdateService/baseUrl.</source>
        <translation>die Adresse (%1) ist ungültig. Prüfen Sie UpdateService/baseUrl.</translation>
    </message>
    <message>
        <source>the address from %1 must use https. Check UpdateService/baseUrl.</source>
        <translation>die Adresse (%1) muss https verwenden. Prüfen Sie UpdateService/baseUrl.</translation>
    </message>
    <message>
        <source>the settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Install %1 on the dongle with serial number %2?</source>
        <translation>%1 auf dem Dongle mit der Seriennummer %2 installieren?</translation>
    </message>
    <message>
        <source>Write %1 back onto %2?</source>
        <translation>%1 wieder auf %2 schreiben?</translation>
    </message>
    <message>
        <source>the dongle with serial number %1</source>
        <translation>den Dongle mit der Seriennummer %1</translation>
    </message>
    <message>
        <source>the dongle</source>
        <translation>den Dongle</translation>
    </message>
    <message>
        <source>manifest signature check failed: %1</source>
        <translation>Prüfung der Manifest-Signatur fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>the system-wide settings file %1 cannot be read: %2</source>
        <translation>die systemweite Einstellungsdatei %1 ist nicht lesbar: %2</translation>
    </message>
    <message>
        <source>the store of accepted serials %1 cannot be read: %2</source>
        <translation>der Speicher der angenommenen Seriennummern %1 ist nicht lesbar: %2</translation>
    </message>
    <message>
        <source>no signature</source>
        <translation>keine Signatur</translation>
    </message>
    <message>
        <source>not a minisign signature</source>
        <translation>keine minisign-Signatur</translation>
    </message>
    <message>
        <source>legacy signature format</source>
        <translation>veraltetes Signaturformat</translation>
    </message>
    <message>
        <source>unknown key %1</source>
        <translation>unbekannter Schlüssel %1</translation>
    </message>
    <message>
        <source>bad signature</source>
        <translation>ungültige Signatur</translation>
    </message>
    <message>
        <source>bad trusted comment signature</source>
        <translation>ungültige Signatur des vertrauenswürdigen Kommentars</translation>
    </message>
    <message>
        <source>no serial or expiry in the trusted comment</source>
        <translation>keine Seriennummer oder kein Ablaufdatum im vertrauenswürdigen Kommentar</translation>
    </message>
    <message>
        <source>expired on %1</source>
        <translation>abgelaufen am %1</translation>
    </message>
    <message>
        <source>serial %1 is below the minimum %2 of the system-wide settings</source>
        <translation>Seriennummer %1 liegt unter dem Minimum %2 der systemweiten Einstellungen</translation>
    </message>
    <message>
        <source>serial %1 is older than %2 already accepted</source>
        <translation>Seriennummer %1 ist älter als die bereits angenommene %2</translation>
    </message>
    <message>
        <source>serial %1 reused for other contents</source>
        <translation>Seriennummer %1 für andere Inhalte wiederverwendet</translation>
    </message>
    <message>
        <source>Manifest signatures required: %1; every manifest is refused</source>
        <translation>Manifest-Signaturen erforderlich: %1; jedes Manifest wird abgelehnt</translation>
    </message>
    <message>
        <source>it is damaged</source>
        <translation>beschädigt</translation>
    </message>
    <message>
        <source>it is empty</source>
        <translation>leer</translation>
    </message>
    <message>
        <source>it is not in the settings file format</source>
        <translation>nicht im Format einer Einstellungsdatei</translation>
    </message>
    <message>
        <source>Restore cancelled. Nothing was written.</source>
        <translation>Wiederherstellen abgebrochen. Es wurde nichts geschrieben.</translation>
    </message>
    <message>
        <source>The data file holds %1 of the header&apos;s %2 bytes: possibly torn; see restore</source>
        <translation>Die Datendatei enthält %1 der %2 Bytes des Kopfes: möglicherweise abgerissen; siehe restore</translation>
    </message>
    <message>
        <source>the service&apos;s manifest is not a manifest (%1)</source>
        <translation>das Manifest des Dienstes ist kein Manifest (%1)</translation>
    </message>
    <message>
        <source>HTTP status %1</source>
        <translation>HTTP-Status %1</translation>
    </message>
    <message>
        <source>empty firmware file</source>
        <translation>leere Firmware-Datei</translation>
    </message>
    <message>
        <source>invalid sha256 in the manifest</source>
        <translation>ungültige sha256 im Manifest</translation>
    </message>
    <message>
        <source>sha256 mismatch</source>
        <translation>sha256 stimmt nicht überein</translation>
    </message>
    <message>
        <source>size mismatch: %1 bytes, the manifest says %2</source>
        <translation>Größe stimmt nicht: %1 Bytes, laut Manifest %2</translation>
    </message>
    <message>
        <source>insecure firmware address without sha256</source>
        <translation>unsichere Firmware-Adresse ohne sha256</translation>
    </message>
    <message>
        <source>the manifest entry&apos;s url names no file: %1</source>
        <translation>die url des Manifest-Eintrags nennt keine Datei: %1</translation>
    </message>
    <message>
        <source>too slow: %1 of %2 bytes in %3 s</source>
        <translation>zu langsam: %1 von %2 Bytes in %3 s</translation>
    </message>
    <message>
        <source>the connection to %1 timed out</source>
        <translation>die Verbindung zu %1 hat das Zeitlimit überschritten</translation>
    </message>
    <message>
        <source>the connection through the proxy %1 timed out</source>
        <translation>die Verbindung über den Proxy %1 hat das Zeitlimit überschritten</translation>
    </message>
    <message>
        <source>the proxy&apos;s name %1 was not found (HTTP proxy %2)</source>
        <translation>der Name des Proxys %1 wurde nicht gefunden (HTTP-Proxy %2)</translation>
    </message>
    <message>
        <source>the proxy %1 refused its login (%2)</source>
        <translation>der Proxy %1 hat die Anmeldung abgelehnt (%2)</translation>
    </message>
    <message>
        <source>the proxy %1 requires a login (%2)</source>
        <translation>der Proxy %1 verlangt eine Anmeldung (%2)</translation>
    </message>
    <message>
        <source>the proxy %1 refused the connection (%2)</source>
        <translation>der Proxy %1 hat die Verbindung abgelehnt (%2)</translation>
    </message>
    <message>
        <source>the service&apos;s name %1 was not found (%2)</source>
        <translation>der Name des Dienstes %1 wurde nicht gefunden (%2)</translation>
    </message>
    <message>
        <source>the service at %1 refused the connection (%2)</source>
        <translation>der Dienst unter %1 hat die Verbindung abgelehnt (%2)</translation>
    </message>
    <message>
        <source>the TLS handshake with %1 failed (%2)</source>
        <translation>der TLS-Handshake mit %1 ist fehlgeschlagen (%2)</translation>
    </message>
    <message>
        <source>the service refused the login (%1)</source>
        <translation>der Dienst hat die Anmeldung abgelehnt (%1)</translation>
    </message>
    <message>
        <source>the service answered with HTTP status %1 (%2)</source>
        <translation>der Dienst antwortete mit dem HTTP-Status %1 (%2)</translation>
    </message>
    <message>
        <source>the certificate of %1 %2 (%3)</source>
        <translation>das Zertifikat von %1 %2 (%3)</translation>
    </message>
    <message>
        <source>The copy %1 cannot be read (%2). %3</source>
        <translation>Die Kopie %1 kann nicht gelesen werden (%2). %3</translation>
    </message>
    <message>
        <source>The copy %1 is not a dongle data file (%2). %3</source>
        <translation>Die Kopie %1 ist keine Datendatei eines Dongles (%2). %3</translation>
    </message>
    <message>
        <source>The copy %1 names no serial number. %2</source>
        <translation>Die Kopie %1 nennt keine Seriennummer. %2</translation>
    </message>
    <message>
        <source>The copy %1 is of the dongle with serial number %2, not %3. %4</source>
        <translation>Die Kopie %1 gehört zum Dongle mit der Seriennummer %2, nicht %3. %4</translation>
    </message>
    <message>
        <source>The copy %1 is torn: a longer copy of serial number %2 kept in %3 starts with it. %4</source>
        <translation>Die Kopie %1 ist abgerissen: eine längere in %3 aufbewahrte Kopie der Seriennummer %2 beginnt mit ihr. %4</translation>
    </message>
    <message>
        <source>Dongle with serial number %1 cannot be locked for the restore (%2). %3</source>
        <translation>Der Dongle mit der Seriennummer %1 kann für das Wiederherstellen nicht reserviert werden (%2). %3</translation>
    </message>
    <message>
        <source>The dongle volume %1 cannot be opened (%2). %3</source>
        <translation>Das Dongle-Laufwerk %1 kann nicht geöffnet werden (%2). %3</translation>
    </message>
    <message>
        <source>The dongle volume %1 cannot be read (%2). %3</source>
        <translation>Das Dongle-Laufwerk %1 kann nicht gelesen werden (%2). %3</translation>
    </message>
    <message>
        <source>The data file on the dongle volume %1 cannot be read (%2). %3</source>
        <translation>Die Datendatei auf dem Dongle-Laufwerk %1 kann nicht gelesen werden (%2). %3</translation>
    </message>
    <message>
        <source>The dongle volume %1 holds a data file that is no dongle&apos;s, not of serial number %2. %3</source>
        <translation>Das Dongle-Laufwerk %1 enthält eine Datendatei, die zu keinem Dongle gehört, nicht zur Seriennummer %2. %3</translation>
    </message>
    <message>
        <source>The dongle volume %1 holds the data file of another dongle (serial number %2, not %3). %4</source>
        <translation>Das Dongle-Laufwerk %1 enthält die Datendatei eines anderen Dongles (Seriennummer %2, nicht %3). %4</translation>
    </message>
    <message>
        <source>The dongle volume %1 holds the data file of another dongle (article %2, not %3). %4</source>
        <translation>Das Dongle-Laufwerk %1 enthält die Datendatei eines anderen Dongles (Artikel %2, nicht %3). %4</translation>
    </message>
    <message>
        <source>The dongle on the volume %1 cannot be identified from its data file (%2 bytes). %3</source>
        <translation>Der Dongle auf dem Laufwerk %1 ist an seiner Datendatei nicht zu erkennen (%2 Bytes). %3</translation>
    </message>
    <message>
        <source>The dongle on the volume %1 cannot be identified from its data file (%2 bytes).</source>
        <translation>Der Dongle auf dem Laufwerk %1 ist an seiner Datendatei nicht zu erkennen (%2 Bytes).</translation>
    </message>
    <message>
        <source>line %1: no root element</source>
        <translation>Zeile %1: kein Wurzelelement</translation>
    </message>
    <message>
        <source>line %1: %2</source>
        <translation>Zeile %1: %2</translation>
    </message>
    <message>
        <source>an update folder needs pinned manifest keys</source>
        <translation>ein Update-Ordner erfordert hinterlegte Manifest-Schlüssel</translation>
    </message>
    <message>
        <source>no copy to parse: %1</source>
        <translation>keine Kopie zum Lesen: %1</translation>
    </message>
    <message>
        <source>access denied</source>
        <translation>Zugriff verweigert</translation>
    </message>
    <message>
        <source>no entry for article %1 in the manifest</source>
        <translation>kein Eintrag für Artikel %1 im Manifest</translation>
    </message>
    <message>
        <source>Unreadable settings file: %1: %2</source>
        <translation>Nicht lesbare Einstellungsdatei: %1: %2</translation>
    </message>
    <message>
        <source>cannot read %1: %2</source>
        <translation>%1 kann nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>%1 is a symbolic link</source>
        <translation>%1 ist ein symbolischer Link</translation>
    </message>
    <message>
        <source>%1 is not a regular file</source>
        <translation>%1 ist keine reguläre Datei</translation>
    </message>
    <message>
        <source>%1 leads outside %2</source>
        <translation>%1 führt aus %2 hinaus</translation>
    </message>
    <message>
        <source>%1 is larger than %2 bytes</source>
        <translation>%1 ist größer als %2 Bytes</translation>
    </message>
    <message>
        <source>Stored the password in %1 and the user name in %2.</source>
        <translation>Passwort gespeichert in: %1; Benutzername gespeichert in: %2.</translation>
    </message>
    <message>
        <source>Removed the password that %1 held.</source>
        <translation>Das Passwort in %1 wurde entfernt.</translation>
    </message>
    <message>
        <source>No system keyring can be reached (%1). Stored the user name and the password in %2, readable by you only.</source>
        <translation>Kein Schlüsselbund des Systems erreichbar (%1). Benutzername und Passwort wurden in %2 gespeichert, nur für Sie lesbar.</translation>
    </message>
    <message>
        <source>No system keyring can be reached (%1); where one runs, log out there as well.</source>
        <translation>Kein Schlüsselbund des Systems erreichbar (%1); wo einer läuft, melden Sie sich auch dort ab.</translation>
    </message>
    <message>
        <source>%1 held no password.</source>
        <translation>Kein Passwort gespeichert in: %1.</translation>
    </message>
    <message>
        <source>Removed the password from %1.</source>
        <translation>Passwort entfernt aus: %1.</translation>
    </message>
    <message>
        <source>Removed the user name and the password from %1.</source>
        <translation>Benutzername und Passwort wurden aus %1 entfernt.</translation>
    </message>
    <message>
        <source>%1 still holds a password; ask its owner to remove it.</source>
        <translation>%1 enthält noch ein Passwort; bitten Sie den Eigentümer, es zu entfernen.</translation>
    </message>
    <message>
        <source>the system keyring is not used</source>
        <translation>der Schlüsselbund des Systems wird nicht verwendet</translation>
    </message>
    <message>
        <source>no D-Bus session bus</source>
        <translation>kein D-Bus-Sitzungsbus</translation>
    </message>
    <message>
        <source>no D-Bus session bus (%1)</source>
        <translation>kein D-Bus-Sitzungsbus (%1)</translation>
    </message>
    <message>
        <source>no Secret Service (%1) on the D-Bus session bus</source>
        <translation>kein Secret Service (%1) auf dem D-Bus-Sitzungsbus</translation>
    </message>
    <message>
        <source>no folder for the copies</source>
        <translation>kein Ordner für die Kopien</translation>
    </message>
    <message>
        <source>cannot create the copy (%1)</source>
        <translation>die Kopie kann nicht angelegt werden (%1)</translation>
    </message>
    <message>
        <source>cannot write the copy (%1)</source>
        <translation>die Kopie kann nicht geschrieben werden (%1)</translation>
    </message>
    <message>
        <source>cannot sync the copy (%1)</source>
        <translation>die Kopie kann nicht synchronisiert werden (%1)</translation>
    </message>
    <message>
        <source>cannot close the copy (%1)</source>
        <translation>die Kopie kann nicht geschlossen werden (%1)</translation>
    </message>
    <message>
        <source>cannot name the copy (%1)</source>
        <translation>die Kopie kann nicht benannt werden (%1)</translation>
    </message>
    <message>
        <source>cannot open the folder for the copy (%1)</source>
        <translation>der Ordner für die Kopie kann nicht geöffnet werden (%1)</translation>
    </message>
    <message>
        <source>cannot sync the folder of the copy (%1)</source>
        <translation>der Ordner der Kopie kann nicht synchronisiert werden (%1)</translation>
    </message>
    <message>
        <source>it is shorter than the header of a data file (%1 bytes)</source>
        <translation>sie ist kürzer als der Kopf einer Datendatei (%1 Bytes)</translation>
    </message>
    <message>
        <source>it is not a dongle data file</source>
        <translation>sie ist keine Datendatei eines Dongles</translation>
    </message>
    <message>
        <source>larger than the dongle, %1 bytes</source>
        <translation>größer als der Dongle, %1 Bytes</translation>
    </message>
    <message>
        <source>only %1 of %2 bytes written</source>
        <translation>nur %1 von %2 Bytes geschrieben</translation>
    </message>
    <message>
        <source>the dongle volume is no longer mounted</source>
        <translation>das Dongle-Laufwerk ist nicht mehr eingehängt</translation>
    </message>
    <message>
        <source>the dongle volume was not opened</source>
        <translation>das Dongle-Laufwerk wurde nicht geöffnet</translation>
    </message>
    <message>
        <source>not a file in the dongle&apos;s root folder: %1</source>
        <translation>keine Datei im Wurzelordner des Dongles: %1</translation>
    </message>
    <message>
        <source>%1 exists already</source>
        <translation>%1 ist bereits vorhanden</translation>
    </message>
    <message>
        <source>no folder for the update history</source>
        <translation>kein Ordner für den Update-Verlauf</translation>
    </message>
    <message>
        <source>the SQLite driver of Qt is not installed</source>
        <translation>der SQLite-Treiber von Qt ist nicht installiert</translation>
    </message>
    <message>
        <source>cannot open the update history %1 (%2)</source>
        <translation>der Update-Verlauf %1 kann nicht geöffnet werden (%2)</translation>
    </message>
    <message>
        <source>cannot put the update history %1 in WAL mode (%2)</source>
        <translation>der Update-Verlauf %1 kann nicht in den WAL-Modus gesetzt werden (%2)</translation>
    </message>
    <message>
        <source>cannot set up the update history %1 (%2)</source>
        <translation>der Update-Verlauf %1 kann nicht eingerichtet werden (%2)</translation>
    </message>
    <message>
        <source>cannot read the schema version of %1</source>
        <translation>die Schema-Version von %1 kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>cannot update the schema of %1 to version %2 (%3)</source>
        <translation>das Schema von %1 kann nicht auf Version %2 gebracht werden (%3)</translation>
    </message>
    <message>
        <source>cannot update the schema of %1 (%2)</source>
        <translation>das Schema von %1 kann nicht aktualisiert werden (%2)</translation>
    </message>
    <message>
        <source>the update history %1 has schema version %2, newer than this program&apos;s %3</source>
        <translation>der Update-Verlauf %1 hat die Schema-Version %2, neuer als die %3 dieses Programms</translation>
    </message>
    <message>
        <source>Dongle with serial number %1 cannot be updated: %2. Nothing was written.</source>
        <translation>Der Dongle mit der Seriennummer %1 kann nicht aktualisiert werden: %2. Es wurde nichts geschrieben.</translation>
    </message>
    <message>
        <source>the volume labelled %1 at %2 is not ready</source>
        <translation>das Laufwerk mit der Bezeichnung %1 unter %2 ist nicht bereit</translation>
    </message>
    <message>
        <source>the volume labelled %1 at %2 has %3 bytes, a dongle&apos;s has %4</source>
        <translation>das Laufwerk mit der Bezeichnung %1 unter %2 hat %3 Bytes, das eines Dongles %4</translation>
    </message>
    <message>
        <source>the dongle&apos;s volume at %1 is mounted read-only</source>
        <translation>das Laufwerk des Dongles unter %1 ist schreibgeschützt eingehängt</translation>
    </message>
    <message>
        <source>the dongle&apos;s volume at %1 reports %2 bytes free; a dongle in update mode reports its volume full</source>
        <translation>das Laufwerk des Dongles unter %1 meldet %2 Bytes frei; ein Dongle im Update-Modus meldet sein Laufwerk voll</translation>
    </message>
    <message>
        <source>An update would not take this dongle.</source>
        <translation>Ein Update würde diesen Dongle nicht annehmen.</translation>
    </message>
    <message>
        <source>the manifest&apos;s SHA-256 cannot be computed</source>
        <translation>die SHA-256-Prüfsumme des Manifests kann nicht berechnet werden</translation>
    </message>
    <message>
        <source>Stored the history server&apos;s password in %1.</source>
        <translation>Das Passwort des Verlaufsservers wurde in %1 gespeichert.</translation>
    </message>
    <message>
        <source>No system keyring can be reached (%1). Nothing was stored. Start a keyring service (for example gnome-keyring).</source>
        <translation>Kein Schlüsselbund des Systems erreichbar (%1). Nichts wurde gespeichert. Starten Sie einen Schlüsselbunddienst (zum Beispiel gnome-keyring).</translation>
    </message>
    <message>
        <source>no history server is configured (History/server)</source>
        <translation>kein Verlaufsserver eingestellt (History/server)</translation>
    </message>
    <message>
        <source>The history server %1 is set up (schema version %2).</source>
        <translation>Der Verlaufsserver %1 ist eingerichtet (Schemaversion %2).</translation>
    </message>
    <message>
        <source>Another sender is sending the rows.</source>
        <translation>Ein anderer Sender sendet die Zeilen.</translation>
    </message>
    <message>
        <source>%1 row(s) sent to the history server.</source>
        <translation>%1 Zeile(n) an den Verlaufsserver gesendet.</translation>
    </message>
    <message>
        <source>The rows were not sent to the history server: %1.</source>
        <translation>Die Zeilen wurden nicht an den Verlaufsserver gesendet: %1.</translation>
    </message>
    <message>
        <source>History server %1: every row sent.</source>
        <translation>Verlaufsserver %1: jede Zeile gesendet.</translation>
    </message>
    <message>
        <source>History server %1: nothing recorded yet.</source>
        <translation>Verlaufsserver %1: noch nichts aufgezeichnet.</translation>
    </message>
    <message>
        <source>History server %1: %2 row(s) waiting to be sent. The last send failed at %3: %4.</source>
        <translation>Verlaufsserver %1: %2 Zeile(n) warten auf das Senden. Das letzte Senden schlug am %3 fehl: %4.</translation>
    </message>
    <message>
        <source>History server %1: %2 row(s) waiting to be sent.</source>
        <translation>Verlaufsserver %1: %2 Zeile(n) warten auf das Senden.</translation>
    </message>
    <message>
        <source>History server %1: the rows waiting cannot be counted (%2).</source>
        <translation>Verlaufsserver %1: die wartenden Zeilen können nicht gezählt werden (%2).</translation>
    </message>
    <message>
        <source>The history server %1 is not used: %2.</source>
        <translation>Der Verlaufsserver %1 wird nicht benutzt: %2.</translation>
    </message>
    <message>
        <source>The history server is not used: the settings file %1 cannot be read (%2).</source>
        <translation>Der Verlaufsserver wird nicht benutzt: die Einstellungsdatei %1 kann nicht gelesen werden (%2).</translation>
    </message>
    <message>
        <source>cannot reach the history server %1 (%2)</source>
        <translation>der Verlaufsserver %1 ist nicht erreichbar (%2)</translation>
    </message>
    <message>
        <source>the history server refused the rows (%1)</source>
        <translation>der Verlaufsserver hat die Zeilen abgelehnt (%1)</translation>
    </message>
    <message>
        <source>the history server %1 has no Flashmate schema; an administrator sets it up with brvflashmate-cli history --server-setup</source>
        <translation>der Verlaufsserver %1 hat kein Flashmate-Schema; ein Administrator richtet es mit brvflashmate-cli history --server-setup ein</translation>
    </message>
    <message>
        <source>the history server %1 has schema version %2, newer than this program&apos;s %3; update Flashmate</source>
        <translation>der Verlaufsserver %1 hat die Schemaversion %2, neuer als die %3 dieses Programms; aktualisieren Sie Flashmate</translation>
    </message>
    <message>
        <source>the history server&apos;s schema was not set up (%1)</source>
        <translation>das Schema des Verlaufsservers wurde nicht eingerichtet (%1)</translation>
    </message>
    <message>
        <source>this machine&apos;s id cannot be read (%1)</source>
        <translation>die Kennung dieses Rechners kann nicht gelesen werden (%1)</translation>
    </message>
</context>
<context>
    <name>UpdateProgressBar</name>
    <message>
        <source>Update progress</source>
        <translation>Update-Fortschritt</translation>
    </message>
    <message>
        <source>Downloading the firmware</source>
        <translation>Firmware wird heruntergeladen</translation>
    </message>
    <message>
        <source>%p% downloaded</source>
        <translation>%p % heruntergeladen</translation>
    </message>
    <message>
        <source>Downloading the firmware: %1 of %2 bytes</source>
        <translation>Firmware wird heruntergeladen: %1 von %2 Bytes</translation>
    </message>
    <message>
        <source>Waiting for the dongle</source>
        <translation>Warte auf den Dongle</translation>
    </message>
    <message>
        <source>Writing the dongle: step %v of %m</source>
        <translation>Dongle wird beschrieben: Schritt %v von %m</translation>
    </message>
    <message>
        <source>Writing the dongle: step %1 of %2</source>
        <translation>Dongle wird beschrieben: Schritt %1 von %2</translation>
    </message>
    <message>
        <source>Waiting for the dongle to restart</source>
        <translation>Warte auf den Neustart des Dongles</translation>
    </message>
</context>
</TS>
