#pragma once

#include <QString>

// The little the companion needs to know of its terminal.
namespace Terminal {

bool inputIsTerminal();
bool outputIsTerminal();
// Reads one line from standard input; on a terminal without echoing what is typed.
QString readSecretLine();
// Reads one line from standard input.
QString readLine();
// Reads one line from standard input, unless `wake` (a descriptor, -1 for none) becomes
// readable first: then returns at once with *woken set, and whatever was typed is left.
QString readLineUnless(int wake, bool *woken);
// text with every control character (C0, DEL and C1) shown as \xHH: texts from a data file or
// the manifest must not clear the screen, retitle the window or move the cursor.
QString printable(const QString &text);

} // namespace Terminal
