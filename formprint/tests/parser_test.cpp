// The form-file parser and the form model it builds: snippets with their
// outcome or exact error, repeated instances, fonts, defaults, and the
// model's keyed tables and value members.
#include "formprint/parser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "sysfuncs/format.h"
#include "testsupport/errors.h"
#include "testsupport/tempdir.h"

using namespace formprint;
using testsupport::ErrorOf;

namespace {

// Every character is 0.1 wide; a line is 0.2 high.
class FixedMeasure : public TextMeasure {
  public:
    double TextWidth(const std::string& text, const CFont&) override {
        // Counts characters, not bytes, so an accented letter is as wide as any other. The Fonts
        // test relies on this: "ABCD" measures 4 * 0.1 = 0.4.
        return 0.1 * sysfuncs::Utf8Length(text);
    }
    double TextHeight(const CFont&) override { return 0.2; }
};

// What one parse leaves behind. The form exists before parsing starts and is shared with the
// parser, so whatever was added before an error can still be inspected. Error number 0 stands for
// a parse that raised nothing.
struct Outcome {
    std::shared_ptr<CForm> form = std::make_shared<CForm>();
    PageSettings page;
    sysfuncs::Error error{0, "", ""};
};

// Parses `text` as a form file; pictures load through `loader`.
Outcome Parse(const std::string& text, ImageLoader loader = {}) {
    // Declared first so that it is destroyed last: the lexer, which works on a file inside this
    // directory, goes away before it does.
    testsupport::TempDir dir;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the lexer is given its name. Binary mode writes the snippet's line ends unchanged.
    std::ofstream(dir.file("form.txt"), std::ios::binary) << text;
    Outcome out;
    CLex lex;
    lex.FileName(dir.file("form.txt"));
    // The parser is handed the address of this object, so it must stay alive until Parse() has
    // returned.
    FixedMeasure measure;
    FormParser parser(lex, out.form, out.page, {&measure, std::move(loader)});
    // The error is caught here rather than left to escape, so the caller gets the partly built
    // form and page settings together with it.
    out.error = ErrorOf([&] { parser.Parse(); });
    return out;
}

std::string Wrap(const std::string& elements) {
    return "BeginForm\n" + elements + "EndForm\n";
}

}  // namespace

