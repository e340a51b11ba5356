// flashmate-drawicon: draws the dongle pictogram used as the application's embedded image and
// as its Windows icon. Every size is painted from vector geometry, not scaled from a bitmap,
// and small sizes drop details that would only turn into mush.
//
// The output depends on nothing but this code and Qt's raster engine (no fonts, no system
// theme, fixed pixel density), so running the tool again writes identical files.

#include <QColor>
#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>
#include <QTextStream>

#include <algorithm>
#include <cmath>

namespace {

// The geometry below is laid out on a 128-unit square canvas.
constexpr double kDesignSize = 128.0;

// 96 dpi; set explicitly so that the pHYs chunk doesn't depend on the screen of the machine.
constexpr int kDotsPerMeter = 3780;

constexpr int kDongleSize = 128;
constexpr int kIconSizes[] = {256, 128, 64, 48, 32, 16};

const QColor kBodyOutline(0x14, 0x2d, 0x52);
const QColor kBodySide(0x1f, 0x47, 0x80);
const QColor kBodyFace(0x2e, 0x6c, 0xc4);
const QColor kBodySheen(0x3c, 0x7d, 0xd6);
const QColor kCarColor(0xf4, 0xf7, 0xfb);
const QColor kNeckOutline(0x22, 0x2b, 0x31);
const QColor kNeckFill(0x5f, 0x6d, 0x77);
const QColor kPlugOutline(0x6f, 0x7f, 0x8c);
const QColor kPlugFill(0xd3, 0xdb, 0xe1);
const QColor kPlugShade(0xb7, 0xc2, 0xca);
const QColor kPlugHole(0x3b, 0x46, 0x50);
const QColor kLedRing(0x1e, 0x6b, 0x2c);
const QColor kLedFill(0x5c, 0xe0, 0x6e);
const QColor kLedSpot(0xd9, 0xff, 0xdd);

class Canvas
{
public:
    Canvas(QPainter &painter, int size)
        : m_painter(painter), m_scale(size / kDesignSize)
    {
    }

    // Rectangle edges snap to whole pixels so that the straight edges of the body and plug stay
    // crisp at every size; only curves are left to antialiasing.
    QRectF rect(double x0, double y0, double x1, double y1) const
    {
        return QRectF(QPointF(snap(x0), snap(y0)), QPointF(snap(x1), snap(y1)));
    }

    // Inset in whole pixels, at least one, so that outlines never vanish at small sizes.
    double border(double units) const { return std::max(1.0, std::round(units * m_scale)); }

    double len(double units) const { return units * m_scale; }

    QPointF pt(double x, double y) const { return QPointF(x * m_scale, y * m_scale); }

    void roundRect(const QRectF &r, double radiusUnits, const QColor &color)
    {
        const double radius = std::min(len(radiusUnits), std::min(r.width(), r.height()) / 2);
        m_painter.setPen(Qt::NoPen);
        m_painter.setBrush(color);
        m_painter.drawRoundedRect(r, radius, radius);
    }

    void circle(double cx, double cy, double radiusUnits, const QColor &color)
    {
        m_painter.setPen(Qt::NoPen);
        m_painter.setBrush(color);
        m_painter.drawEllipse(pt(cx, cy), len(radiusUnits), len(radiusUnits));
    }

    QPainter &painter() { return m_painter; }

private:
    double snap(double units) const { return std::round(units * m_scale); }

