/*
 * Turns a form file into page settings and a CForm by walking the lexer's tokens, with methods for
 * each kind of block. Page settings come first, then BeginForm, the form's position and size, the
 * elements and EndForm. The methods share a rule about the current token: a property reader leaves
 * its value current for the enclosing loop to step over, and a block reader returns with its
 * closing keyword current for its caller. A block ends at the first token it does not recognise,
 * so a misspelt property is reported as a missing closing keyword.
 */
#include "formprint/parser.h"

#include <cmath>
#include <limits>

#include "sysfuncs/error.h"
#include "sysfuncs/errors.h"

namespace formprint {
namespace {

constexpr const char* kSource = "PrinterForms";

// A value that is empty or not numeric leaves the property as it was.
double ToNumber(const Variant& v, double current) {
    return v.IsNumeric() && !v.IsEmpty() ? v.ToDouble() : current;
}

// A whole-number property of type T: rounded half to even; a value outside
// the type's range is an overflow, as in any integer assignment.
template <typename T>
T ToInt(const Variant& v, T current) {
    if (!v.IsNumeric() || v.IsEmpty()) return current;
    // With the default rounding mode 2.5 becomes 2 and 3.5 becomes 4. The range is tested after
    // rounding, so for int16_t 32767.4 is accepted while 32767.5 rounds to 32768 and overflows.
    const double d = std::nearbyint(v.ToDouble());
    // Must come before the cast, because converting an out-of-range double to an integer is
    // undefined. Written as a negation, the test also rejects NaN.
    if (!(d >= static_cast<double>(std::numeric_limits<T>::min()) &&
          d <= static_cast<double>(std::numeric_limits<T>::max())))
        throw sysfuncs::Error(6, kSource, "Desbordamiento");
    return static_cast<T>(d);
}

}  // namespace

// Always throws, which is why Boolean can end with a call to it and return nothing after it.
void FormParser::Fail(const std::string& description) const {
    throw sysfuncs::Error(1, kSource, description);
}

// The current value goes in as the default, so a property written as "= Default" keeps what it
// had. The lexer reads the '=' and the number, and the number stays the current token.
Variant FormParser::Number(const Variant& current) {
    return lex_.GetNumber(current);
}

// Accepts exactly 0 and -1; a 1 is an error, and Default counts as false.
bool FormParser::Boolean() {
    const Variant v = lex_.GetNumber(Variant(0));
    const double d = v.ToDouble();
    if (d == 0) return false;
    if (d == -1) return true;
    Fail("Se esperaba Falso (0) o Verdadero (-1). Linea : " + std::to_string(lex_.Line()));
}

// An empty default goes in so that the word Default can be told from a number; it then yields the
// colour the caller chose.
uint32_t FormParser::Color(uint32_t def) {
    const Variant v = lex_.GetNumber(Variant());
    if (v.IsEmpty()) return def;
    const double d = v.ToDouble();
    // A number outside 0 to 15 or with a fraction, such as 3.5, is refused rather than rounded.
    // The -1 makes PaletteColor throw its own error, and testing first keeps the cast below within
    // range.
    if (!(d >= 0 && d <= 15) || d != std::floor(d)) return PaletteColor(-1);
    return PaletteColor(static_cast<int>(d));
}

// Runs the whole parse inside sysfuncs::Contain, so errors from any block pass through that one
// place.
void FormParser::Parse() {
    sysfuncs::Contain("FormParser", [&] { ParseForm(); });
}

void FormParser::ParseForm() {
    // Page settings.
    lex_.Match(Tok::BeginForm);  // reads the first token
    // The result of Match above is not needed; the call only loads a first token so that Current
    // has something to return. This loop accepts settings in any order, and a repeated one
    // replaces the earlier value.
    for (;;) {
        const Tok t = lex_.Current();
        if (t != Tok::FormsVertical && t != Tok::FormsHorizontal && t != Tok::ScaleMode &&
            t != Tok::Orientation && t != Tok::PaperBin && t != Tok::PaperSize &&
            t != Tok::PrintQuality && t != Tok::Width && t != Tok::Height)
            break;
        PageSetting();
        lex_.Advance();
    }
    // Width and Height before this keyword describe the page; after it they describe the form.
    if (!lex_.Match(Tok::BeginForm)) Fail("No se Encontro BeginForm");
    // The form is created only once BeginForm is found. An error later on leaves it holding the
    // elements added so far.
    form_ = std::make_shared<CForm>();
    lex_.Advance();
    FormHeader();
    // Header properties are read only before the first element. A Top after an element makes
    // Element return false, and the parse then fails with "Falto EndForm".
    while (Element()) {
    }
    if (!lex_.Match(Tok::EndForm)) Fail("Falto EndForm");
    // Nothing after EndForm is read.
}

// Handles the setting that is the current token and leaves its value current; ParseForm advances.
// The small settings are limited to 16 bits, so 40000 is an overflow error.
void FormParser::PageSetting() {
    switch (lex_.Current()) {
        case Tok::FormsVertical:
            page_.FormsVertical = ToInt<int16_t>(Number(page_.FormsVertical),
                                                 static_cast<int16_t>(page_.FormsVertical));
            break;
        case Tok::FormsHorizontal:
            page_.FormsHorizontal = ToInt<int16_t>(Number(page_.FormsHorizontal),
                                                   static_cast<int16_t>(page_.FormsHorizontal));
            break;
        case Tok::ScaleMode:
            page_.ScaleMode =
                ToInt<int16_t>(Number(page_.ScaleMode), static_cast<int16_t>(page_.ScaleMode));
            break;
        case Tok::Orientation:
            page_.Orientation =
                ToInt<int16_t>(Number(page_.Orientation), static_cast<int16_t>(page_.Orientation));
            break;
        case Tok::PaperBin:
            page_.PaperBin =
                ToInt<int16_t>(Number(page_.PaperBin), static_cast<int16_t>(page_.PaperBin));
            break;
        case Tok::PaperSize:
            page_.PaperSize =
                ToInt<int16_t>(Number(page_.PaperSize), static_cast<int16_t>(page_.PaperSize));
            break;
        case Tok::PrintQuality:
            page_.PrintQuality = ToInt<int16_t>(Number(page_.PrintQuality),
                                                static_cast<int16_t>(page_.PrintQuality));
            break;
        case Tok::Width: {
            const Variant v = Number(Variant());
            // Default leaves both the size and its flag untouched, so the flag records that the
            // file gave a number. The conversion runs first, so an overflow throws before the flag
            // is set.
            if (!v.IsEmpty()) page_.Width = ToInt<int32_t>(v, 0), page_.widthSet = true;
            break;
        }
        case Tok::Height: {
            const Variant v = Number(Variant());
            if (!v.IsEmpty()) page_.Height = ToInt<int32_t>(v, 0), page_.heightSet = true;
            break;
        }
        default:
            break;
    }
}

// Returns at the first token that is not a header property without consuming it, so Element can
// examine that same token.
void FormParser::FormHeader() {
    for (;;) {
        CForm& f = *form_;
        if (lex_.Match(Tok::Top))
            f.Top = ToNumber(Number(f.Top), f.Top);
        else if (lex_.Match(Tok::Left))
            f.Left = ToNumber(Number(f.Left), f.Left);
        else if (lex_.Match(Tok::Width))
            f.Width = ToNumber(Number(f.Width), f.Width);
        else if (lex_.Match(Tok::Height))
            f.Height = ToNumber(Number(f.Height), f.Height);
        else
            return;
        lex_.Advance();
    }
}

// Dispatches on the opening keyword and returns false without moving when there is none, which
// ends the loop in ParseForm. Fonts go into the form as they are met, so a font must be defined
// before the elements that name it.
bool FormParser::Element() {
    if (lex_.Match(Tok::BeginFIELD))
        FieldBlock(false);
    else if (lex_.Match(Tok::BEGINLABEL))
        FieldBlock(true);
    else if (lex_.Match(Tok::BeginFont))
        form_->AddFont(FontBlock());
    else if (lex_.Match(Tok::BeginPicture))
        PictureBlock();
    else if (lex_.Match(Tok::BeginBarCode))
        BarCodeBlock();
    else if (lex_.Match(Tok::BeginLine))
        LineBlock();
    else if (lex_.Match(Tok::BeginCircle))
        CircleBlock();
    else
        return false;
    lex_.Advance();  // past the closing keyword
    return true;
}

std::shared_ptr<CFont> FormParser::FontNamed() {
    const Variant v = lex_.GetString(Variant(""));
    const std::string name = v.IsNull() ? "" : v.ToString();
    // Checked before calling Font so that an undefined name is reported with its line number
    // instead of the form's general "not found" error.
    if (name.empty() || !form_->HasFont(name))
        throw sysfuncs::Error(1, kSource,
                              "No se definio el font. Linea : " + std::to_string(lex_.Line()));
    // Hands back the form's own font object, not a copy.
    return form_->Font(name);
}

// Returns true after reading a property, with its value as the current token, and false with
// nothing consumed. The repeat pointer is null for labels, which therefore accept no indexes,
// increments or data source.
bool FormParser::ValuedProperty(CValued& e, CRepeat* repeat) {
    switch (lex_.Current()) {
        case Tok::Top:
            e.Top = ToNumber(Number(e.Top), e.Top);
            return true;
        case Tok::Left:
            e.Left = ToNumber(Number(e.Left), e.Left);
            return true;
        case Tok::Width: {
            const Variant v = Number(e.Width);
            // The width stays empty until a number is given; for a label, AddLabel depends on that
            // to measure the text.
            if (!v.IsEmpty()) e.Width = v.ToDouble();
            return true;
        }
        case Tok::Height:
            e.Height = ToNumber(Number(e.Height), e.Height);
            return true;
        case Tok::BackColor:
            e.BackColor = Color(kWhite);
            return true;
        case Tok::ForeColor:
            e.ForeColor = Color(kBlack);
            return true;
        case Tok::Alignment:
            e.Alignment = ToInt<int32_t>(Number(e.Alignment), e.Alignment);
            return true;
        case Tok::Value:
            // The text is stored as the default value, the one CleanValue restores for fields.
            e.DefaultValue(lex_.GetString(Variant("")));
            return true;
        default:
            break;
    }
    if (!repeat) return false;
    switch (lex_.Current()) {
        case Tok::Indexes:
            repeat->Indexes =
                ToInt<int16_t>(Number(repeat->Indexes), static_cast<int16_t>(repeat->Indexes));
            return true;
        case Tok::LeftIncrement:
            // Default resets the increment to 0 here instead of keeping an earlier value.
            repeat->LeftIncrement = ToNumber(Number(0), 0);
            return true;
        case Tok::TopIncrement:
            repeat->TopIncrement = ToNumber(Number(0), 0);
            return true;
        case Tok::DataSource:
            e.DataSource = lex_.GetString(e.DataSource);
            return true;
        default:
            return false;
    }
}

namespace {

// Hands a finished field or bar code to `add`: as it is, or as its repeated
// instances 1..n, each offset by the increments (the form names them).
template <typename T, typename Add>
void AddRepeated(const std::shared_ptr<T>& e, const CRepeat& repeat, Add add) {
    // Without indexes the element itself is added, with Index unset, so its name gets no suffix.
    if (repeat.Indexes <= 0) {
        add(e);
        return;
    }
    // The first instance stays at the written position. With Top 100, TopIncrement 50 and Indexes
    // 3, the copies sit at 100, 150 and 200, and "Total" becomes "Total(1)" to "Total(3)". The
    // original serves only as a template and is not added.
    for (int i = 1; i <= repeat.Indexes; ++i) {
        auto copy = std::make_shared<T>(*e);
        copy->Top = e->Top + repeat.TopIncrement * (i - 1);
        copy->Left = e->Left + repeat.LeftIncrement * (i - 1);
        copy->Index = i;
        copy->MaxIndex = repeat.Indexes;
        add(copy);
    }
}

}  // namespace

// Reads a field or a label, which share their syntax apart from the repeat properties and the
// closing keyword. The name is read first, and Advance then moves to the first property.
void FormParser::FieldBlock(bool label) {
    const std::string name = lex_.GetStringID(Variant("")).ToString();
    CFieldDef def;
    const std::shared_ptr<CField> field = def.Field();
    CField& f = *field;
    f.Name(name);
    lex_.Advance();
    // The advance sits in the loop header so that continue also steps over the value just read. It
    // also steps over EndFont when a font block is nested, since FontBlock returns with that
    // keyword current.
    for (;; lex_.Advance()) {
        if (ValuedProperty(f, label ? nullptr : &def)) continue;
        if (lex_.Match(Tok::Format))
            f.Format = lex_.GetString(f.Format);
        else if (lex_.Match(Tok::MultiLine))
            f.MultiLine = Boolean();
        else if (lex_.Match(Tok::Font))
            f.Font(FontNamed());
        else if (lex_.Match(Tok::BeginFont))
            f.Font(FontBlock());  // the element's own font, after its EndFont
        else
            break;
    }
    if (label) {
        if (!lex_.Match(Tok::EndLabel)) Fail("Falto EndLabel: " + name);
        form_->AddLabel(field, env_.measure);
        return;
    }
    if (!lex_.Match(Tok::EndField)) Fail("Falto EndField: " + name);
    AddRepeated(field, def, [&](const std::shared_ptr<CField>& instance) {
        // Each instance has a font object of its own.
        if (instance != field) instance->Font(std::make_shared<CFont>(*field->Font()));
        form_->AddField(instance);
    });
}

// Only builds the font; the caller decides where it goes. Element registers it with the form,
// while FieldBlock gives it to one element, so a font nested in a field cannot be found by name
// later.
std::shared_ptr<CFont> FormParser::FontBlock() {
    auto font = std::make_shared<CFont>();
    font->Name = lex_.GetStringID(Variant(""));
    lex_.Advance();
    for (;;) {
        switch (lex_.Current()) {
            case Tok::Name:
                font->FontName = lex_.GetString(font->FontName);
                break;
            case Tok::Size:
                font->Size(lex_.GetNumber(font->Size()));
                break;
            case Tok::Charset:
                // Goes through the setter, which may ignore the number and keep the earlier
                // charset.
                font->Charset(lex_.GetNumber(font->Charset()));
                break;
            case Tok::Weight:
                font->Weight(lex_.GetNumber(font->Weight()));
                break;
            case Tok::Underline:
                font->Underline = Boolean();
                break;
            case Tok::Italic:
                font->Italic = Boolean();
                break;
            case Tok::Strikethrough:
                font->Strikethrough = Boolean();
                break;
            default:
                // Any token that is not a font property must be EndFont. It stays current on
                // return, for the caller to step over.
                if (!lex_.Match(Tok::EndFont)) Fail("Falto EndFont");
                return font;
        }
        lex_.Advance();
    }
}

void FormParser::PictureBlock() {
    const std::string name = lex_.GetStringID(Variant("")).ToString();
    auto p = std::make_shared<CPicture>(env_.loader);
    p->Name(name);
    lex_.Advance();
    for (;;) {
        switch (lex_.Current()) {
            case Tok::Top:
                p->Top = ToNumber(Number(p->Top), p->Top);
                break;
            case Tok::Left:
                p->Left = ToNumber(Number(p->Left), p->Left);
                break;
            case Tok::Width: {
                const Variant v = Number(p->Width);
                if (!v.IsEmpty()) p->Width = v.ToDouble();
                break;
            }
            case Tok::Height:
                p->Height = ToNumber(Number(p->Height), p->Height);
                break;
            case Tok::DataSource:
                p->DataSource = lex_.GetString(p->DataSource);
                break;
            case Tok::PicturePath:
                // The image is loaded during the parse, so a path that cannot be loaded throws
                // from here and the picture never reaches the form. Without a loader, any
                // non-empty path fails this way.
                p->PicturePath(lex_.GetString(Variant("")).ToString());
                break;
            default:
                if (!lex_.Match(Tok::EndPicture)) Fail("Falto EndPicture: " + name);
                form_->AddPicture(p);
                return;
        }
        lex_.Advance();
    }
}

// Follows the same steps as FieldBlock, including repeats, but a bar code takes no font
// properties.
void FormParser::BarCodeBlock() {
    const std::string name = lex_.GetStringID(Variant("")).ToString();
    CBarCodeDef def;
    const std::shared_ptr<CBarCode> code = def.BarCode();
    CBarCode& b = *code;
    b.Name(name);
    lex_.Advance();
    for (;; lex_.Advance()) {
        if (ValuedProperty(b, &def)) continue;
        // These three are rounded to whole numbers and fall back to 0 for Default, whatever was
        // set before.
        if (lex_.Match(Tok::Direction))
            b.Direction = ToInt<int32_t>(Number(0), 0);
        else if (lex_.Match(Tok::Style))
            b.Style = ToInt<int32_t>(Number(0), 0);
        else if (lex_.Match(Tok::UPCNotches))
            b.UPCNotches = ToInt<int32_t>(Number(0), 0);
        else
            break;
    }
    if (!lex_.Match(Tok::EndBarCode)) Fail("Falto EndBarCode: " + name);
    AddRepeated(code, def,
                [&](const std::shared_ptr<CBarCode>& instance) { form_->AddBarCode(instance); });
}

// Covers what lines and circles share. Height is not among them: a line ends at its Right and
// Bottom, and a circle takes its size from Radius.
bool FormParser::ShapeProperty(CShape& e) {
    switch (lex_.Current()) {
        case Tok::Top:
            e.Top = ToNumber(Number(e.Top), e.Top);
            return true;
        case Tok::Left:
            e.Left = ToNumber(Number(e.Left), e.Left);
            return true;
        case Tok::Width:
            e.Width = ToNumber(Number(e.Width), e.Width);
            return true;
        case Tok::ForeColor:
            e.ForeColor = Color(kSysWindowText);
            return true;
        case Tok::Style:
            e.Style = ToInt<int32_t>(Number(e.Style), e.Style);
            return true;
        case Tok::Mode:
            e.Mode = ToInt<int32_t>(Number(e.Mode), e.Mode);
            return true;
        case Tok::FillColor: {
            // A colour value (32-bit), not a palette index.
            const auto current = static_cast<int32_t>(e.FillColor);
            e.FillColor = static_cast<uint32_t>(ToInt<int32_t>(Number(current), current));
            return true;
        }
        case Tok::FillStyle:
            e.FillStyle = ToInt<int32_t>(Number(e.FillStyle), e.FillStyle);
            return true;
        default:
            return false;
    }
}

// Lines and circles have no name, so the token after the opening keyword is already a property.
void FormParser::LineBlock() {
    auto l = std::make_shared<CLine>();
    lex_.Advance();
    for (;; lex_.Advance()) {
        if (ShapeProperty(*l)) continue;
        if (lex_.Match(Tok::Bottom))
            l->Bottom = ToNumber(Number(l->Bottom), l->Bottom);
        else if (lex_.Match(Tok::Right))
            l->Right = ToNumber(Number(l->Right), l->Right);
        else if (lex_.Match(Tok::Box))
            l->Box = ToNumber(Number(l->Box ? 1 : 0), 0) != 0;
        else
            break;
    }
    if (!lex_.Match(Tok::EndLine)) Fail("Falto EndLine");
    form_->AddLine(l);
}

void FormParser::CircleBlock() {
    auto c = std::make_shared<CCircle>();
    lex_.Advance();
    for (;; lex_.Advance()) {
        if (ShapeProperty(*c)) continue;
        if (lex_.Match(Tok::Radius))
            c->Radius = ToNumber(Number(c->Radius), c->Radius);
        else if (lex_.Match(Tok::Aspect))
            c->Aspect = ToNumber(Number(c->Aspect), c->Aspect);
        else if (lex_.Match(Tok::Start))
            c->StartArc = Number(c->StartArc);
        else if (lex_.Match(Tok::End))
            c->EndArc = Number(c->EndArc);
        else
            break;
    }
    if (!lex_.Match(Tok::EndCircle)) Fail("Falto EndCircle");
    form_->AddCircle(c);
}

}  // namespace formprint