// A line that is not a property of the open block ends its property list, so a misspelt or foreign
// property such as Topp is reported as a missing End keyword, not as an unknown name. "Top=1"
// without spaces and a blank line between properties end the list in the same way. A property that
// is recognised but has a bad value gets a message of its own with the line number.
TEST(Parser, Errors) {
    struct Case {
        // Order matters in some snippets. A font must be defined above the element that uses it,
        // so naming "Titulo" before its BeginFont fails. Indexes = 2 on "l" creates l(1) and l(2),
        // which do not clash with an existing "L", but a later field called "L(2)" does.
        std::string text;
        // Most failures carry number 1. A colour index that is too high (16) or fractional (1.5)
        // gives 5, and a number too large for its property, such as Indexes = 40000, gives 6.
        long number;
        // Tells which layer refused the input: LexicalAnalizer for a malformed token, PrinterForms
        // for the structure or a property value, and Form for a name the model will not accept.
        const char* source;
        // Compared in full, so the wording, the spacing around "Linea" and the accents count.
        // Duplicate messages quote the name as the second definition spells it: "Total" followed
        // by "TOTAL" reports TOTAL.
        const char* description;
    } cases[] = {
        {"Top = 1\nBeginForm\nEndForm\n", 1, "PrinterForms", "No se Encontro BeginForm"},
        {"FormsVertical = 2\nWidht = 3\nBeginForm\nEndForm\n", 1, "PrinterForms",
         "No se Encontro BeginForm"},
        {"", 1, "PrinterForms", "No se Encontro BeginForm"},
        {"BeginForm\nBeginLine\nEndLine\n", 1, "PrinterForms", "Falto EndForm"},
        {Wrap("BeginFIELD \"A\"\nTop=1\nEndField\n"), 1, "PrinterForms", "Falto EndField: A"},
        {Wrap("BeginFIELD \"A\"\nTop = 1\n\nLeft = 2\nEndField\n"), 1, "PrinterForms",
         "Falto EndField: A"},
        {Wrap("BeginFIELD \"A\"\nTopp = 1\nEndField\n"), 1, "PrinterForms", "Falto EndField: A"},
        {Wrap("BEGINLABEL \"L\"\nIndexes = 2\nEndLabel\n"), 1, "PrinterForms", "Falto EndLabel: L"},
        {Wrap("BEGINLABEL \"L\"\nDataSource = \"x\"\nEndLabel\n"), 1, "PrinterForms",
         "Falto EndLabel: L"},
        {Wrap("BeginFont \"F\"\nBold = -1\nEndFont\n"), 1, "PrinterForms", "Falto EndFont"},
        {Wrap("BeginPicture \"P\"\nValue = \"x\"\nEndPicture\n"), 1, "PrinterForms",
         "Falto EndPicture: P"},
        {Wrap("BeginBarCode Default\nFont = \"x\"\nEndBarCode\n"), 1, "PrinterForms",
         "Falto EndBarCode: "},
        {Wrap("BeginLine\nRadius = 1\nEndLine\n"), 1, "PrinterForms", "Falto EndLine"},
        {Wrap("BeginCircle\nBox = 1\nEndCircle\n"), 1, "PrinterForms", "Falto EndCircle"},
        {Wrap("BeginFIELD \"A\"\nValue = \"abc\nEndField\n"), 1, "LexicalAnalizer",
         "Se esperaba una literal, Linea:3"},
        {Wrap("BeginFIELD \"A\"\nTop = uno\nEndField\n"), 1, "LexicalAnalizer",
         "Se esperaba un numero, Linea:3"},
        {Wrap("BeginFIELD \"A\"\nTop 1\nEndField\n"), 1, "LexicalAnalizer",
         "Se esperaba el signo '=', Linea:3"},
        {Wrap("BeginFIELD Top\nEndField\n"), 1, "LexicalAnalizer",
         "Se esperaba el nombre del campo. Linea:2"},
        {Wrap("BeginFIELD \"A\"\nMultiLine = 1\nEndField\n"), 1, "PrinterForms",
         "Se esperaba Falso (0) o Verdadero (-1). Linea : 3"},
        {Wrap("BeginFont \"F\"\nItalic = 2\nEndFont\n"), 1, "PrinterForms",
         "Se esperaba Falso (0) o Verdadero (-1). Linea : 3"},
        {Wrap("BeginFIELD \"A\"\nFont = \"Titulo\"\nEndField\nBeginFont \"Titulo\"\nEndFont\n"), 1,
         "PrinterForms", "No se definio el font. Linea : 3"},
        {Wrap("BeginFIELD \"A\"\nFont = Default\nEndField\n"), 1, "PrinterForms",
         "No se definio el font. Linea : 3"},
        {Wrap("BeginFIELD \"Total\"\nEndField\nBeginFIELD \"TOTAL\"\nEndField\n"), 1, "Form",
         "Campo ya existe: TOTAL"},
        {Wrap("BeginFIELD \"L\"\nEndField\nBeginFIELD \"l\"\nIndexes = 2\nEndField\nBeginFIELD "
              "\"L(2)\"\nEndField\n"),
         1, "Form", "Campo ya existe: L(2)"},
        {Wrap("BEGINLABEL \"E\"\nEndLabel\nBEGINLABEL \"e\"\nEndLabel\n"), 1, "Form",
         "Etiqueta ya existe: e"},
        {Wrap("BeginFont \"F\"\nEndFont\nBeginFont \"f\"\nEndFont\n"), 1, "Form",
         "Font ya existe: f"},
        {Wrap("BeginFont Default\nEndFont\n"), 1, "Form",
         "Debe especificar un Identificador para el font"},
        {Wrap("BeginPicture \"P\"\nEndPicture\nBeginPicture \"p\"\nEndPicture\n"), 1, "Form",
         "Nombre de imagen ya existe: p"},
        {Wrap("BeginBarCode \"C\"\nEndBarCode\nBeginBarCode \"c\"\nEndBarCode\n"), 1, "Form",
         "Codigo de Barras ya existe: c"},
        {Wrap("BeginFIELD \"A\"\nForeColor = 16\nEndField\n"), 5, "PrinterForms",
         "Llamada a procedimiento o argumento no válido"},
        {Wrap("BeginFIELD \"A\"\nBackColor = 1.5\nEndField\n"), 5, "PrinterForms",
         "Llamada a procedimiento o argumento no válido"},
        {Wrap("BeginFIELD \"A\"\nIndexes = 40000\nEndField\n"), 6, "PrinterForms",
         "Desbordamiento"},
        {Wrap("BeginLine\nFillColor = 99999999999\nEndLine\n"), 6, "PrinterForms",
         "Desbordamiento"},
    };
    for (const auto& c : cases) {
        // Adds the snippet to any failure message. The checks below are EXPECTs, so one bad row
        // does not hide the rows after it.
        SCOPED_TRACE(c.text);
        const Outcome o = Parse(c.text);
        EXPECT_EQ(o.error.Number(), c.number);
        EXPECT_EQ(o.error.Source(), c.source);
        EXPECT_EQ(o.error.Description(), c.description);
    }
}

