#pragma once

#include <QStandardPaths>
#include <QString>

// The folders the window and the companion share: the window's own, whichever program asks.
// The companion's application name would give it folders of its own, and neither program
// would find what the other kept.
namespace SharedFolders {

// <location>/<organisation>/brvFlashmate, for a generic location such as GenericDataLocation
// or GenericCacheLocation; empty when the platform names no such place.
QString windowFolder(QStandardPaths::StandardLocation genericLocation);

// Creates path as needed and makes it the owner's alone (0700). False with the reason in
// *error otherwise.
bool makePrivate(const QString &path, QString *error);

} // namespace SharedFolders
