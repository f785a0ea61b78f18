// Drawing the form model with Qt: a Canvas over a QPainter (a printer page
// or an image), fonts, colours, scale modes and bar codes.
#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>

#include "formprint/model.h"

namespace formprint {

// Units per inch of a scale mode: 1 twips, 2 points, 3 pixels, 5 inches,
// 6 millimetres, 7 centimetres; 0 (user) and 4 (characters) count as twips.
double UnitsPerInch(int scaleMode, double dpi);

// An image loaded for a picture.
class QtImage : public Image {
  public:
    explicit QtImage(QImage image) : image_(std::move(image)) {}
    const QImage& image() const { return image_; }

  private:
    QImage image_;
};

// Loads an image file; Error 481 "Imagen no válida" when it cannot.
std::shared_ptr<const Image> LoadImage(const std::string& path);

QColor ToQColor(uint32_t color);
// The font at a resolution (pixel sizes, so that printers do not scale twice).
QFont ToQFont(const CFont& font, double dpi);

class QtCanvas : public Canvas {
  public:
    QtCanvas(QPainter* painter, int scaleMode, double dpiX, double dpiY, bool printer, bool color);

    double TextWidth(const std::string& text, const CFont& font) override;
    double TextHeight(const CFont& font) override;
    bool IsPrinter() const override { return printer_; }
    bool UsesColor() const override { return color_; }
    void DrawLine(double x1, double y1, double x2, double y2, const Pen& pen) override;
    void DrawBox(double x1, double y1, double x2, double y2, const Pen& pen) override;
    void DrawCircle(double cx, double cy, double radius, double aspect, bool arc, double start,
                    double end, const Pen& pen) override;
    void DrawImage(double x, double y, double width, double height, const Image& image) override;
    void DrawText(double x, double y, const std::string& text, const CFont& font,
                  const uint32_t* color) override;
    void DrawBarCode(double x, double y, double width, double height, const CBarCode& code,
                     const uint32_t* color) override;

  private:
    double X(double v) const { return v * dpiX_ / upiX_; }
    double Y(double v) const { return v * dpiY_ / upiY_; }
    void ApplyPen(const Pen& pen, bool fill);

    QPainter* p_;
    double dpiX_, dpiY_, upiX_, upiY_;
    bool printer_, color_;
};

// Measures text at a resolution, for laying labels out before printing.
class QtMeasure : public TextMeasure {
  public:
    QtMeasure(int scaleMode, double dpi);
    double TextWidth(const std::string& text, const CFont& font) override;
    double TextHeight(const CFont& font) override;

  private:
    QImage device_;
    double dpi_, upi_;
};

// Draws a bar code into a rectangle (device pixels). Style selects the
// symbology: 0 Code 39, 1 Code 128, 2 Interleaved 2 of 5, 3 EAN-13,
// 4 UPC-A, 5 QR Code, 6 Code 93, 7 Codabar, 8 PDF417, 9 Data Matrix (others
// Code 39). Direction turns it: 0 none, 1 90, 2 180, 3 270 degrees.
// UPCNotches 0 hides the human-readable text. False when the value cannot be
// encoded in that symbology (nothing is drawn).
bool PaintBarCode(QPainter& painter, const QRectF& rect, const CBarCode& code, const QColor& color);

}  // namespace formprint