// Settings above BeginForm go to the page and those below it to the form, even when they share a
// name such as Width. Keywords match in any case, and nothing after ENDFORM is analysed: the
// unclosed quote on the last line raises no error.
TEST(Parser, KeywordCaseCommentsAndDefaults) {
    const Outcome o = Parse(
        "' receipt\n"
        "formsvertical = 3   ' three down\n"
        "FORMSHORIZONTAL = 2\n"
        "ScaleMode = 5\n"
        "Width = Default\n"
        "BeginForm\n"
        "  Top = 0.5\n"
        "  left = 0.25\n"
        "\tWidth = 4\n"
        "  Height = Default\n"
        "  beginfield \"A\"\n"
        "    top = 1\n"
        "    TOP = 1.5 ' the last one wins\n"
        "    Top = Default\n"
        "    Value = \"Hola  mundo\"\n"
        "    MultiLine = -1\n"
        "    MultiLine = Default\n"
        "    Alignment = 2\n"
        "    Format = \"#,##0.00\"\n"
        "    ForeColor = 12\n"
        "    BackColor = Default\n"
        "  endfield\n"
        "  BeginFIELD \"B\"\n"
        "    Value = \"\"\n"
        "    DataSource = \"Neto\"\n"
        "  EndField\n"
        "ENDFORM\n"
        "anything at all \" BeginForm\n");
    // Stops the test here if parsing failed, since the lookups below need the fields to exist.
    ASSERT_EQ(o.error.Number(), 0) << o.error.Description();
    EXPECT_EQ(o.page.FormsVertical, 3);
    EXPECT_EQ(o.page.FormsHorizontal, 2);
    EXPECT_EQ(o.page.ScaleMode, 5);
    // Width = Default at page level leaves the width unset. The Width = 4 inside the form is a
    // separate value and does not touch this flag.
    EXPECT_FALSE(o.page.widthSet);
    const CForm& f = *o.form;
    EXPECT_EQ(f.Top, 0.5);
    EXPECT_EQ(f.Left, 0.25);
    EXPECT_EQ(f.Width, 4);
    EXPECT_EQ(f.Height, 0);
    const auto a = f.Field("a");  // keys ignore case
    // Top is given as 1, then 1.5, then Default. A number replaces the earlier one, but Default
    // leaves this property as it was, so 1.5 remains.
    EXPECT_EQ(a->Top, 1.5);
    EXPECT_EQ(a->Value.ToString(), "Hola  mundo");
    // The value in the file is also kept as the default, which is what CleanValue later restores.
    EXPECT_EQ(a->DefaultValue().ToString(), "Hola  mundo");
    // Unlike Top, a flag does go back on Default: -1 sets MultiLine and the following Default
    // clears it.
    EXPECT_FALSE(a->MultiLine);
    EXPECT_EQ(a->Alignment, 2);
    EXPECT_EQ(a->Format.ToString(), "#,##0.00");
    // ForeColor is a palette index in the file and is stored as a colour with red in the lowest
    // byte, so 12 becomes 0x0000FF.
    EXPECT_EQ(a->ForeColor, 0x0000FFu);  // light red
    EXPECT_EQ(a->BackColor, kWhite);
    // A width that was not given stays Empty instead of becoming 0, so layout can tell the two
    // apart. Height has a real default instead.
    EXPECT_TRUE(a->Width.IsEmpty());
    EXPECT_EQ(a->Height, 0.1667);
    // Without a DataSource line the field takes its own name as the key for its data. Field B
    // shows the explicit case.
    EXPECT_EQ(a->DataSource.ToString(), "A");
    const auto b = f.Field("B");
    EXPECT_EQ(b->Value.ToString(), "");
    EXPECT_EQ(b->DataSource.ToString(), "Neto");
}

