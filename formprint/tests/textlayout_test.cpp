// Laying text out in a field: single-line fitting with "...", alignment,
// multi-line breaking within Width and Height, and the drawing order of a
// form, measured with a fixed-width font (one unit per character, one unit
// per line).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formprint/model.h"
#include "sysfuncs/format.h"

using namespace formprint;

namespace {

// Stands in for an output device and writes down what the layout code asks of it. One character is
// one unit wide and one line one unit high, so expected positions can be worked out by hand.
class RecordingCanvas : public Canvas {
  public:
    struct Text {
        double x, y;
        std::string text;
        // Only whether a colour was passed is kept, not which one. A null colour pointer means the
        // output uses its own.
        bool colored;
        // Lets whole vectors be compared with EXPECT_EQ. The coordinates are compared exactly,
        // which works because the tests use only whole and half units.
        bool operator==(const Text&) const = default;
    };
    std::vector<Text> texts;
    std::vector<std::string> calls;  // kinds in drawing order
    // Starts as a colour image output. The drawing order test switches both flags to act as a
    // black-only printer.
    bool printer = false, color = true;

    double TextWidth(const std::string& text, const CFont&) override {
        return static_cast<double>(sysfuncs::Utf8Length(text));
    }
    double TextHeight(const CFont&) override { return 1; }
    bool IsPrinter() const override { return printer; }
    bool UsesColor() const override { return color; }
    void DrawLine(double, double, double, double, const Pen&) override { calls.push_back("line"); }
    void DrawBox(double, double, double, double, const Pen&) override { calls.push_back("box"); }
    void DrawCircle(double, double, double, double, bool arc, double, double, const Pen&) override {
        calls.push_back(arc ? "arc" : "circle");
    }
    void DrawImage(double, double, double, double, const Image&) override {
        calls.push_back("image");
    }
    void DrawText(double x, double y, const std::string& text, const CFont&,
                  const uint32_t* c) override {
        calls.push_back("text:" + text);
        texts.push_back({x, y, text, c != nullptr});
    }
    void DrawBarCode(double, double, double, double, const CBarCode& code,
                     const uint32_t*) override {
        calls.push_back("barcode:" + code.Value.ToString());
    }
};

// Builds a field at Left 2, Top 1. The width is a Variant so that a test can pass Variant() for a
// field without one.
CField Field(const std::string& value, Variant width, int alignment = 0, bool multiLine = false,
             double height = 1) {
    CField f;
    f.Name("F");
    f.Left = 2;
    f.Top = 1;
    f.Width = width;
    f.Alignment = alignment;
    f.MultiLine = multiLine;
    f.Height = height;
    f.Value = Variant(value);
    return f;
}

std::vector<RecordingCanvas::Text> Draw(const CField& f) {
    RecordingCanvas c;
    // The offset 10, 20 is added to the field's own 2, 1, so left-aligned text starts at 12, 21
    // throughout these tests.
    DrawFieldText(c, f, 10, 20);
    return c.texts;
}

}  // namespace

