/*
 * Maps writing styles and app categories to fixed display strings. The functions keep no state and
 * build their result on each call, and wherever a style is named its text comes from
 * WritingStyles::rawValue, so cards, choice bar and subtitle spell it alike.
 */
#include "StyleTexts.h"

using namespace Qt::StringLiterals;

namespace quorvel::StyleTexts {

StylePreview preview(WritingStyle style) {
    const QString title = WritingStyles::rawValue(style);
    switch (style) {
    case WritingStyle::general:
        return {title, u"Clean, clear writing. The everyday default."_s,
                u"The printer is out of blue ink again. Could you grab some on the way?"_s};
    case WritingStyle::casual:
        return {title, u"Relaxed and friendly, like a quick message."_s,
                u"the printer's out of blue ink again, can you grab some on the way?"_s};
    case WritingStyle::excited:
        return {title, u"Upbeat, with a little energy."_s,
                u"The printer's out of blue ink again! Could you grab some on the way?"_s};
    case WritingStyle::formal:
        return {title, u"Polished and professional, fully punctuated."_s,
                u"The printer has run out of blue ink again. Could you please pick some up on your way?"_s};
    }
    // Reached only by a value outside the four cases; the card then still has its title, with
    // blurb and sample empty.
    return {title, {}, {}};
}

QString examples(AppCategory category) {
    switch (category) {
    case AppCategory::messaging:
        return u"Slack · Telegram · Signal · Discord · Element · WhatsApp"_s;
    case AppCategory::mail:
        return u"Thunderbird · Evolution · Geary · KMail · Gmail"_s;
    case AppCategory::docs:
        return u"LibreOffice Writer · Obsidian · Notion · Joplin · Notes"_s;
    case AppCategory::social:
        return u"X · Threads · Bluesky · Tuba"_s;
    }
    return {};
}

// An empty choice is a valid segment of the bar, not an error, so it gets a label of its own.
QString choiceLabel(std::optional<WritingStyle> choice) {
    return choice ? WritingStyles::rawValue(*choice) : u"Use default"_s;
}

// The style's name is baked into the returned string, so a caller has to ask again after the
// default changes.
QString byAppSubtitle(WritingStyle defaultStyle) {
    return u"Give an app category its own style. Everything else uses your default ("_s +
           WritingStyles::rawValue(defaultStyle) + u")."_s;
}

} // namespace quorvel::StyleTexts
