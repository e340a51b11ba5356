/*
 * Joins the default, system and extra certificates into one list without duplicates, keeping the
 * order in which each was first met.
 */
#include "cacertificates.h"

#include <QSet>
#include <QSslConfiguration>

QList<QSslCertificate> CaCertificates::withSystemRoots(const QList<QSslCertificate> &extra)
{
    // What the process trusts by default (its own additions included), then the system's.
    QList<QSslCertificate> trusted;
    // The set only answers whether a certificate was seen; a QSet has no order, so the list
    // carries the result.
    QSet<QSslCertificate> listed;
    for (const QList<QSslCertificate> &source :
         {QSslConfiguration::defaultConfiguration().caCertificates(),
          QSslConfiguration::systemCaCertificates(), extra}) {
        for (const QSslCertificate &certificate : source) {
            if (!listed.contains(certificate)) {
                listed.insert(certificate);
                trusted.append(certificate);
            }
        }
    }
    return trusted;
}
