// The form model: one parsed form file in memory (the form and its fields,
// labels, fonts, pictures, bar codes, lines and circles), and what drawing
// it needs from an output. Toolkit-free.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "sysfuncs/variant.h"

namespace formprint {

using sysfuncs::Variant;

// Colours are 32-bit values 0x00BBGGRR; the two system colours below stand
// for the window background and the window text.
constexpr uint32_t kSysWindow = 0x80000005u;
constexpr uint32_t kSysWindowText = 0x80000008u;
constexpr uint32_t kBlack = 0x000000u;
constexpr uint32_t kWhite = 0xFFFFFFu;
// The standard 16-colour palette: index 0..15 -> colour. Raises Error 5
// "Llamada a procedimiento o argumento no válido" outside it.
uint32_t PaletteColor(int index);

// UPCNotches values published with the bar-code members.
enum UPCConstants { msUPCNNone = 0, msUPCNAbove = 1, msUPCNBelow = 2, msUPCNBoth = 3 };

class CFont {
  public:
    Variant Name;                // the font block's identifier
    Variant FontName = "Arial";  // face name
    bool Bold = false;
    bool Italic = false;
    bool Strikethrough = false;
    bool Underline = false;
    const Variant& Size() const { return size_; }
    // Only numeric values are taken.
    void Size(const Variant& v);
    const Variant& Charset() const { return charset_; }
    // Only numeric values other than 0, 2, 128 and 255 are taken.
    void Charset(const Variant& v);
    const Variant& Weight() const { return weight_; }
    // Only numeric values are taken.
    void Weight(const Variant& v);

  private:
    Variant size_ = 10;
    Variant charset_ = 0;
    Variant weight_ = 400;
};

// What fields, labels and bar codes share: a place, colours, an alignment
// and a value that the caller fills under DataSource.
class CValued {
  public:
    Variant Index, MaxIndex;  // instance i of n of a repeated element; Empty for a plain one
    const Variant& Name() const { return name_; }
    // Also sets DataSource to the same value.
    void Name(const Variant& v) { name_ = v, DataSource = v; }
    double Top = 0, Left = 0;
    Variant Width;  // Empty: none given
    double Height = 0.1667;
    uint32_t BackColor = kSysWindow;
    uint32_t ForeColor = kSysWindowText;
    int32_t Alignment = 0;
    Variant Value;
    const Variant& DefaultValue() const { return default_; }
    // Also assigns Value.
    void DefaultValue(const Variant& v) { default_ = v, Value = v; }
    Variant DataSource;

  private:
    Variant name_, default_;
};

// A field or a label.
class CField : public CValued {
  public:
    bool MultiLine = false;
    // The text's font; a default one is created on first read.
    std::shared_ptr<CFont>& Font() const;
    void Font(std::shared_ptr<CFont> f) { font_ = std::move(f); }
    Variant Format;

  private:
    mutable std::shared_ptr<CFont> font_;
};

// How a block repeats: Indexes instances (0: one plain element), each
// offset from the previous one by the increments.
struct CRepeat {
    int Indexes = 0;
    double LeftIncrement = 0, TopIncrement = 0;
};

// A field block while it is parsed.
class CFieldDef : public CRepeat {
  public:
    std::shared_ptr<CField>& Field();

  private:
    std::shared_ptr<CField> field_;
};

// An image as the output loaded it (opaque to the model).
class Image {
  public:
    virtual ~Image() = default;
};

// Loads an image file; raises the loader's Error on failure.
using ImageLoader = std::function<std::shared_ptr<const Image>(const std::string& path)>;

class CPicture {
  public:
    explicit CPicture(ImageLoader loader = {}) : loader_(std::move(loader)) {}
    Variant Index;
    const Variant& Name() const { return name_; }
    void Name(const Variant& v) { name_ = v, DataSource = v; }
    double Top = 0, Left = 0;
    Variant Width;
    double Height = 0;
    const std::string& PicturePath() const { return path_; }
    // Loads the image at once (errors with source "CPrinterForms"); an
    // empty path drops it.
    void PicturePath(const std::string& path);
    const std::shared_ptr<const Image>& Picture() const { return image_; }
    Variant DataSource;

  private:
    ImageLoader loader_;
    Variant name_;
    std::string path_;
    std::shared_ptr<const Image> image_;
};

class CBarCode : public CValued {
  public:
    // Passed unchanged to the bar-code drawing.
    int32_t Direction = 0;
    int32_t Style = 0;
    int32_t UPCNotches = msUPCNBoth;
};

// A bar-code block while it is parsed.
class CBarCodeDef : public CRepeat {
  public:
    std::shared_ptr<CBarCode>& BarCode();