    QPainter &m_painter;
    double m_scale;
};

QRectF inset(const QRectF &r, double left, double top, double right, double bottom)
{
    return r.adjusted(left, top, -right, -bottom);
}

// A small side-view car on the body says what kind of dongle this is.
void drawCar(Canvas &c)
{
    QPainterPath car;
    car.setFillRule(Qt::WindingFill);
    car.addRoundedRect(QRectF(c.pt(19, 60), c.pt(71, 77)), c.len(6), c.len(6));
    QPolygonF cabin;
    cabin << c.pt(26, 62) << c.pt(33, 46) << c.pt(55, 46) << c.pt(64, 62);
    QPainterPath cabinPath;
    cabinPath.addPolygon(cabin);
    cabinPath.closeSubpath();
    car = car.united(cabinPath);

    QPainterPath windows;
    QPolygonF front;
    front << c.pt(34, 59) << c.pt(37.5, 50.5) << c.pt(43.5, 50.5) << c.pt(43.5, 59);
    QPolygonF rear;
    rear << c.pt(47.5, 59) << c.pt(47.5, 50.5) << c.pt(53, 50.5) << c.pt(58.5, 59);
    windows.addPolygon(front);
    windows.closeSubpath();
    windows.addPolygon(rear);
    windows.closeSubpath();

    // The wheel arches are cut out of the car with a gap of face colour around each wheel.
    QPainterPath arches;
    arches.addEllipse(c.pt(32, 77), c.len(10), c.len(10));
    arches.addEllipse(c.pt(58, 77), c.len(10), c.len(10));

    QPainter &p = c.painter();
    p.setPen(Qt::NoPen);
    p.setBrush(kCarColor);
    p.drawPath(car.subtracted(windows).subtracted(arches));

    for (const double x : {32.0, 58.0}) {
        QPainterPath wheel;
        wheel.addEllipse(c.pt(x, 77), c.len(7), c.len(7));
        QPainterPath hub;
        hub.addEllipse(c.pt(x, 77), c.len(2.5), c.len(2.5));
        p.drawPath(wheel.subtracted(hub));
    }
}

void drawLed(Canvas &c, int size)
{
    constexpr double cx = 72;
    constexpr double cy = 36;
    if (size <= 16) {
        // A lone pixel-aligned green square reads better than an antialiased blob at 16 px.
        QRectF led = c.rect(68, 32, 76, 40);
        c.painter().fillRect(led, kLedFill);
        return;
    }
    c.circle(cx, cy, 6.5, kLedRing);
    c.circle(cx, cy, 4.5, kLedFill);
    if (size >= 48)
        c.circle(cx - 1.5, cy - 1.5, 1.6, kLedSpot);
}

void drawPlug(Canvas &c, int size)
{
    // The neck joins the body to the metal shell; the body is drawn over its left end.
    // Its fill is kept light enough to stay visible on a dark taskbar; at 16 px the neck is
    // two pixels wide, so it gets no outline at all.
    const QRectF neck = c.rect(78, 38, 94, 90);
    if (size <= 16) {
        c.roundRect(neck, 0, kNeckFill);
    } else {
        c.roundRect(neck, 3, kNeckOutline);
        const double nb = c.border(2.5);
        c.roundRect(inset(neck, nb, nb, nb, nb), 2, kNeckFill);
    }

    const QRectF shell = c.rect(92, 44, 124, 84);
    c.roundRect(shell, 2.5, kPlugOutline);
    const double sb = c.border(2.5);
    const QRectF metal = inset(shell, sb, sb, sb, sb);
    c.roundRect(metal, 1.5, kPlugFill);
    if (size < 32)
        return;

    // A darker lower half gives the flat shell a hint of its round-edged volume.
    QRectF lower = metal;
    lower.setTop(c.rect(0, 70, 0, 70).top());
    c.painter().fillRect(lower, kPlugShade);

    c.roundRect(c.rect(104, 50, 114, 59), 1, kPlugHole);
    c.roundRect(c.rect(104, 69, 114, 78), 1, kPlugHole);
}

void drawBody(Canvas &c, int size)
{
    const QRectF body = c.rect(4, 22, 86, 106);
    c.roundRect(body, 20, kBodyOutline);

    const double b = c.border(3);
    const QRectF side = inset(body, b, b, b, b);
    c.roundRect(side, 17, kBodySide);

    // The face sits higher than the side band so that the band reads as the body's thickness.
    const double thickness = size <= 16 ? 1.0 : std::round(c.len(8));
    const QRectF face = inset(side, 0, 0, 0, thickness);
    c.roundRect(face, 17, kBodyFace);

    if (size >= 48) {
        // A soft sheen on the upper face, clipped to the face's shape.
        QPainterPath faceShape;
        const double r = c.len(17);
        faceShape.addRoundedRect(face, r, r);
        QPainter &p = c.painter();
        p.save();
        p.setClipPath(faceShape);
        p.fillRect(QRectF(face.topLeft(), QPointF(face.right(), face.top() + c.len(22))),
                   kBodySheen);
        p.restore();
    }

    if (size >= 32)
        drawCar(c);
    drawLed(c, size);
}

QImage draw(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        Canvas canvas(painter, size);
        drawPlug(canvas, size);
        drawBody(canvas, size);
    }
    // Straight (non-premultiplied) ARGB makes Qt write an 8-bit RGBA PNG.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    out.setDotsPerMeterX(kDotsPerMeter);
    out.setDotsPerMeterY(kDotsPerMeter);
    return out;
}

bool save(const QImage &image, const QString &path)
{
    if (image.save(path, "PNG"))
        return true;
    QTextStream(stderr) << "flashmate-drawicon: cannot write " << path << '\n';
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("flashmate-drawicon"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Draws the Flashmate dongle pictogram (128 px) and the icon images "
                       "(brvFlashmate-SIZE.png for 256, 128, 64, 48, 32 and 16 px)."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("dongle-png"),
                                 QStringLiteral("Path of the 128 px pictogram to write."));
    parser.addPositionalArgument(QStringLiteral("icon-dir"),
                                 QStringLiteral("Existing directory for the icon images."));
    parser.process(app);

    const QStringList args = parser.positionalArguments();
    if (args.size() != 2)
        parser.showHelp(2);

    const QDir iconDir(args.at(1));
    if (!iconDir.exists()) {
        QTextStream(stderr) << "flashmate-drawicon: no such directory " << args.at(1) << '\n';
        return 1;
    }

    bool ok = save(draw(kDongleSize), args.at(0));
    for (const int size : kIconSizes) {
        const QString name = QStringLiteral("brvFlashmate-%1.png").arg(size);
        ok = save(draw(size), iconDir.filePath(name)) && ok;
    }
    return ok ? 0 : 1;
}
