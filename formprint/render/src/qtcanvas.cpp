#include "qtcanvas_int.h"

#include <zint.h>

#include <algorithm>

#include <QFontMetricsF>
#include <QImageReader>
#include <QPen>
#include <cmath>

#include "sysfuncs/error.h"

namespace formprint {

double UnitsPerInch(int scaleMode, double dpi) {
    switch (scaleMode) {
        case 2:
            return 72;
        case 3:
            return dpi;
        case 5:
            return 1;
        case 6:
            return 25.4;
        case 7:
            return 2.54;
        default:
            return 1440;
    }
}

std::shared_ptr<const Image> LoadImage(const std::string& path) {
    QImageReader reader(QString::fromStdString(path));
    QImage image = reader.read();
    if (image.isNull())
        throw sysfuncs::Error(
            481, "CPrinterForms",
            "Imagen no válida: " + path + " (" + reader.errorString().toStdString() + ")");
    return std::make_shared<QtImage>(std::move(image));
}

QColor ToQColor(uint32_t color) {
    if (color == kSysWindow) return Qt::white;
    if (color == kSysWindowText) return Qt::black;
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

QFont ToQFont(const CFont& font, double dpi) {
    QFont f(QString::fromStdString(font.FontName.IsNull() ? "Arial" : font.FontName.ToString()));
    const double points = font.Size().ToDouble();
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(points * dpi / 72.0))));
    f.setBold(font.Bold);
    f.setItalic(font.Italic);
    f.setStrikeOut(font.Strikethrough);
    f.setUnderline(font.Underline);
    // The weight comes last: 700 gives bold type.
    const int weight = std::clamp(static_cast<int>(font.Weight().ToDouble()), 1, 1000);
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

QtCanvas::QtCanvas(QPainter* painter, int scaleMode, double dpiX, double dpiY, bool printer,
                   bool color)
    : p_(painter),
      dpiX_(dpiX),
      dpiY_(dpiY),
      upiX_(UnitsPerInch(scaleMode, dpiX)),
      upiY_(UnitsPerInch(scaleMode, dpiY)),
      printer_(printer),
      color_(color) {}

double QtCanvas::TextWidth(const std::string& text, const CFont& font) {
    QFontMetricsF fm(ToQFont(font, dpiY_), p_->device());
    return fm.horizontalAdvance(QString::fromStdString(text)) * upiX_ / dpiX_;
}

double QtCanvas::TextHeight(const CFont& font) {
    QFontMetricsF fm(ToQFont(font, dpiY_), p_->device());
    return fm.height() * upiY_ / dpiY_;
}

void QtCanvas::ApplyPen(const Pen& pen, bool fill) {
    static const Qt::PenStyle kStyles[] = {Qt::SolidLine,   Qt::DashLine,       Qt::DotLine,
                                           Qt::DashDotLine, Qt::DashDotDotLine, Qt::NoPen,
                                           Qt::SolidLine};
    QPen qpen(ToQColor(pen.color));
    // The pen width counts in device pixels.
    qpen.setWidthF(std::max(1.0, pen.width));
    qpen.setStyle(pen.style >= 0 && pen.style <= 6 ? kStyles[pen.style] : Qt::SolidLine);
    p_->setPen(qpen);
    static const Qt::BrushStyle kFills[] = {Qt::SolidPattern, Qt::NoBrush,         Qt::HorPattern,
                                            Qt::VerPattern,   Qt::BDiagPattern,    Qt::FDiagPattern,
                                            Qt::CrossPattern, Qt::DiagCrossPattern};
    if (fill && pen.fillStyle >= 0 && pen.fillStyle <= 7 && pen.fillStyle != 1)
        p_->setBrush(QBrush(ToQColor(pen.fillColor), kFills[pen.fillStyle]));
    else
        p_->setBrush(Qt::NoBrush);
    p_->setCompositionMode(pen.mode == 6 ? QPainter::RasterOp_NotDestination
                                         : QPainter::CompositionMode_SourceOver);
}

void QtCanvas::DrawLine(double x1, double y1, double x2, double y2, const Pen& pen) {
    p_->save();
    ApplyPen(pen, false);
    p_->drawLine(QPointF(X(x1), Y(y1)), QPointF(X(x2), Y(y2)));
    p_->restore();
}

void QtCanvas::DrawBox(double x1, double y1, double x2, double y2, const Pen& pen) {
    p_->save();
    ApplyPen(pen, true);
    p_->drawRect(QRectF(QPointF(X(x1), Y(y1)), QPointF(X(x2), Y(y2))).normalized());
    p_->restore();
}

void QtCanvas::DrawCircle(double cx, double cy, double radius, double aspect, bool arc,
                          double start, double end, const Pen& pen) {
    p_->save();
    ApplyPen(pen, !arc);
    // Aspect below 1 flattens, above 1 narrows.
    const double rx = aspect <= 1 ? radius : radius / aspect;
    const double ry = aspect <= 1 ? radius * aspect : radius;
    const QRectF box(QPointF(X(cx - rx), Y(cy - ry)), QPointF(X(cx + rx), Y(cy + ry)));
    if (arc) {
        const double a = std::fabs(start), b = std::fabs(end);
        double span = b - a;
        if (span <= 0) span += 2 * M_PI;
        p_->drawArc(box, static_cast<int>(std::lround(a * 180 / M_PI * 16)),
                    static_cast<int>(std::lround(span * 180 / M_PI * 16)));
    } else {
        p_->drawEllipse(box);
    }
    p_->restore();
}