// Indexes = n turns one block into n elements named Name(1) to Name(n), each moved on from the one
// before by the increments.
TEST(Parser, RepeatedInstances) {
    const Outcome o =
        Parse(Wrap("BeginFont \"Chica\"\nSize = 8\nEndFont\n"
                   "BeginFIELD \"Linea\"\nIndexes = 3\nTop = 2\nTopIncrement = 0.25\nLeft = "
                   "1\nLeftIncrement = 0.5\n"
                   "Font = \"Chica\"\nValue = \"-\"\nEndField\n"
                   "BeginBarCode \"Cod\"\nIndexes = 2\nLeftIncrement = 1\nStyle = 5\nValue = "
                   "\"123\"\nEndBarCode\n"));
    ASSERT_EQ(o.error.Number(), 0) << o.error.Description();
    const CForm& f = *o.form;
    ASSERT_EQ(f.Fields().size(), 3u);
    // Instance i sits at the start plus (i - 1) increments. For i = 3 that is 2 + 2 * 0.25 = 2.5
    // for Top and 1 + 2 * 0.5 = 2 for Left. These values are exact in binary, so plain equality
    // works.
    const double tops[] = {2, 2.25, 2.5}, lefts[] = {1, 1.5, 2};
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        const std::string key = "Linea(" + std::to_string(i) + ")";
        const auto l = f.Field(key);
        EXPECT_EQ(l->Name().ToString(), key);
        // The default DataSource comes from the instance name, index included, so each repeated
        // line can be given its own value.
        EXPECT_EQ(l->DataSource.ToString(), key);
        EXPECT_EQ(l->Top, tops[i - 1]);
        EXPECT_EQ(l->Left, lefts[i - 1]);
        EXPECT_EQ(l->Index.ToLong(), i);
        EXPECT_EQ(l->MaxIndex.ToLong(), 3);
        EXPECT_EQ(l->Font()->Size().ToDouble(), 8);
        EXPECT_EQ(l->Value.ToString(), "-");
    }
    // Each instance has a font of its own.
    EXPECT_NE(f.Field("Linea(1)")->Font().get(), f.Field("Linea(2)")->Font().get());
    // Nor is it the table's font, although the size matches: repeated instances get copies, so
    // changing one leaves "Chica" alone.
    EXPECT_NE(f.Field("Linea(1)")->Font().get(), f.Font("Chica").get());
    ASSERT_EQ(f.BarCodes().size(), 2u);
    // Left was never given and starts at 0, so one increment of 1 puts the second instance at 1.
    EXPECT_EQ(f.BarCode("cod(2)")->Left, 1);
    EXPECT_EQ(f.BarCode("Cod(2)")->Style, 5);
    EXPECT_EQ(f.BarCode("Cod(1)")->UPCNotches, msUPCNBoth);
    EXPECT_EQ(f.BarCode("Cod(1)")->Value.ToString(), "123");
}

