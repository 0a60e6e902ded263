#include "quorvel/engine/LangID.h"

#include <gtest/gtest.h>

using namespace quorvel;

TEST(LangID, DetectsTheLanguageThatWinsClearly) {
    const std::pair<const char*, const char*> cases[] = {
        // blank: horizontal white space only
        {"", "en"},
        {"   ", "en"},
        {"\t\xc2\xa0\xe3\x80\x80", "en"},
        {"\n\n", "en"}, // line breaks are not blank, but score nothing
        // a candidate needs English + 2
        {"Hej!", "en"},           // all 0: Swedish is the candidate, 0 < 0 + 2
        {"de", "en"},             // sv, es, fr, pt at 1 each
        {"que de", "es"},         // es, fr, pt tie at 2: Spanish comes first
        {"the que de", "en"},     // Spanish 2, English 1: one point ahead is not enough
        {"que de the and", "en"}, // Spanish and English level at 2
        {"que de la the", "es"},  // Spanish 3, English 1
        {"que the de a", "en"},   // Portuguese 3 ("a" too), English 2
        // listed twice, counted twice; letters worth 3; the ring bonus
        {"p\xc3\xa5", "sv"},   // på: 2 + 3 + 3
        {"pa\xcc\x8a", "sv"},  // the same, decomposed
        {"P\xc3\x85", "sv"},   // PÅ: lower-cased first
        {"\xc3\xb1", "es"},    // ñ
        {"\xc3\xb6", "sv"},    // ö: Swedish and German tie at 3, Swedish first
        {"\xc3\xbc", "de"},    // ü
        {"u\xcc\x88", "de"},   // ü decomposed
        {"STRA\u1E9EE", "de"}, // capital sharp s lower-cases to ß
        {"\xc3\xa3o", "pt"},   // ão
        {"\u00E7a va", "fr"},  // ça va
        {"UND DER", "de"},
        {"the cat and the dog", "en"},
        {"Das ist gut, und das ist sch\xc3\xb6n.", "de"}, // German 5 + 3, Swedish 3
        {"Jag tycker att det \xc3\xa4r bra", "sv"},
        {"Je pense que nous avons besoin de cette voiture", "fr"},
        {"Eu acho que n\xc3\xa3o est\xc3\xa1 certo, mas isso \xc3\xa9 muito bom", "pt"},
        {"Eu acho que voc\xc3\xaa est\xc3\xa1 certo", "fr"}, // "ê" is French: 3 + "que" beats 3
        {"Creo que el perro est\xc3\xa1 en la casa", "es"},
        // only words between two spaces count
        {"och,\natt", "en"},
        {"och att.", "en"},    // "och" 1 only
        {"och och", "en"},     // matches do not overlap: the shared space serves one only
        {"och och och", "sv"}, // the first and the third: 2
        // a letter counts only as a whole character
        {"a\xcc\x88\xcc\x81", "en"}, // ä + acute has no precomposed form: not "ä"
    };
    for (const auto& [text, code] : cases)
        EXPECT_EQ(LangID::detect(text), code) << text;
}

TEST(LangID, IsEnglishAgreesWithDetect) {
    const std::pair<const char*, bool> cases[] = {
        {"", true}, {"the cat and the dog", true}, {"UND DER", false}, {"p\xc3\xa5", false}, {"Hej!", true},
    };
    for (const auto& [text, english] : cases)
        EXPECT_EQ(LangID::isEnglish(text), english) << text;
}
