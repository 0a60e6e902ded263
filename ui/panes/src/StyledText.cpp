#include "StyledText.h"

namespace quorvel {

StyledText diffText(const std::vector<DiffSeg>& segments) {
    StyledText out;
    DiffKind previous = DiffKind::same;
    for (const DiffSeg& segment : segments) {
        if (!out.text.isEmpty()) out.text += u' ';
        const int start = static_cast<int>(out.text.size());
        out.text += QString::fromStdString(segment.text);
        const int length = static_cast<int>(out.text.size()) - start;
        // Shared words take the text's own ink, so they need no range; a run of added words is one range
        // (the spaces inside it show nothing of its colour). Each removed word is struck apart from the
        // next, the space between them left clear. Fewer ranges make fewer pieces to lay out and draw.
        if (segment.kind == DiffKind::added && previous == DiffKind::added) {
            out.formats.back().length = start + length - out.formats.back().start;
        } else if (segment.kind != DiffKind::same) {
            QTextCharFormat format;
            format.setForeground(segment.kind == DiffKind::added ? diffAdd : diffDel);
            format.setFontStrikeOut(segment.kind == DiffKind::removed); // in the word's own colour
            out.formats.append({start, length, format});
        }
        previous = segment.kind;
    }
    return out;
}

} // namespace quorvel