TEST(TextLayout, SingleLine) {
    // Text that fits whole may be exactly as wide as the field, but shortened text must be
    // narrower. In width 6, n + 3 < 6 gives n = 2 and "Ab..."; in width 4 not even "..."
    // qualifies, so nothing is drawn.
    struct Case {
        const char* why;
        CField field;
        // Right alignment ends the text at the field's right edge: 12 + 10 - 4 = 18. Centring
        // halves the spare room: 12 + (10 - 4) / 2 = 15. For shortened text the dots count too:
        // "Ab..." is 5 wide in 6, hence 12.5.
        std::vector<RecordingCanvas::Text> expected;
    } cases[] = {
        {"fits whole", Field("Hola", 10), {{12, 21, "Hola", true}}},
        {"exactly as wide fits", Field("Hola", 4), {{12, 21, "Hola", true}}},
        {"shortened: n + 3 < 6", Field("Abcdefgh", 6), {{12, 21, "Ab...", true}}},
        {"nothing narrower than the width", Field("Abcdefgh", 4), {}},
        {"only the first line", Field("uno\r\ndos", 10), {{12, 21, "uno", true}}},
        {"no width: nothing fits", Field("Hola", Variant()), {}},
        {"right", Field("Hola", 10, 1), {{18, 21, "Hola", true}}},
        {"centred", Field("Hola", 10, 2), {{15, 21, "Hola", true}}},
        {"centred, shortened, no room left",
         Field("Abcdefgh", 6, 2),
         {{12 + 0.5, 21, "Ab...", true}}},
        {"alignment 3 draws nothing", Field("Hola", 10, 3), {}},
        {"accents count as one character", Field("Añoñoño", 6), {{12, 21, "Añ...", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Draw(c.field), c.expected);
    }

    CField empty = Field("", 10);
    // Field() stores a string, so a value that is really Empty has to be set afterwards.
    empty.Value = Variant();
    EXPECT_TRUE(Draw(empty).empty());
    CField formatted = Field("", 12);
    formatted.Value = Variant(1234.5);
    // The format is applied before measuring and drawing: the number 1234.5 is drawn as
    // "1,234.50", 8 units wide in a field of 12.
    formatted.Format = Variant("#,##0.00");
    EXPECT_EQ(Draw(formatted), (std::vector<RecordingCanvas::Text>{{12, 21, "1,234.50", true}}));
}

TEST(TextLayout, MultiLine) {
    // Height limits the number of lines, and the last one allowed takes all the remaining text,
    // shortened if needed. With width 9 and height 2, "tres cuatro cinco" is left for line two; n
    // + 3 < 9 keeps 5 characters, giving "tres ...". A word too long for the field is cut into
    // pieces narrower than it, so width 5 gives pieces of 4.
    struct Case {
        const char* why;
        CField field;
        std::vector<std::string> lines;
    } cases[] = {
        {"breaks at the last space that fits",
         Field("uno dos tres cuatro", 9, 0, true, 5),
         {"uno dos", "tres", "cuatro"}},
        {"two lines of height: the second takes the rest with ...",
         Field("uno dos tres cuatro cinco", 9, 0, true, 2),
         {"uno dos", "tres ..."}},
        {"the rest fits on the last line",
         Field("uno dos tres", 9, 0, true, 2),
         {"uno dos", "tres"}},
        {"one line of height", Field("uno dos tres", 9, 0, true, 1), {"uno d..."}},
        {"a word wider than the field is cut",
         Field("abcdefghijkl xy", 5, 0, true, 4),
         {"abcd", "efgh", "ijkl", "xy"}},
        {"paragraphs",
         Field("uno\r\ndos tres\r\ncuatro", 9, 0, true, 5),
         {"uno", "dos tres", "cuatro"}},
        {"spaces after the break are dropped", Field("uno    dos", 5, 0, true, 5), {"uno ", "dos"}},
        {"nothing fits the width: only ...", Field("abc", 0.5, 0, true, 3), {"..."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto texts = Draw(c.field);
        std::vector<std::string> lines;
        for (size_t i = 0; i < texts.size(); ++i) {
            lines.push_back(texts[i].text);
            // These cases are all left-aligned, so each line starts at 10 + 2.
            EXPECT_EQ(texts[i].x, 12);
        }
        EXPECT_EQ(lines, c.lines);
        // Lines go down one text height at a time from the field's top.
        if (texts.size() == c.lines.size() && texts.size() > 1) {
            // Three lines starting at 21 end at 23. The check is skipped when the number of lines
            // is wrong, which the comparison above already reports.
            EXPECT_EQ(texts.back().y, 21 + texts.size() - 1.0);
        }
    }

    // Each line is aligned on its own.
    const auto right = Draw(Field("uno dos tres", 9, 1, true, 5));
    // Must stop on failure, because the checks below index both elements.
    ASSERT_EQ(right.size(), 2u);
    // The right edge is 12 + 9 = 21. "uno dos" is 7 wide and starts at 14, while "tres" is 4 wide
    // and starts at 17.
    EXPECT_EQ(right[0].x, 12 + 9 - 7);
    EXPECT_EQ(right[1].x, 12 + 9 - 4);
    EXPECT_EQ(right[1].y, 22);
}

// Elements are added in a different order from the one expected on the canvas, so the result shows
// that PrintForm orders by kind. Within a kind they keep the order in which they were added.
TEST(TextLayout, FormDrawingOrderAndColour) {
    CForm form;
    auto field = std::make_shared<CField>(Field("campo", 10));
    form.AddField(field);
    auto label = std::make_shared<CField>(Field("rotulo", Variant()));
    label->Name("R");
    // With no measure passed in, the label's width cannot be taken from its text and stays Empty,
    // so nothing fits.
    form.AddLabel(label, nullptr);
    auto code = std::make_shared<CBarCode>();
    code->Name("C");
    code->Value = Variant("123");
    form.AddBarCode(code);
    auto empty = std::make_shared<CBarCode>();
    empty->Name("Vacio");
    form.AddBarCode(empty);
    auto circle = std::make_shared<CCircle>();
    form.AddCircle(circle);  // radius 0
    auto arc = std::make_shared<CCircle>();
    arc->Radius = 1;
    // Setting just the start angle is enough to make the circle an arc.
    arc->StartArc = Variant(1.0);
    form.AddCircle(arc);
    form.AddLine(std::make_shared<CLine>());
    auto box = std::make_shared<CLine>();
    box->Box = true;
    form.AddLine(box);

    RecordingCanvas image;
    form.PrintForm(image, 0, 0);
    // A label without a width measured by no output prints nothing; lines,
    // then circles, then text, then bar codes with a value.
    EXPECT_EQ(image.calls, (std::vector<std::string>{"line", "box", "circle", "arc", "text:campo",
                                                     "barcode:123"}));

    // A fresh recorder, so that the calls from the image run do not mix with these.
    RecordingCanvas printer;
    printer.printer = true;
    printer.color = false;
    form.PrintForm(printer, 0, 0);
    // A printer skips circles of radius 0 and keeps its own colour in black-only mode.
    EXPECT_EQ(printer.calls,
              (std::vector<std::string>{"line", "box", "arc", "text:campo", "barcode:123"}));
    ASSERT_EQ(printer.texts.size(), 1u);
    // A printer without colour receives a null colour pointer.
    EXPECT_FALSE(printer.texts[0].colored);
}