TEST(Parser, Fonts) {
    const Outcome o =
        Parse(Wrap("BeginFont \"Titulo\"\nName = \"DejaVu Serif\"\nSize = 14\nWeight = "
                   "700\nCharset = 161\nCharset = 2\n"
                   "Italic = -1\nUnderline = -1\nUnderline = Default\nEndFont\n"
                   "BeginFont \"Base\"\nCharset = 0\nSize = Default\nEndFont\n"
                   "BEGINLABEL \"Etiqueta\"\nValue = \"ABCD\"\nFont = \"titulo\"\nEndLabel\n"
                   "BeginFIELD \"Propio\"\nBeginFont Default\nStrikethrough = -1\nEndFont\nTop = "
                   "3\nEndField\n"));
    ASSERT_EQ(o.error.Number(), 0) << o.error.Description();
    const CForm& f = *o.form;
    const auto t = f.Font("TITULO");
    EXPECT_EQ(t->FontName.ToString(), "DejaVu Serif");
    EXPECT_EQ(t->Size().ToDouble(), 14);
    // Weight and Bold are independent: a weight of 700 leaves Bold false, as checked below.
    EXPECT_EQ(t->Weight().ToDouble(), 700);
    EXPECT_EQ(t->Charset().ToDouble(), 161);  // 2 leaves the set as it was
    EXPECT_TRUE(t->Italic);
    EXPECT_FALSE(t->Underline);
    EXPECT_FALSE(t->Bold);
    const auto base = f.Font("Base");
    EXPECT_EQ(base->Charset().ToDouble(), 0);
    // Size = Default gives 10, and a font block without a Name gets Arial.
    EXPECT_EQ(base->Size().ToDouble(), 10);
    EXPECT_EQ(base->FontName.ToString(), "Arial");
    // A label takes the width of its own text when none is given.
    const auto label = f.Label("Etiqueta");
    // Pointer equality: a label that is not repeated shares the font object in the form's table,
    // found without regard to case.
    EXPECT_EQ(label->Font(), t);
    EXPECT_DOUBLE_EQ(label->Width.ToDouble(), 0.4);
    // A field's own font is not in the form's table, and the property list
    // goes on after its EndFont.
    EXPECT_EQ(f.Fonts().size(), 2u);
    EXPECT_TRUE(f.Field("Propio")->Font()->Strikethrough);
    EXPECT_EQ(f.Field("Propio")->Top, 3);
}

TEST(Parser, LinesCirclesAndPictures) {
    // Records successful loads only, because the loader throws for "roto.png" before it reaches
    // push_back.
    std::vector<std::string> loaded;
    ImageLoader loader = [&](const std::string& path) -> std::shared_ptr<const Image> {
        if (path == "roto.png") throw sysfuncs::Error(481, "loader", "Imagen no válida: roto.png");
        loaded.push_back(path);
        return std::make_shared<Image>();
    };
    const Outcome o = Parse(
        Wrap("BeginLine\nTop = 1\nLeft = 2\nBottom = 3\nRight = 4\nBox = 5\nWidth = 3\n"
             "FillColor = 255\nFillStyle = 0\nForeColor = 4\nEndLine\n"
             "BeginLine\nForeColor = Default\nEndLine\n"
             "BeginCircle\nTop = 1\nLeft = 1\nRadius = 0.5\nStart = 1.5\nEnd = 3\nAspect = 0.5\n"
             "EndCircle\n"
             "BeginPicture \"Logo\"\nPicturePath = \"logo.png\"\nWidth = 1\nHeight = 1\n"
             "DataSource = \"Marca\"\nEndPicture\n"
             "BeginPicture \"Nada\"\nPicturePath = \"\"\nEndPicture\n"),
        loader);
    ASSERT_EQ(o.error.Number(), 0) << o.error.Description();
    const CForm& f = *o.form;
    // Lines and circles have no names and are looked up by position, counting from 1.
    const auto l = f.Line(1);
    EXPECT_EQ(l->Top, 1);
    EXPECT_EQ(l->Right, 4);
    // Any number is accepted here, and 5 counts as true. MultiLine and the font flags are stricter
    // and reject everything except 0 and -1.
    EXPECT_TRUE(l->Box);
    EXPECT_EQ(l->Width, 3);
    // FillColor is taken as a plain colour value, while ForeColor = 4 below is a palette index and
    // becomes 0x000080.
    EXPECT_EQ(l->FillColor, 255u);
    EXPECT_EQ(l->ForeColor, 0x000080u);
    EXPECT_EQ(f.Line(2)->ForeColor, kSysWindowText);
    EXPECT_FALSE(f.Line(2)->Box);
    const auto c = f.CircleZ(1);
    EXPECT_EQ(c->Radius, 0.5);
    EXPECT_EQ(c->StartArc.ToDouble(), 1.5);
    EXPECT_EQ(c->EndArc.ToDouble(), 3);
    EXPECT_EQ(c->Aspect, 0.5);
    EXPECT_EQ(loaded, std::vector<std::string>{"logo.png"});
    EXPECT_TRUE(f.Picture("Logo")->Picture());
    EXPECT_FALSE(f.Picture("Nada")->Picture());
    // Looked up by DataSource ("Marca"), not by the picture's name ("Logo").
    EXPECT_EQ(f.PicturePath("Marca"), "logo.png");

    const Outcome bad = Parse(
        Wrap("BeginLine\nEndLine\nBeginPicture \"P\"\nPicturePath = \"roto.png\"\nEndPicture\n"),
        loader);
    // The loader's number survives, but its source "loader" is replaced by the parser's own.
    EXPECT_EQ(bad.error.Number(), 481);
    EXPECT_EQ(bad.error.Source(), "CPrinterForms");
    EXPECT_EQ(bad.form->Lines().size(), 1u);  // what came before the error stays
}

