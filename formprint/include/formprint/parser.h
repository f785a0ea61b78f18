// The recursive-descent parser of form files: page settings, then one form
// with its elements, handed to the form model.
#pragma once

#include <functional>
#include <memory>

#include "formprint/lex.h"
#include "formprint/model.h"

namespace formprint {

// Page settings read from a form file. `set` tells which ones the file
// gave (others keep the printer's values).
struct PageSettings {
    int FormsVertical = 1, FormsHorizontal = 1;
    int ScaleMode = 1, Orientation = 1, PaperBin = 1, PaperSize = 1, PrintQuality = -4;
    double Width = 12240, Height = 15840;  // letter in twips
    bool widthSet = false, heightSet = false;
};

// What the parser needs from the output: label widths and image loading.
struct ParserEnvironment {
    TextMeasure* measure = nullptr;
    ImageLoader loader;
};

class FormParser {
  public:
    FormParser(CLex& lex, std::shared_ptr<CForm>& form, PageSettings& page, ParserEnvironment env)
        : lex_(lex), form_(form), page_(page), env_(std::move(env)) {}
    // Parses the document from the lexer's current file. Errors: the
    // lexer's ("LexicalAnalizer"), the parser's (number 1, "PrinterForms"),
    // the model's ("Form"); elements added before an error stay.
    void Parse();

  private:
    void ParseForm();
    [[noreturn]] void Fail(const std::string& description) const;
    Variant Number(const Variant& current);
    bool Boolean();
    uint32_t Color(uint32_t def);
    void PageSetting();
    void FormHeader();
    bool Element();
    // A property that fields, labels and bar codes share (read, value left
    // current); false for any other token. Labels pass no `repeat`: they
    // neither repeat nor have a DataSource.
    bool ValuedProperty(CValued& e, CRepeat* repeat);
    void FieldBlock(bool label);
    std::shared_ptr<CFont> FontBlock();
    void PictureBlock();
    void BarCodeBlock();
    // A property that lines and circles share; false for any other token.
    bool ShapeProperty(CShape& e);
    void LineBlock();
    void CircleBlock();
    std::shared_ptr<CFont> FontNamed();

    CLex& lex_;
    std::shared_ptr<CForm>& form_;
    PageSettings& page_;
    ParserEnvironment env_;
};

}  // namespace formprint
