#include "setup/app/message_lines.h"

#include <algorithm>
#include <vector>

namespace tuvo::setup {
namespace {

// What may not begin a line: closing marks, the long vowel and small kana.
bool ClosesLine(QChar c) {
  static const QString kClosing = QStringLiteral("。、，．・：；？！）」』】〕〉》”’ー…‥ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ,.:;?!)]}%");
  return kClosing.contains(c);
}

bool OpensLine(QChar c) {
  static const QString kOpening = QStringLiteral("（「『【〔〈《“‘([{");
  return kOpening.contains(c);
}

// A run that is not broken inside: Latin letters, digits and their signs.
bool InWord(QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f && !OpensLine(c); }

// The text in pieces between which a line may break.
std::vector<QString> Pieces(const QString& line) {
  std::vector<QString> pieces;
  bool glue = false;  // the next character joins the last piece
  for (qsizetype i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    const bool joins = !pieces.empty() &&
                       (glue || ClosesLine(c) || c.isSpace() ||
                        (InWord(c) && InWord(pieces.back().back())) || c.isLowSurrogate());
    if (joins) {
      pieces.back() += c;
    } else {
      pieces.emplace_back(c);
    }
    glue = OpensLine(c);
  }
  return pieces;
}

// The pieces in lines no wider than `width` (a piece wider than that has a
// line of its own).
std::vector<QString> Fill(const std::vector<QString>& pieces, const QFontMetrics& metrics, int width) {
  std::vector<QString> lines;
  QString line;
  for (const QString& piece : pieces) {
    if (!line.isEmpty() && metrics.horizontalAdvance((line + piece).trimmed()) > width) {
      lines.push_back(line.trimmed());
      line.clear();
    }
    line += piece;
  }
  if (!line.trimmed().isEmpty()) lines.push_back(line.trimmed());
  return lines;
}

}  // namespace

QStringList MessageLines(const QString& text, const QFontMetrics& metrics, int maxWidth) {
  QStringList out;
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    const QString whole = paragraph.trimmed();
    const int width = metrics.horizontalAdvance(whole);
    if (width <= maxWidth) {
      out << whole;
      continue;
    }
    const std::vector<QString> pieces = Pieces(whole);
    // The fewest lines the box's width allows, then as narrow as that many
    // lines can be: the last line is about as long as the others.
    const std::vector<QString> widest = Fill(pieces, metrics, maxWidth);
    const size_t count = widest.size();
    int low = std::min(maxWidth, width / static_cast<int>(count));
    std::vector<QString> best = widest;
    for (int high = maxWidth; low < high;) {
      const int mid = (low + high) / 2;
      std::vector<QString> lines = Fill(pieces, metrics, mid);
      if (lines.size() <= count) {
        best = std::move(lines);
        high = mid;
      } else {
        low = mid + 1;
      }
    }
    for (const QString& line : best) out << line;
  }
  return out;
}

}  // namespace tuvo::setup
