#include <gtest/gtest.h>

#include "sysfuncs/commonfunctions.h"

using sysfuncs::CCommonFunctions;
using sysfuncs::Currency;
using sysfuncs::Variant;

TEST(NumToWord, WordsOfAmounts) {
    struct Case {
        Variant amount;
        const char* words;
        const char* why;
    } cases[] = {
        {0, "Cero", "zero"},
        {-5, "Cero", "negative"},
        {Currency::FromRaw(-1), "Cero", "barely negative"},
        {1, "UN", "one"},
        {10, "DIEZ", "ten"},
        {11, "ONCE", "teens"},
        {16, "DIECISEIS", "teens"},
        {20, "VEINTE", "twenty"},
        {21, "VEINTIUN", "veinti + units"},
        {29, "VEINTINUEVE", "veinti + units"},
        {35, "TREINTA Y CINCO", "tens y units"},
        {90, "NOVENTA", "round tens"},
        {100, "CIEN", "one hundred alone"},
        {101, "CIENTO UN", "ciento"},
        {110, "CIENTO DIEZ", "ciento diez"},
        {200, "DOSCIENTOS", "hundreds"},
        {300, "TRESCIENTOS", "stem of three hundred"},
        {500, "QUINIENTOS", "irregular stem"},
        {700, "SETECIENTOS", "irregular stem"},
        {900, "NOVECIENTOS", "irregular stem"},
        {999, "NOVECIENTOS NOVENTA Y NUEVE", "largest group"},
        {1000, "UN MIL", "the system writes UN MIL"},
        {1001, "UN MIL UN", "zeros inside"},
        {1300, "UN MIL TRESCIENTOS", "three hundred after a thousand"},
        {1500, "UN MIL QUINIENTOS", "thousand and hundreds"},
        {21000, "VEINTIUN MIL", "veintiun mil"},
        {100000, "CIEN MIL", "cien mil"},
        {300000, "TRESCIENTOS MIL", "three hundred in thousands"},
        {1000000, "UN MILLON", "one million"},
        {1000001, "UN MILLON UN", "zero group inside"},
        {1001000, "UN MILLON UN MIL", "million and thousand"},
        {2000000, "DOS MILLONES", "plural"},
        {101000000, "CIENTO UN MILLONES", "group 101 is plural"},
        {999999999,
         "NOVECIENTOS NOVENTA Y NUEVE MILLONES NOVECIENTOS NOVENTA Y NUEVE MIL "
         "NOVECIENTOS NOVENTA Y NUEVE",
         "largest below a thousand million"},
        {1000000000LL, "UN MIL MILLONES", "a thousand million"},
        {1001000000LL, "UN MIL UN MILLONES", "thousand and one million"},
        {2500000000LL, "DOS MIL QUINIENTOS MILLONES", "thousands of millions"},
        {1000001000LL, "UN MIL MILLONES UN MIL", "thousand million and a thousand"},
        {1000000001LL, "UN MIL MILLONES UN", "zeros inside"},
        {999999999999LL,
         "NOVECIENTOS NOVENTA Y NUEVE MIL NOVECIENTOS NOVENTA Y NUEVE MILLONES "
         "NOVECIENTOS NOVENTA Y NUEVE MIL NOVECIENTOS NOVENTA Y NUEVE",
         "largest"},
        {1000000000000LL, "", "10^12 and above stay empty"},
        {5000000000000LL, "", "above 10^12"},
        {0.5, "CERO", "below one peso"},
        {"1250.75", "UN MIL DOSCIENTOS CINCUENTA", "numeric text"},
    };
    CCommonFunctions fn;
    for (const auto& c : cases)
        EXPECT_EQ(fn.NumToWord(c.amount), c.words) << c.why;
}

TEST(NumToWord, Masks) {
    struct Case {
        Variant amount;
        const char* mask;
        const char* expected;
        const char* why;
    } cases[] = {
        {1250.5, "(& PESOS %2/100 M.N.)", "(UN MIL DOSCIENTOS CINCUENTA PESOS 50/100 M.N.)",
         "mask with the amount and its cents"},
        {1000000.75, "& %2/100", "UN MILLON 75/100", "a million with cents"},
        {10.999, "& %2", "DIEZ 99", "fraction truncated, not rounded"},
        {1.15, "& %2", "UN 15", "fraction from the fixed-point value"},
        {4.35, "& %2", "CUATRO 35", "fraction from the fixed-point value"},
        {0.5, "(& PESOS %2/100 M.N.)", "(CERO PESOS 50/100 M.N.)", "below one peso"},
        {0, "(& PESOS %2/100 M.N.)", "(Cero PESOS 00/100 M.N.)", "zero keeps Cero"},
        {12.3456, "& %4", "DOCE 3456", "four digits"},
        {12.3456, "& %6", "DOCE 345600", "more digits than kept"},
        {12.3456, "& %0.", "DOCE .", "no digits"},
        {12.5, "SON & PESOS", "SON DOCE PESOS", "mask without %"},
        {12.5, "SIN AMPERSAND %2", "DOCE", "mask without & gives the words alone"},
        {12.5, "& & %2 %2", "DOCE & 50 %2", "only the first & and % are replaced"},
    };
    CCommonFunctions fn;
    for (const auto& c : cases)
        EXPECT_EQ(fn.NumToWord(c.amount, c.mask), c.expected) << c.why;
}

TEST(RFCValido, CheckCharactersOfRealCodes) {
    struct Case {
        const char* rfc;
        const char* expected;
        const char* why;
    } cases[] = {
        {"GODE561231GR8", "8", "person"},
        {"MAB9307148T4", "4", "company, prefixed with a space"},
        {"SAT970701NN3", "3", "company"},
        {"IMS421231I45", "5", "company"},
        {"AEL7407151YA", "A", "remainder 1 gives A"},
        {"gode561231gr8", "8", "lower case"},
        {"&JE040614N51", "1", "& counts 24"},
        {"AA&0607148I0", "0", "& counts 24"},
        {"AP&0305026J9", "9", "& counts 24"},
        {"MUÑ110218LJ6", "6", "Ñ counts 38"},
        {"muñ110218lj6", "6", "lower-case ñ"},
        {"\x4D\x55\xD1"
         "110218LJ6",
         "6", "Windows-1252 Ñ byte"},
    };
    CCommonFunctions fn;
    for (const auto& c : cases)
        EXPECT_EQ(fn.RFCValido(c.rfc), c.expected) << c.why;
    for (const char* bad : {"", "GODE561231G", "GODE561231GR8X", "ABCDEFGHIJK"})
        EXPECT_EQ(fn.RFCValido(bad), "") << bad;
}