  private:
    std::shared_ptr<CBarCode> barcode_;
};

// What lines and circles share: a place and how they are drawn.
class CShape {
  public:
    Variant Index, Name;
    double Top = 0, Left = 0;
    double Width = 1;  // pen width
    int32_t Style = 0, Mode = 13;
    uint32_t ForeColor = kSysWindowText;
    uint32_t FillColor = kBlack;
    int32_t FillStyle = 1;
};

// A line from (Left, Top) to (Right, Bottom), or the box with those corners.
class CLine : public CShape {
  public:
    double Bottom = 0, Right = 0;
    bool Box = false;
};

// A circle centred at (Left, Top), or an arc when StartArc is given.
class CCircle : public CShape {
  public:
    Variant StartArc, EndArc;
    double Aspect = 1;
    double Radius = 0;
};

// What the model needs of an output to lay text out: printed widths and the
// line height, in the form's units.
class TextMeasure {
  public:
    virtual ~TextMeasure() = default;
    virtual double TextWidth(const std::string& text, const CFont& font) = 0;
    virtual double TextHeight(const CFont& font) = 0;
};

// An output the form is drawn on (a printer page or an image), in the form's
// units.
class Canvas : public TextMeasure {
  public:
    struct Pen {
        double width = 1;
        int32_t style = 0, mode = 13;
        uint32_t color = kSysWindowText;
        uint32_t fillColor = kBlack;
        int32_t fillStyle = 1;
    };
    // True for a printer page (circles of radius 0 are skipped there).
    virtual bool IsPrinter() const = 0;
    // False when a printer prints in black only: text keeps its colour then.
    virtual bool UsesColor() const = 0;
    virtual void DrawLine(double x1, double y1, double x2, double y2, const Pen& pen) = 0;
    virtual void DrawBox(double x1, double y1, double x2, double y2, const Pen& pen) = 0;
    // A circle (or ellipse by `aspect`); with `arc`, only the arc between the
    // two angles (radians).
    virtual void DrawCircle(double cx, double cy, double radius, double aspect, bool arc,
                            double start, double end, const Pen& pen) = 0;
    virtual void DrawImage(double x, double y, double width, double height, const Image& image) = 0;
    // Text with its top-left corner at (x, y); `color` absent keeps the
    // output's foreground.
    virtual void DrawText(double x, double y, const std::string& text, const CFont& font,
                          const uint32_t* color) = 0;
    virtual void DrawBarCode(double x, double y, double width, double height, const CBarCode& code,
                             const uint32_t* color) = 0;
};

// One form with its keyed tables (keys compare without regard to case).
// Errors have number 1 and source "Form".
class CForm {
  public:
    double Top = 0, Left = 0, Width = 0, Height = 0;
    Variant SendTo;

    void AddField(std::shared_ptr<CField> field);
    // A label without Width gets its own printed width from `measure`.
    void AddLabel(std::shared_ptr<CField> label, TextMeasure* measure);
    void AddFont(std::shared_ptr<CFont> font);
    void AddPicture(std::shared_ptr<CPicture> picture);
    void AddBarCode(std::shared_ptr<CBarCode> code);
    void AddLine(std::shared_ptr<CLine> line);
    void AddCircle(std::shared_ptr<CCircle> circle);

    std::shared_ptr<CField> Field(const std::string& key) const;
    std::shared_ptr<CField> Label(const std::string& key) const;
    std::shared_ptr<CFont> Font(const std::string& key) const;
    std::shared_ptr<CPicture> Picture(const std::string& key) const;
    std::shared_ptr<CBarCode> BarCode(const std::string& key) const;
    // By position from 1.
    std::shared_ptr<CLine> Line(int position) const;
    std::shared_ptr<CCircle> CircleZ(int position) const;
    bool HasFont(const std::string& key) const;
    // As Field / BarCode, but nullptr for a missing key.
    std::shared_ptr<CField> FindField(const std::string& key) const;
    std::shared_ptr<CBarCode> FindBarCode(const std::string& key) const;

    // Every field whose DataSource equals the key (exactly) gets the value.
    void ValueField(const std::string& key, const Variant& value);
    // The first such field's Value; Empty when none.
    Variant ValueField(const std::string& key) const;
    void ValueBarCode(const std::string& key, const Variant& value);
    Variant ValueBarCode(const std::string& key) const;
    void PicturePath(const std::string& key, const std::string& path);
    std::string PicturePath(const std::string& key) const;
    // Every field back to its DefaultValue (labels, bar codes, pictures stay).
    void CleanValue();

    // Draws the form with its top-left corner at (left, top).
    void PrintForm(Canvas& canvas, double top, double left) const;

    const std::vector<std::shared_ptr<CField>>& Fields() const { return fields_; }
    const std::vector<std::shared_ptr<CField>>& Labels() const { return labels_; }
    const std::vector<std::shared_ptr<CFont>>& Fonts() const { return fonts_; }
    const std::vector<std::shared_ptr<CPicture>>& Pictures() const { return pictures_; }
    const std::vector<std::shared_ptr<CBarCode>>& BarCodes() const { return barcodes_; }
    const std::vector<std::shared_ptr<CLine>>& Lines() const { return lines_; }
    const std::vector<std::shared_ptr<CCircle>>& Circles() const { return circles_; }

  private:
    std::vector<std::shared_ptr<CField>> fields_, labels_;
    std::vector<std::shared_ptr<CFont>> fonts_;
    std::vector<std::shared_ptr<CPicture>> pictures_;
    std::vector<std::shared_ptr<CBarCode>> barcodes_;
    std::vector<std::shared_ptr<CLine>> lines_;
    std::vector<std::shared_ptr<CCircle>> circles_;
    // Lower-case key -> position, for the keyed tables. Names are fixed once
    // an element is added.
    std::unordered_map<std::string, size_t> fieldIndex_, labelIndex_, fontIndex_, pictureIndex_,
        barcodeIndex_;
};

// The text a field or label prints: Value through Format when a format is
// given; "" for Empty or Null.
std::string FieldText(const CField& field);

// Draws a field's or label's text at (x + Left, y + Top): single-line text
// fitted with "..." and aligned in Width; multi-line text broken at spaces
// within Width and Height.
void DrawFieldText(Canvas& canvas, const CField& field, double x, double y);

}  // namespace formprint