void QtCanvas::DrawImage(double x, double y, double width, double height, const Image& image) {
    const auto* q = dynamic_cast<const QtImage*>(&image);
    if (!q) return;
    p_->drawImage(QRectF(X(x), Y(y), X(width), Y(height)), q->image());
}

void QtCanvas::DrawText(double x, double y, const std::string& text, const CFont& font,
                        const uint32_t* color) {
    p_->save();
    const QFont f = ToQFont(font, dpiY_);
    p_->setFont(f);
    if (color) p_->setPen(ToQColor(*color));
    QFontMetricsF fm(f, p_->device());
    p_->drawText(QPointF(X(x), Y(y) + fm.ascent()), QString::fromStdString(text));
    p_->restore();
}

void QtCanvas::DrawBarCode(double x, double y, double width, double height, const CBarCode& code,
                           const uint32_t* color) {
    p_->save();
    PaintBarCode(*p_, QRectF(X(x), Y(y), X(width), Y(height)), code,
                 color ? ToQColor(*color) : p_->pen().color());
    p_->restore();
}

QtMeasure::QtMeasure(int scaleMode, double dpi)
    : device_(1, 1, QImage::Format_RGB32), dpi_(dpi), upi_(UnitsPerInch(scaleMode, dpi)) {
    device_.setDotsPerMeterX(static_cast<int>(std::lround(dpi / 0.0254)));
    device_.setDotsPerMeterY(static_cast<int>(std::lround(dpi / 0.0254)));
}

double QtMeasure::TextWidth(const std::string& text, const CFont& font) {
    QFontMetricsF fm(ToQFont(font, dpi_), &device_);
    return fm.horizontalAdvance(QString::fromStdString(text)) * upi_ / dpi_;
}

double QtMeasure::TextHeight(const CFont& font) {
    QFontMetricsF fm(ToQFont(font, dpi_), &device_);
    return fm.height() * upi_ / dpi_;
}

bool PaintBarCode(QPainter& painter, const QRectF& rect, const CBarCode& code,
                  const QColor& color) {
    static const int kSymbologies[] = {
        BARCODE_CODE39, BARCODE_CODE128, BARCODE_C25INTER, BARCODE_EANX,   BARCODE_UPCA,
        BARCODE_QRCODE, BARCODE_CODE93,  BARCODE_CODABAR,  BARCODE_PDF417, BARCODE_DATAMATRIX};
    if (rect.width() <= 0 || rect.height() <= 0) return false;
    zint_symbol* symbol = ZBarcode_Create();
    if (!symbol) return false;
    symbol->symbology =
        code.Style >= 0 && code.Style <= 9 ? kSymbologies[code.Style] : BARCODE_CODE39;
    symbol->show_hrt = code.UPCNotches == msUPCNNone ? 0 : 1;
    const std::string data = code.Value.IsNull() ? "" : code.Value.ToString();
    // The text is UTF-8: each symbology gets it in its own character set
    // (Latin-1 for Code 128), and the two-dimensional codes say UTF-8 in an
    // ECI when the text is not plain ASCII.
    symbol->input_mode = UNICODE_MODE;
    const bool ascii = std::all_of(data.begin(), data.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii && (symbol->symbology == BARCODE_QRCODE || symbol->symbology == BARCODE_PDF417 ||
                   symbol->symbology == BARCODE_DATAMATRIX))
        symbol->eci = 26;
    const int rotation = (code.Direction & 3) * 90;
    const int rc = ZBarcode_Encode_and_Buffer_Vector(
        symbol, reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()),
        rotation);
    const bool ok = rc < ZINT_ERROR && symbol->vector && symbol->vector->width > 0 &&
                    symbol->vector->height > 0;
    if (ok) {
        const zint_vector* v = symbol->vector;
        const double sx = rect.width() / v->width, sy = rect.height() / v->height;
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        for (const zint_vector_rect* r = v->rectangles; r; r = r->next)
            painter.drawRect(QRectF(rect.left() + r->x * sx, rect.top() + r->y * sy, r->width * sx,
                                    r->height * sy));
        for (const zint_vector_circle* c = v->circles; c; c = c->next)
            painter.drawEllipse(QPointF(rect.left() + c->x * sx, rect.top() + c->y * sy),
                                c->diameter * sx / 2, c->diameter * sy / 2);
        painter.setPen(color);
        for (const zint_vector_string* s = v->strings; s; s = s->next) {
            QFont f("DejaVu Sans");
            f.setPixelSize(std::max(1, static_cast<int>(std::lround(s->fsize * sy))));
            painter.setFont(f);
            const QString text = QString::fromUtf8(reinterpret_cast<const char*>(s->text));
            const QFontMetricsF fm(f, painter.device());
            const double w = fm.horizontalAdvance(text);
            painter.drawText(QPointF(rect.left() + s->x * sx - w / 2, rect.top() + s->y * sy),
                             text);
        }
    }
    ZBarcode_Delete(symbol);
    return ok;
}

}  // namespace formprint
