#include "translations.h"

#include "qtcompat.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

// The resource lives in the static library: without this call the linker drops it.
static void initTranslationResource()
{
    Q_INIT_RESOURCE(flashmate_translations);
}

namespace {

const QString resourceFolder = QStringLiteral(":/translations");

} // namespace

bool Translations::install(QCoreApplication &application)
{
    initTranslationResource();
    const QLocale locale;
    // QTranslator would also follow LANGUAGE, which the C locale must ignore.
    if (locale.language() != QLocale::German)
        return false;
    // Parented to the application: the translators live as long as it does.
    auto *qtTexts = new QTranslator(&application);
    if (qtTexts->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                      QtCompat::qtTranslationsPath()))
        QCoreApplication::installTranslator(qtTexts);
    auto *toolTexts = new QTranslator(&application);
    if (!toolTexts->load(locale, QStringLiteral("flashmate"), QStringLiteral("_"),
                         resourceFolder))
        return false;
    return QCoreApplication::installTranslator(toolTexts);
}
