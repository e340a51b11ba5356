#pragma once

#include <QByteArray>

// Which data file found on the dongle, just before the image replaces it, is the dongle's own
// old data file and so is kept as a copy. A piece of an image is not: on a retry the file left
// there is what the failed write tore (the old one was kept by the attempt that read it), and a
// torn start of this very image, left by an earlier run, is replaced by the image.
class OldDataFileCopyRule
{
public:
    static bool keepsCopyOf(const QByteArray &found, const QByteArray &image, bool retry);
};
