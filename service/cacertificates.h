#pragma once

#include <QList>
#include <QSslCertificate>

namespace CaCertificates {

// The process's default CA certificates and the system's, followed by those of `extra` that are
// not among them. Once a
// request carries a list of its own, Qt stops loading the system's roots on demand, so an
// extra CA file must only ever add to them. Reads the system's certificate store: slow enough
// to keep off the window's thread.
QList<QSslCertificate> withSystemRoots(const QList<QSslCertificate> &extra);

} // namespace CaCertificates
