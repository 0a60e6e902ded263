#include "StyledText.h"

#include "quorvel/kit/Theme.h"

namespace quorvel {

StyledText diffText(const std::vector<DiffSeg>& segments) {
    StyledText out;
    for (const DiffSeg& segment : segments) {
        if (!out.text.isEmpty()) out.text += u' ';
        const QString word = QString::fromStdString(segment.text);
        QTextCharFormat format;
        switch (segment.kind) {
        case DiffKind::same:
            format.setForeground(Theme::ink);
            break;
        case DiffKind::added:
            format.setForeground(diffAdd);
            break;
        case DiffKind::removed:
            format.setForeground(diffDel);
            format.setFontStrikeOut(true); // drawn in the text's own colour
            break;
        }
        out.formats.append({static_cast<int>(out.text.size()), static_cast<int>(word.size()), format});
        out.text += word;
    }
    return out;
}

} // namespace quorvel
