/*
 * Holds a printable form in memory and draws it on a canvas. Named elements sit in vectors in the
 * order they were added, each vector paired with an index from lower-cased name to position; lines
 * and circles have no names and are reached by position from 1. A caller fills the form through
 * the Add methods, sets values by data source, and then calls PrintForm, which shifts elements by
 * the given origin and passes text to DrawFieldText for shortening, wrapping and alignment.
 * Because the indexes store positions, removing or reordering vector items would break lookups.
 */
#include "formprint/model.h"

#include <cmath>
#include <unordered_map>

#include "sysfuncs/error.h"
#include "sysfuncs/format.h"
#include "sysfuncs/strings.h"

namespace formprint {
namespace {

constexpr const char* kSource = "Form";

// Lower-cases the key just as Insert does, so "TOTAL" finds an element stored as "Total"; both
// must keep the same folding. An unknown key gives a null pointer, which FindField and FindBarCode
// pass on to their callers.
template <typename T>
std::shared_ptr<T> Find(const std::vector<std::shared_ptr<T>>& items,
                        const std::unordered_map<std::string, size_t>& index,
                        const std::string& key) {
    const auto it = index.find(sysfuncs::Lower(key));
    return it == index.end() ? nullptr : items[it->second];
}

// For callers that require the element: a key Find cannot resolve becomes error 5 with the key in
// its text, instead of a null pointer.
template <typename T>
std::shared_ptr<T> Need(const std::vector<std::shared_ptr<T>>& items,
                        const std::unordered_map<std::string, size_t>& index,
                        const std::string& key) {
    auto item = Find(items, index, key);
    if (!item) throw sysfuncs::Error(5, kSource, "Elemento no encontrado: " + key);
    return item;
}

// Adds under the item's key; false when the key is taken.
template <typename T>
bool Insert(std::vector<std::shared_ptr<T>>& items, std::unordered_map<std::string, size_t>& index,
            const std::string& name, std::shared_ptr<T> item) {
    // emplace leaves the map alone when the key exists, so a duplicate changes neither container.
    // The position is items.size() taken before push_back, which is where the item lands: 0 for
    // the first, 1 for the second.
    if (!index.emplace(sysfuncs::Lower(name), items.size()).second) return false;
    items.push_back(std::move(item));
    return true;
}

// "Total" -> "Total(3)" for an instance of a repeated element.
template <typename T>
void NameInstance(T& element) {
    // An empty Index marks an element that is not a repeated instance, and its name stays as
    // written. Otherwise each call appends a suffix, so an instance should pass through once,
    // before its name becomes a key.
    if (element.Index.IsEmpty()) return;
    element.Name(element.Name().ToString() + "(" + element.Index.ToString() + ")");
}

// A null name is treated as an empty one, so the Add methods have a string for the key and the
// error text.
std::string NameText(const Variant& v) {
    return v.IsNull() ? "" : v.ToString();
}

}  // namespace

// Red is in the low byte, so index 12 gives 0x0000FF, pure red, and index 9 gives 0xFF0000, pure
// blue. An index outside 0 to 15 throws error 5; FormParser::Color relies on that by passing -1
// for a bad colour number.
uint32_t PaletteColor(int index) {
    static const uint32_t kPalette[16] = {
        0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
        0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
    };  // 0x00BBGGRR
    if (index < 0 || index > 15)
        throw sysfuncs::Error(5, "PrinterForms", "Llamada a procedimiento o argumento no válido");
    return kPalette[index];
}

// An empty or non-numeric value is ignored and the earlier size stays.
void CFont::Size(const Variant& v) {
    if (v.IsNumeric() && !v.IsEmpty()) size_ = v.ToDouble();
}

// Besides empty and non-numeric values, four numbers are ignored as well: after Charset(177), a
// call with 2 leaves 177 in place.
void CFont::Charset(const Variant& v) {
    if (!v.IsNumeric() || v.IsEmpty()) return;
    const double c = v.ToDouble();
    if (c == 0 || c == 2 || c == 128 || c == 255) return;
    charset_ = c;
}

void CFont::Weight(const Variant& v) {
    if (v.IsNumeric() && !v.IsEmpty()) weight_ = v.ToDouble();
}

// Creates a default font on first use, even through a const field, so drawing code can dereference
// the result without a null check. The reference is to the stored pointer itself, so assigning
// through it replaces the field's font.
std::shared_ptr<CFont>& CField::Font() const {
    if (!font_) font_ = std::make_shared<CFont>();
    return font_;
}

// Builds the field on the first call and returns the same stored pointer afterwards, so properties
// set through one call are seen by the next.
std::shared_ptr<CField>& CFieldDef::Field() {
    if (!field_) field_ = std::make_shared<CField>();
    return field_;
}

std::shared_ptr<CBarCode>& CBarCodeDef::BarCode() {
    if (!barcode_) barcode_ = std::make_shared<CBarCode>();
    return barcode_;
}

// An empty path drops both image and path. Otherwise the image is loaded at once, and path_ is set
// only after the loader returns, so a failed load keeps the previous image and path together.
void CPicture::PicturePath(const std::string& path) {
    if (path.empty()) {
        image_.reset();
        path_.clear();
        return;
    }
    // Without a loader no path can be turned into an image, so this is reported as error 481
    // before the call.
    if (!loader_) throw sysfuncs::Error(481, "CPrinterForms", "Imagen no válida: " + path);
    try {
        image_ = loader_(path);
    } catch (const sysfuncs::Error& e) {
        // Keeps the loader's number and description but replaces the source, so the caller sees
        // the error as coming from this component. Exceptions of other types pass through
        // unchanged.
        throw sysfuncs::Error(e.Number(), "CPrinterForms", e.Description());
    }
    path_ = path;
}

// --- the form ---------------------------------------------------------------------

void CForm::AddField(std::shared_ptr<CField> field) {
    // Renaming has to come before the key is taken: the instances of one repeated field share a
    // base name, and only the "(n)" suffix keeps them from colliding.
    NameInstance(*field);
    // The name is copied out because the pointer is moved into Insert, while the error text still
    // needs it. An empty name is a key like any other here, so a second unnamed field is refused.
    const std::string name = NameText(field->Name());
    if (!Insert(fields_, fieldIndex_, name, std::move(field)))
        throw sysfuncs::Error(1, kSource, "Campo ya existe: " + name);
}

void CForm::AddLabel(std::shared_ptr<CField> label, TextMeasure* measure) {
    // A label without a width gets the measured width of its text in its own font, which must be
    // done before the pointer is moved. With no measure the width stays empty, and DrawFieldText
    // then prints nothing for the label.
    if (label->Width.IsEmpty() && measure)
        label->Width = measure->TextWidth(FieldText(*label), *label->Font());
    const std::string name = NameText(label->Name());
    if (!Insert(labels_, labelIndex_, name, std::move(label)))
        throw sysfuncs::Error(1, kSource, "Etiqueta ya existe: " + name);
}

void CForm::AddFont(std::shared_ptr<CFont> font) {
    const std::string name = NameText(font->Name);
    // Fonts are found by name from other elements, so unlike the other Add methods this one
    // refuses an empty name.
    if (name.empty())
        throw sysfuncs::Error(1, kSource, "Debe especificar un Identificador para el font");
    if (!Insert(fonts_, fontIndex_, name, std::move(font)))
        throw sysfuncs::Error(1, kSource, "Font ya existe: " + name);
}

void CForm::AddPicture(std::shared_ptr<CPicture> picture) {
    NameInstance(*picture);
    const std::string name = NameText(picture->Name());
    if (!Insert(pictures_, pictureIndex_, name, std::move(picture)))
        throw sysfuncs::Error(1, kSource, "Nombre de imagen ya existe: " + name);
}

void CForm::AddBarCode(std::shared_ptr<CBarCode> code) {
    NameInstance(*code);
    const std::string name = NameText(code->Name());
    if (!Insert(barcodes_, barcodeIndex_, name, std::move(code)))
        throw sysfuncs::Error(1, kSource, "Codigo de Barras ya existe: " + name);
}

void CForm::AddLine(std::shared_ptr<CLine> line) {
    // Lines have no key to check, so a null pointer is the one thing refused; PrintForm
    // dereferences each stored line without testing it.
    if (!line) throw sysfuncs::Error(1, kSource, "Al agregar una linea o rectangulo");
    lines_.push_back(std::move(line));
}

void CForm::AddCircle(std::shared_ptr<CCircle> circle) {
    if (!circle) throw sysfuncs::Error(1, kSource, "Al agregar una circulo");
    circles_.push_back(std::move(circle));
}

// The getters down to BarCode throw for an unknown name; FindField and FindBarCode return null
// instead, for callers that treat absence as normal.
std::shared_ptr<CField> CForm::Field(const std::string& key) const {
    return Need(fields_, fieldIndex_, key);
}
std::shared_ptr<CField> CForm::Label(const std::string& key) const {
    return Need(labels_, labelIndex_, key);
}
std::shared_ptr<CFont> CForm::Font(const std::string& key) const {
    return Need(fonts_, fontIndex_, key);
}
std::shared_ptr<CPicture> CForm::Picture(const std::string& key) const {
    return Need(pictures_, pictureIndex_, key);
}
std::shared_ptr<CBarCode> CForm::BarCode(const std::string& key) const {
    return Need(barcodes_, barcodeIndex_, key);
}
std::shared_ptr<CField> CForm::FindField(const std::string& key) const {
    return Find(fields_, fieldIndex_, key);
}
std::shared_ptr<CBarCode> CForm::FindBarCode(const std::string& key) const {
    return Find(barcodes_, barcodeIndex_, key);
}
bool CForm::HasFont(const std::string& key) const {
    return Find(fonts_, fontIndex_, key) != nullptr;
}

// Positions run from 1 to the number of lines in the order added, so position 1 is lines_[0]. The
// range check comes first because the vector's operator[] does not check; 0 or a position past the
// end throws error 9.
std::shared_ptr<CLine> CForm::Line(int position) const {
    if (position < 1 || position > static_cast<int>(lines_.size()))
        throw sysfuncs::Error(9, kSource, "Subíndice fuera del intervalo");
    return lines_[static_cast<size_t>(position - 1)];
}

std::shared_ptr<CCircle> CForm::CircleZ(int position) const {
    if (position < 1 || position > static_cast<int>(circles_.size()))
        throw sysfuncs::Error(9, kSource, "Subíndice fuera del intervalo");
    return circles_[static_cast<size_t>(position - 1)];
}

namespace {

// The comparison is exact, so data source keys are case-sensitive, unlike element names. A null
// data source matches no key, not even an empty one.
bool Feeds(const Variant& dataSource, const std::string& key) {
    return !dataSource.IsNull() && dataSource.ToString() == key;
}

// Several elements may share a data source, and each of them receives the value. A key that
// nothing uses is silently ignored.
template <typename T>
void SetValues(const std::vector<std::shared_ptr<T>>& items, const std::string& key,
               const Variant& value) {
    for (const auto& item : items)
        if (Feeds(item->DataSource, key)) item->Value = value;
}

// When several elements share the source, the one added first answers; an empty Variant means that
// none matched.
template <typename T>
Variant FirstValue(const std::vector<std::shared_ptr<T>>& items, const std::string& key) {
    for (const auto& item : items)
        if (Feeds(item->DataSource, key)) return item->Value;
    return Variant();
}

}  // namespace

void CForm::ValueField(const std::string& key, const Variant& value) {
    SetValues(fields_, key, value);
}
Variant CForm::ValueField(const std::string& key) const {
    return FirstValue(fields_, key);
}
void CForm::ValueBarCode(const std::string& key, const Variant& value) {
    SetValues(barcodes_, key, value);
}
Variant CForm::ValueBarCode(const std::string& key) const {
    return FirstValue(barcodes_, key);
}

// The image is loaded once for each matching picture. If a load throws, pictures earlier in the
// list already have the new path and later ones keep the old.
void CForm::PicturePath(const std::string& key, const std::string& path) {
    for (auto& p : pictures_)
        if (Feeds(p->DataSource, key)) p->PicturePath(path);
}

std::string CForm::PicturePath(const std::string& key) const {
    for (const auto& p : pictures_)
        if (Feeds(p->DataSource, key)) return p->PicturePath();
    return "";
}

// Puts fields back to their default values, for example before the next record is filled in.
// Labels, bar codes and pictures keep what they hold.
void CForm::CleanValue() {
    for (auto& f : fields_)
        f->Value = f->DefaultValue();
}

// --- drawing ---------------------------------------------------------------------

std::string FieldText(const CField& field) {
    // Missing values are handled before formatting, so a format string is never applied to an
    // empty or null value.
    if (field.Value.IsEmpty() || field.Value.IsNull()) return "";
    if (!field.Format.IsEmpty() && !field.Format.IsNull() && !field.Format.ToString().empty())
        return sysfuncs::Format(field.Value, field.Format.ToString());
    return field.Value.ToString();
}

namespace {

// The largest leading part that, followed by "...", prints narrower than
// `width`; "" when none does.
std::string Shorten(Canvas& c, const std::string& text, const CFont& font, double width,
                    bool& fits) {
    // Lengths are counted in characters, not bytes, so a multi-byte letter is never cut in half.
    const size_t len = sysfuncs::Utf8Length(text);
    // Tries the longest part first. With characters 10 wide and a width of 100, a 12-letter text
    // keeps 6 letters: 9 characters with the dots measure 90, while 10 would measure 100, which is
    // not narrower. The bare "..." is never tried.
    for (size_t n = len; n >= 1; --n) {
        const std::string candidate =
            sysfuncs::Utf8Substr(text, 0, static_cast<int64_t>(n)) + "...";
        if (c.TextWidth(candidate, font) < width) {
            fits = true;
            return candidate;
        }
    }
    fits = false;
    return "";
}

// Moves the start within the box: with x 10, width 100 and text 40 wide, alignment 0 starts at 10,
// 1 at 70 and 2 at 40.
void DrawAligned(Canvas& c, const CField& f, const std::string& text, double x, double y,
                 double width, const uint32_t* color) {
    const double tw = c.TextWidth(text, *f.Font());
    double at = x;
    switch (f.Alignment) {
        case 0:
            break;
        case 1:
            at = x + width - tw;
            break;
        case 2:
            // Text as wide as the box or wider starts at x instead of being centred to the left of
            // it.
            if (width - tw > 0) at = x + (width - tw) / 2;
            break;
        default:
            return;  // any other alignment prints nothing
    }
    c.DrawText(at, y, text, *f.Font(), color);
}

// The first line of `rest` that prints within `width`.
std::string BreakLine(Canvas& c, const std::string& rest, const CFont& font, double width) {
    // A line must be strictly narrower than the width; text of exactly that width is broken.
    if (c.TextWidth(rest, font) < width) return rest;
    std::string previous;
    bool havePrevious = false;
    // Grows the candidate one word at a time and returns the last one that fitted. With characters
    // 10 wide and width 85, "uno dos tres" gives "uno dos" at 70, because the whole text needs
    // 120. The space after the break stays in the caller's remainder.
    for (size_t pos = rest.find(' ');; pos = rest.find(' ', pos + 1)) {
        const std::string candidate = pos == std::string::npos ? rest : rest.substr(0, pos);
        if (!(c.TextWidth(candidate, font) < width)) {
            if (havePrevious) return previous;
            // No space early enough: as many leading characters as fit (maybe none).
            const size_t len = sysfuncs::Utf8Length(rest);
            size_t n = 0;
            while (n < len &&
                   c.TextWidth(sysfuncs::Utf8Substr(rest, 0, static_cast<int64_t>(n + 1)), font) <
                       width)
                ++n;
            return sysfuncs::Utf8Substr(rest, 0, static_cast<int64_t>(n));
        }
        previous = candidate;
        havePrevious = true;
        // Stops the search once there are no more spaces; npos + 1 wraps to 0, so going on would
        // start again from the beginning.
        if (pos == std::string::npos) return rest;
    }
}

}  // namespace

void DrawFieldText(Canvas& c, const CField& field, double x, double y) {
    if (field.Value.IsEmpty() || field.Value.IsNull()) return;
    const CFont& font = *field.Font();
    std::string text = FieldText(field);
    // A null colour is passed for a printer without colour; otherwise the pointer refers into the
    // field, which must outlive the draw call.
    const uint32_t* color = (!c.IsPrinter() || c.UsesColor()) ? &field.ForeColor : nullptr;
    if (field.Width.IsEmpty() || field.Width.IsNull() || !field.Width.IsNumeric())
        return;  // nothing fits no width
    const double width = field.Width.ToDouble();
    const double left = x + field.Left, top = y + field.Top;

    if (!field.MultiLine) {
        // A single-line field shows only what comes before the first line break. If even one
        // character plus "..." does not fit, nothing is printed.
        const size_t crlf = text.find("\r\n");
        if (crlf != std::string::npos) text.resize(crlf);
        if (c.TextWidth(text, font) > width) {
            bool fits = false;
            text = Shorten(c, text, font, width, fits);
            if (!fits) return;
        }
        DrawAligned(c, field, text, left, top, width, color);
        return;
    }

    double h = 0;
    size_t pos = 0;
    // Each pass takes one paragraph up to CR LF. The end is marked by pos = size + 1, so text that
    // ends in CR LF still yields one last empty paragraph.
    while (h < field.Height && pos <= text.size()) {
        const size_t crlf = text.find("\r\n", pos);
        std::string rest =
            text.substr(pos, crlf == std::string::npos ? std::string::npos : crlf - pos);
        pos = crlf == std::string::npos ? text.size() + 1 : crlf + 2;
        const double lineHeight = c.TextHeight(font);
        // A zero height would never advance h and would be a divisor below; the negated test also
        // stops on NaN.
        if (!(lineHeight > 0)) return;
        for (;;) {
            const std::string line = BreakLine(c, rest, font, width);
            // With field height 100, line height 10 and h at 0, h jumps by (10 - 1) * 10 = 90, so
            // the line starts at 90 and the last-line test below is met in this same pass.
            if (line.empty() && !rest.empty()) {
                // Not even one character fits: every further line would be
                // empty, so go straight to the last one.
                h += std::max(0.0, std::floor((field.Height - h) / lineHeight) - 1) * lineHeight;
            }
            const double lineTop = top + h;
            h += lineHeight;
            // With height 30 and line height 10, the lines at 0 and 10 pass and the one at 20 is
            // last. The small tolerance absorbs rounding: for height 0.3 and line height 0.1, 0.2
            // + 0.1 comes out just above 0.3 and would otherwise lose a line.
            if (h + lineHeight > field.Height * (1 + 1e-9)) {
                // No room below for another whole line: this one takes the
                // whole rest, shortened with "..." when it does not fit.
                std::string last = rest;
                if (c.TextWidth(last, font) > width) {
                    bool fits = false;
                    last = Shorten(c, rest, font, width, fits);
                    if (!fits) last = "...";
                }
                DrawAligned(c, field, last, left, lineTop, width, color);
                return;
            }
            DrawAligned(c, field, line, left, lineTop, width, color);
            // The line is a leading part of rest, so its byte size is the right cut. Spaces at the
            // break are dropped, and a remainder of blanks alone ends the paragraph; an empty
            // paragraph still uses up one line height.
            rest = rest.substr(line.size());
            const size_t nonBlank = rest.find_first_not_of(' ');
            if (nonBlank == std::string::npos) break;
            rest = rest.substr(nonBlank);
        }
    }
}

// Later groups are drawn over earlier ones: shapes, pictures, labels, fields, then bar codes. The
// origin comes from the arguments alone; the form's own Top and Left are not added here.
void CForm::PrintForm(Canvas& c, double top, double left) const {
    for (const auto& l : lines_) {
        Canvas::Pen pen{l->Width, l->Style, l->Mode, l->ForeColor, l->FillColor, l->FillStyle};
        if (l->Box)
            c.DrawBox(left + l->Left, top + l->Top, left + l->Right, top + l->Bottom, pen);
        else
            c.DrawLine(left + l->Left, top + l->Top, left + l->Right, top + l->Bottom, pen);
    }
    for (const auto& k : circles_) {
        if (c.IsPrinter() && k->Radius == 0) continue;
        Canvas::Pen pen{k->Width, k->Style, k->Mode, k->ForeColor, k->FillColor, k->FillStyle};
        // A start that is missing or 0 means a full circle, whatever EndArc holds. With a valid
        // start, a missing end is passed as 0.
        const bool arc = !k->StartArc.IsEmpty() && !k->StartArc.IsNull() &&
                         k->StartArc.IsNumeric() && k->StartArc.ToDouble() != 0;
        const double start = arc ? k->StartArc.ToDouble() : 0;
        const double end =
            arc && k->EndArc.IsNumeric() && !k->EndArc.IsEmpty() ? k->EndArc.ToDouble() : 0;
        c.DrawCircle(left + k->Left, top + k->Top, k->Radius, k->Aspect, arc, start, end, pen);
    }
    for (const auto& p : pictures_) {
        if (!p->Picture()) continue;
        const double w = p->Width.IsNumeric() && !p->Width.IsEmpty() ? p->Width.ToDouble() : 0;
        c.DrawImage(left + p->Left, top + p->Top, w, p->Height, *p->Picture());
    }
    for (const auto& l : labels_)
        DrawFieldText(c, *l, left, top);
    for (const auto& f : fields_)
        DrawFieldText(c, *f, left, top);
    for (const auto& b : barcodes_) {
        if (b->Value.IsEmpty() || b->Value.IsNull()) continue;
        const uint32_t* color = (!c.IsPrinter() || c.UsesColor()) ? &b->ForeColor : nullptr;
        const double w = b->Width.IsNumeric() && !b->Width.IsEmpty() ? b->Width.ToDouble() : 0;
        c.DrawBarCode(left + b->Left, top + b->Top, w, b->Height, *b, color);
    }
}

}  // namespace formprint
