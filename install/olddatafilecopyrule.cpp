/*
 * Decides whether a found data file deserves a copy.
 */
#include "olddatafilecopyrule.h"

bool OldDataFileCopyRule::keepsCopyOf(const QByteArray &found, const QByteArray &image,
                                      bool retry)
{
    // An empty file counts as a piece of any non-empty image.
    const bool pieceOfAnImage =
        retry || (found.size() < image.size() && image.startsWith(found));
    return !pieceOfAnImage;
}
