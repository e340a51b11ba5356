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

} // namespace Terminal