TEST(Model, Values) {
    const Outcome o =
        Parse(Wrap("BeginFIELD \"Total\"\nDataSource = \"Neto\"\nEndField\n"
                   "BeginFIELD \"Copia\"\nDataSource = \"Neto\"\nEndField\n"
                   "BeginFIELD \"Folio\"\nValue = \"S/N\"\nEndField\n"
                   "BEGINLABEL \"Rotulo\"\nValue = \"Fijo\"\nEndLabel\n"
                   "BeginBarCode \"Cod\"\nValue = \"1\"\nEndBarCode\n"));
    ASSERT_EQ(o.error.Number(), 0) << o.error.Description();
    CForm& f = *o.form;
    // No field has "Total" as its DataSource, so the call changes nothing and raises nothing.
    f.ValueField("Total", Variant("no"));  // the key is the DataSource, not the name
    EXPECT_TRUE(f.Field("Total")->Value.IsEmpty());
    // One assignment reaches every field with this DataSource, here both Total and Copia.
    f.ValueField("Neto", Variant(125.5));
    EXPECT_EQ(f.Field("Total")->Value.ToDouble(), 125.5);
    EXPECT_EQ(f.Field("Copia")->Value.ToDouble(), 125.5);
    EXPECT_EQ(f.ValueField("Neto").ToDouble(), 125.5);
    f.ValueField("neto", Variant(1));  // DataSource matches exactly
    EXPECT_EQ(f.ValueField("Neto").ToDouble(), 125.5);
    // Reading an unknown key gives Empty, whereas looking up an unknown field by name throws, as
    // checked at the end.
    EXPECT_TRUE(f.ValueField("nadie").IsEmpty());
    f.ValueField("Folio", Variant("A-17"));
    f.ValueBarCode("Cod", Variant("999"));
    // Puts fields back to the value from the form file: Folio returns to "S/N", and the Neto
    // fields, which had none, become Empty.
    f.CleanValue();
    EXPECT_EQ(f.ValueField("Folio").ToString(), "S/N");
    EXPECT_TRUE(f.ValueField("Neto").IsEmpty());
    EXPECT_EQ(f.ValueBarCode("Cod").ToString(), "999");  // bar codes keep theirs
    EXPECT_EQ(f.Label("Rotulo")->Value.ToString(), "Fijo");
    EXPECT_EQ(ErrorOf([&] { f.Field("nadie"); }).Source(), "Form");
    EXPECT_EQ(ErrorOf([&] { f.Line(1); }).Number(), 9);
}
